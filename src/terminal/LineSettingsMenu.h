// The Terminal menu's Settings submenu: the serial control's receive length, thresholds, parity replacement
// character and DTR line changed while the program runs, and the CD, CTS and DSR line states shown.
#pragma once

#include <QObject>
#include <QString>

class Shell;
struct AppContext;
class SerialControl;

class LineSettingsMenu : public QObject {
    Q_OBJECT
public:
    explicit LineSettingsMenu(AppContext& context, Shell& shell);

    void inputLen();
    void rThreshold();
    void sThreshold();
    void parityReplace();
    void dtrEnable();
    void cdHolding();
    void ctsHolding();
    void dsrHolding();

    // The whole number an answer gives (leading number, spaces ignored, halves to even), or the failure's
    // text when it does not fit in a 16-bit signed integer.
    [[nodiscard]] static bool readWholeAnswer(const QString& answer, int& value, QString& failure);
    // The default answer offered for a value: one leading space when it is not negative.
    [[nodiscard]] static QString offeredValue(int value);

private:
    using Getter = int (SerialControl::*)() const;
    using Setter = QString (SerialControl::*)(int);
    void numberItem(const QString& prompt, const QString& title, Getter get, Setter set);
    void showLineState(const QString& name, bool state, const QString& failure);
    void showFailure(const QString& text);

    AppContext& m_ctx;
    Shell& m_shell;
};
