// The port properties dialog: line type, port and its device, line settings, flow control, echo, and the
// monitors' sampling and recording intervals. Some choices act at once; OK applies the rest and saves all.
#pragma once

#include <functional>

#include <QDialog>
#include <QHash>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class PortConnection;
class Shell;
struct AppContext;

class frmProperties : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog and runs the loading steps (the lists are filled and the present values selected),
    // so a test can drive it without exec(): set the controls, then call cmdOK_Click or cmdCancel_Click.
    frmProperties(AppContext& context, Shell& shell, PortConnection& port);

    // Fills the interval lists and the device paths (the fixed lists come with the form) and selects the
    // present values; each selection acts as the operator's choice would.
    void LoadPropertySettings();

    // A check OK runs before it changes anything: a non-empty text is shown and the dialog stays open on
    // the tab `tab` (the Publish tab checks its settings so).
    void addOkCheck(QWidget* tab, std::function<QString()> check) {
        m_okChecks.append({tab, std::move(check)});
    }

signals:
    // The line type chosen (RS-232 when `rs232`): the window enables the multi-unit commands to match.
    void lineTypeChosen(bool rs232);
    // The sampling interval of the single-unit monitor and the recording interval chosen.
    void singleSamplingIntervalChosen(int ms);
    void recordingIntervalChosen(int ms);

private:
    QList<std::pair<QWidget*, std::function<QString()>>> m_okChecks;

public:
    // Dialog state.
    int currentTab = 1;
    int flowControlChoice = 0;
    bool echoChoice = false;

    // Controls.
    QTabWidget* tabSettings = nullptr;
    std::array<QWidget*, 2> fraSettings{};
    QComboBox* cboInterface = nullptr;
    QComboBox* cboPort = nullptr;
    QComboBox* cboPortPath = nullptr; // device path of the chosen port number
    QLabel* lblPortOrigin = nullptr;  // says when the environment overrides the stored path
    QComboBox* cboSpeed = nullptr;
    QComboBox* cboDataBits = nullptr;
    QComboBox* cboParity = nullptr;
    QComboBox* cboStopBits = nullptr;
    std::array<QRadioButton*, 2> optEcho{};
    QCheckBox* chkReconnect = nullptr;
    QCheckBox* chkAskOnNoReply = nullptr;
    QCheckBox* chkPollAllUnits = nullptr;
    QCheckBox* chkPollAsFast = nullptr;
    std::array<QRadioButton*, 4> optFlow{};
    QComboBox* cboTSs = nullptr;
    QComboBox* cboTSr = nullptr;
    QComboBox* cboTMs = nullptr;
    QComboBox* cboTMr = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The path that port n maps to now (as the port would open it), "sim" for the simulated line.
    [[nodiscard]] QString mappedPath(int n) const;

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    // Builds the controls from the form and points the members above at them.
    void takeForm();
    void centreOnScreen();

    // The choices that act at once.
    void onInterfaceChosen(int position);
    void onTSsChosen(int position);
    void onTSrChosen(int position);
    void onTMsChosen(int position);
    void onTMrChosen(int position);
    void applyInterfaceEnabling(bool rs232);

    // Port paths: shows the path of the chosen port number; remembers what the operator typed per port.
    void showPortPath();
    [[nodiscard]] QHash<int, QString> changedPortPaths() const;

    // The settings text from the lists; a list with nothing selected keeps the control's present part.
    [[nodiscard]] QString settingsTextFromLists() const;
    // A rejected OK step: the failure's text in a box, the dialog stays open.
    void showFailure(const QString& error);

    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    QButtonGroup* m_echoGroup = nullptr;
    QButtonGroup* m_flowGroup = nullptr;
    QHash<int, QString> m_shownPaths; // per port number: the path shown when first chosen
    QHash<int, QString> m_typedPaths; // per port number: what the operator made of it
};
