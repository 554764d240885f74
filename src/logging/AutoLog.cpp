// Data recorder and auto log file.
#include "AutoLog.h"

#include "AppContext.h"
#include "NamedTimer.h"
#include "Shell.h"

#include <QFileInfo>

namespace {
// Both log files store their text as Latin-1 bytes.
QByteArray bytesOf(const QString& text) {
    return text.toLatin1();
}
} // namespace

// Timer5 starts with a 5000 ms interval until a monitor sets its recording interval.
AutoLog::AutoLog(AppContext& context, Shell& shell)
    : QObject(shell.owner()), Timer5(namedTimer(this, "Timer5", 5000)), m_ctx(context), m_shell(shell) {
    m_shell.registerCommand(QStringLiteral("mnuFileALogO"), [this] { openAutoLog(); });
    m_shell.registerCommand(QStringLiteral("mnuFileALogC"), [this] { closeAutoLog(); });
    m_shell.registerCommand(QStringLiteral("mnuDRecStart"), [this] { startRecorder(); });
    m_shell.registerCommand(QStringLiteral("mnuDRecStop"), [this] { stopRecorder(); });
    connect(Timer5, &QTimer::timeout, this, &AutoLog::onTimer5);
}

void AutoLog::openAutoLog() {
    if (m_file.isOpen())
        return; // the command is disabled while a file is open
    const QString path = chooseLogFile(m_ctx.prompts, QStringLiteral("Open Auto Log File"));
    if (path.isEmpty())
        return;
    const QString error = m_file.open(path);
    if (!error.isEmpty()) {
        m_ctx.prompts.message(QStringLiteral("Dravelo"), error, OperatorPrompts::Icon::Warning,
                              OperatorPrompts::Ok, OperatorPrompts::Ok);
        return;
    }
    // For example, the header is "Opened:" plus the stamp, a tab, "EU: " and the current EU label,
    // CR LF, and then the column row "Date/Time ,Flow ,Total".
    const QString stamp = logDateTime(m_ctx.clock.now());
    const QString header = QStringLiteral("Opened:") + stamp + QStringLiteral("\tEU: ") +
                           m_ctx.state.currentEuLabel + QStringLiteral("\r\n") +
                           QStringLiteral("Date/Time          ,Flow\t,Total\r\n");
    // The file is still open here, so closeAutoLog also tries the trailer and then resets the
    // menus and caption.
    if (!write(bytesOf(header))) {
        closeAutoLog();
        return;
    }
    m_shell.setCaption(QStringLiteral("Dravelo - ") + QFileInfo(path).fileName());
    m_shell.setCommandEnabled(QStringLiteral("mnuFileALogO"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuFileALogC"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStart"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStop"), false);
}

// A call made while another write waits returns true at once; the outcome of its queued bytes is
// reported by the outer call, which writes them in order.
bool AutoLog::write(const QByteArray& bytes) {
    if (m_writing) {
        m_queued << bytes;
        return true;
    }
    m_writing = true;
    bool ok = m_file.writeWithRetry(bytes, m_ctx.prompts);
    while (ok && !m_queued.isEmpty())
        ok = m_file.writeWithRetry(m_queued.takeFirst(), m_ctx.prompts);
    // On a give-up, the queued entries are discarded.
    m_queued.clear();
    m_writing = false;
    return ok;
}

void AutoLog::writeAutoLogLine(const QString& recordLine) {
    if (!m_file.isOpen())
        return;
    // The line is the date-time, a comma, the caller's record line and CR LF.
    const QString line = logDateTime(m_ctx.clock.now()) + u',' + recordLine + QStringLiteral("\r\n");
    if (!write(bytesOf(line)))
        closeAutoLog();
}

void AutoLog::writeHeaderLine(const QString& text) {
    if (!m_file.isOpen())
        return;
    if (!write(bytesOf(text + QStringLiteral("\r\n"))))
        closeAutoLog();
}

void AutoLog::closeAutoLog() {
    if (m_file.isOpen()) {
        // A trailer the operator gives up is left out; the file is closed all the same.
        const QString trailer =
            QStringLiteral("\r\r\nClosed:") + logDateTime(m_ctx.clock.now()) + QStringLiteral("\r\n");
        (void)write(bytesOf(trailer));
    }
    // The recorder is turned off even when no file was open, and the menus are reset through
    // showClosed.
    m_ctx.state.recorderOn = false;
    m_file.close();
    showClosed();
}

// Unlike closeAutoLog, this writes no trailer and leaves the menus and caption as they are.
void AutoLog::closeAtEnd() {
    m_ctx.state.recorderOn = false;
    m_file.close();
}

void AutoLog::showClosed() {
    m_shell.setCommandEnabled(QStringLiteral("mnuFileALogO"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuFileALogC"), false);
    m_shell.setCaption(QString());
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStart"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStop"), false);
}

void AutoLog::startRecorder() {
    m_ctx.state.recorderOn = true;
    // The recorder only arms Timer5; the lines are written by whoever clears recordDue (the
    // multi-unit monitor writes one at the end of a pass).
    Timer5->start();
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStart"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStop"), true);
    m_ctx.prompts.beep();
}

void AutoLog::stopRecorder() {
    m_ctx.state.recorderOn = false;
    // Stopping the timer leaves any recordDue already set as it is.
    Timer5->stop();
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStart"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuDRecStop"), false);
    m_ctx.prompts.beep();
}

void AutoLog::onTimer5() {
    // A tick that arrives after the recorder is off sets nothing.
    if (m_ctx.state.recorderOn)
        m_ctx.state.recordDue = true;
}

void AutoLog::startRecordingInterval(int ms) {
    // The new interval is always kept; the timer is (re)started only when the recorder is on, so
    // the count starts over from this call.
    Timer5->setInterval(ms);
    if (m_ctx.state.recorderOn)
        Timer5->start();
}
