// Alarm log file.
#include "AlarmLog.h"

#include "AppContext.h"
#include "Shell.h"

// Registers mnuOALF so the shell runs openAlarmLog; the object is parented to shell.owner().
AlarmLog::AlarmLog(AppContext& context, Shell& shell)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell) {
    m_shell.registerCommand(QStringLiteral("mnuOALF"), [this] { openAlarmLog(); });
}

void AlarmLog::openAlarmLog() {
    if (m_file.isOpen())
        return; // the command is disabled while a log is open
    const QString path = chooseLogFile(m_ctx.prompts, QStringLiteral("Open Alarm Log File"));
    if (path.isEmpty())
        return;
    // An empty error text means the file opened; anything else is shown to the operator and the
    // log stays closed.
    const QString error = m_file.open(path);
    if (!error.isEmpty()) {
        m_ctx.prompts.message(QStringLiteral("Dravelo"), error, OperatorPrompts::Icon::Warning,
                              OperatorPrompts::Ok, OperatorPrompts::Ok);
        return;
    }
    // The command stays disabled until closeAlarmLog enables it again.
    m_shell.setCommandEnabled(QStringLiteral("mnuOALF"), false);
}

void AlarmLog::writeAlarmLogLine(const QString& text) {
    if (!m_file.isOpen())
        return;
    const QByteArray line = (text + QStringLiteral("\r\n")).toLatin1();
    // An alarm raised while a failed write waits on the operator goes in behind it.
    if (m_writing) {
        m_queued << line;
        return;
    }
    m_writing = true;
    bool ok = m_file.writeWithRetry(line, m_ctx.prompts);
    while (ok && !m_queued.isEmpty())
        ok = m_file.writeWithRetry(m_queued.takeFirst(), m_ctx.prompts);
    // After a give-up, the queued lines behind it are dropped along with it.
    m_queued.clear();
    m_writing = false;
    // A give-up closes the log and re-enables mnuOALF.
    if (!ok)
        closeAlarmLog();
}

void AlarmLog::closeAlarmLog() {
    m_file.close();
    m_shell.setCommandEnabled(QStringLiteral("mnuOALF"), true);
}
