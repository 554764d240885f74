// Transmit Text File: the bytes of a chosen file out of the open port, one output buffer's worth at a time,
// each chunk only after the previous one has left the buffer, with a Cancel window on top meanwhile.
#pragma once

#include <QObject>
#include <QString>

class Shell;
struct AppContext;
class frmCancelSend;

class TextFileSender : public QObject {
    Q_OBJECT
public:
    explicit TextFileSender(AppContext& context, Shell& shell);
    ~TextFileSender() override;

    void sendTextFile();
    // Ends a running transmission before the program ends: no further chunk, the wait returns.
    void stop();

    [[nodiscard]] frmCancelSend* dialog() const { return m_dialog; }

private:
    enum class Outcome { Ended, ProgramEnding };
    // Sends the open file; ProgramEnding when the wait was cancelled by shutdown.
    Outcome transmit(class QFile& file);
    void showFailure(const QString& text);

    AppContext& m_ctx;
    Shell& m_shell;
    frmCancelSend* m_dialog = nullptr;
};
