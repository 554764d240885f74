// Text file transmission.
#include "TextFileSender.h"

#include "AppContext.h"
#include "LocalWait.h"
#include "Shell.h"
#include "frmCancelSend.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

TextFileSender::TextFileSender(AppContext& context, Shell& shell)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell),
      m_dialog(new frmCancelSend(shell.dialogParent())) {
    setObjectName(QStringLiteral("TextFileSender"));
    m_shell.registerCommand(QStringLiteral("mnuSendText"), [this] { sendTextFile(); });
}

TextFileSender::~TextFileSender() = default;

void TextFileSender::showFailure(const QString& text) {
    m_ctx.prompts.message(QStringLiteral("Dravelo"), text, OperatorPrompts::Icon::Warning,
                          OperatorPrompts::Ok, OperatorPrompts::Ok);
}

void TextFileSender::stop() {
    if (!m_ctx.state.textTransmissionActive)
        return;
    m_dialog->cancelSendRequested = true;
    LocalWait::wake();
}

void TextFileSender::sendTextFile() {
    AppState& s = m_ctx.state;
    if (s.textTransmissionActive)
        return;
    m_shell.setModeRunning(Shell::Mode::Transmission, true);

    QString path;
    while (true) {
        const std::optional<QString> chosen = m_ctx.prompts.openFile(
            QStringLiteral("Send Text File"), QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"),
            0x80004, QStringLiteral("LOG"));
        if (!chosen || chosen->isEmpty()) {
            m_shell.setModeRunning(Shell::Mode::Transmission, false);
            return;
        }
        path = *chosen;
        if (QFileInfo::exists(path))
            break;
        m_ctx.prompts.message(QStringLiteral("Dravelo"), path + QStringLiteral(" not found!"),
                              OperatorPrompts::Icon::Warning, OperatorPrompts::Ok, OperatorPrompts::Ok);
    }

    QFile file(path);
    Outcome outcome = Outcome::Ended;
    if (!file.open(QIODevice::ReadOnly)) {
        showFailure(file.errorString());
    } else {
        s.textTransmissionActive = true;
        m_dialog->cancelSendRequested = false;
        m_dialog->Label1->setText(QStringLiteral("Transmitting Text File - ") + path);
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        outcome = transmit(file);
    }

    file.close();
    s.textTransmissionActive = false;
    // Set before the hide, so that losing the focus does not bring the window back.
    m_dialog->cancelSendRequested = true;
    m_dialog->hide();
    if (outcome == Outcome::ProgramEnding)
        return; // the window is closing: its menus no longer matter
    m_shell.setModeRunning(Shell::Mode::Transmission, false);
}

TextFileSender::Outcome TextFileSender::transmit(QFile& file) {
    SerialControl& comm = m_ctx.MSComm1;
    const qint64 chunkSize = qMax(1, comm.OutBufferSize());
    const qint64 length = file.size();
    qint64 sent = 0;
    // Exactly the bytes of the file, at most one buffer's worth handed over at a time; an empty file sends
    // nothing.
    while (sent < length && !m_dialog->cancelSendRequested) {
        const QByteArray chunk = file.read(qMin(chunkSize, length - sent));
        if (chunk.isEmpty()) {
            // The file shrank or cannot be read further: stop rather than send what is not there.
            showFailure(file.errorString());
            break;
        }
        const QString failure = comm.Output(chunk);
        if (!failure.isEmpty()) {
            showFailure(failure);
            break;
        }
        sent += chunk.size();
        // The next chunk only once this one has left the buffer (or Cancel, or the port closed under us).
        const LocalWait::Result r = LocalWait::until(
            [&] { return m_dialog->cancelSendRequested || !comm.PortOpen() || comm.OutBufferCount() == 0; });
        if (r == LocalWait::Result::Cancelled)
            return Outcome::ProgramEnding;
    }
    return Outcome::Ended;
}
