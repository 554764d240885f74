// Data recorder and auto log file.
#include "AutoLog.h"

#include "frmTerminal.h"

#include <QFileInfo>

namespace {
QByteArray bytesOf(const QString& text) { return text.toLatin1(); }
} // namespace

AutoLog::AutoLog(frmTerminal& window) : QObject(&window), m_win(window), m_ctx(window.ctx)
{
    m_win.registerCommand(QStringLiteral("mnuFileALogO"), [this] { openAutoLog(); });
    m_win.registerCommand(QStringLiteral("mnuFileALogC"), [this] { closeAutoLog(); });
    m_win.registerCommand(QStringLiteral("mnuDRecStart"), [this] { startRecorder(); });
    m_win.registerCommand(QStringLiteral("mnuDRecStop"), [this] { stopRecorder(); });
    connect(m_win.Timer5, &QTimer::timeout, this, &AutoLog::onTimer5);
}

void AutoLog::openAutoLog()
{
    if (m_file.isOpen())
        return; // the command is disabled while a file is open
    const QString path = chooseLogFile(m_ctx.prompts, QStringLiteral("Open Auto Log File"));
    if (path.isEmpty())
        return;
    const QString error = m_file.open(path);
    if (!error.isEmpty()) {
        m_ctx.prompts.message(QStringLiteral("Dravelo"), error, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                              OperatorPrompts::Ok);
        return;
    }
    const QString stamp = logDateTime(m_ctx.clock.now());
    const QString header = QStringLiteral("Opened:") + stamp + QStringLiteral("\tEU: ") + m_ctx.state.currentEuLabel
                           + QStringLiteral("\r\n") + QStringLiteral("Date/Time          ,Flow\t,Total\r\n");
    if (!write(bytesOf(header))) {
        closeAutoLog();
        return;
    }
    m_win.setWindowTitle(QStringLiteral("Dravelo - ") + QFileInfo(path).fileName());
    m_win.mnuFileALogO->setEnabled(false);
    m_win.button(QStringLiteral("ALogO"))->setEnabled(false);
    m_win.mnuFileALogC->setEnabled(true);
    m_win.button(QStringLiteral("ALogC"))->setEnabled(true);
    m_win.button(QStringLiteral("RStart"))->setEnabled(true);
    m_win.mnuDRecStart->setEnabled(true);
    m_win.button(QStringLiteral("RStop"))->setEnabled(false);
}

bool AutoLog::write(const QByteArray& bytes)
{
    if (m_writing) {
        m_queued << bytes;
        return true;
    }
    m_writing = true;
    bool ok = m_file.writeWithRetry(bytes, m_ctx.prompts);
    while (ok && !m_queued.isEmpty())
        ok = m_file.writeWithRetry(m_queued.takeFirst(), m_ctx.prompts);
    m_queued.clear();
    m_writing = false;
    return ok;
}

void AutoLog::writeAutoLogLine(const QString& recordLine)
{
    if (!m_file.isOpen())
        return;
    const QString line = logDateTime(m_ctx.clock.now()) + u',' + recordLine + QStringLiteral("\r\n");
    if (!write(bytesOf(line)))
        closeAutoLog();
}

void AutoLog::closeAutoLog()
{
    if (m_file.isOpen()) {
        // A trailer the operator gives up is left out; the file is closed all the same.
        const QString trailer = QStringLiteral("\r\r\nClosed:") + logDateTime(m_ctx.clock.now()) + QStringLiteral("\r\n");
        (void)write(bytesOf(trailer));
    }
    m_ctx.state.recorderOn = false;
    m_file.close();
    showClosed();
}

void AutoLog::closeAtEnd()
{
    m_ctx.state.recorderOn = false;
    m_file.close();
}

void AutoLog::showClosed()
{
    m_win.mnuFileALogO->setEnabled(true);
    m_win.button(QStringLiteral("ALogO"))->setEnabled(true);
    m_win.mnuFileALogC->setEnabled(false);
    m_win.button(QStringLiteral("ALogC"))->setEnabled(false);
    m_win.setWindowTitle(QStringLiteral("Dravelo"));
    m_win.button(QStringLiteral("RStart"))->setEnabled(false);
    m_win.button(QStringLiteral("RStop"))->setEnabled(false);
    m_win.mnuDRecStart->setEnabled(false);
    m_win.mnuDRecStop->setEnabled(false);
}

void AutoLog::startRecorder()
{
    m_ctx.state.recorderOn = true;
    m_win.Timer5->start();
    m_win.button(QStringLiteral("RStart"))->setEnabled(false);
    m_win.mnuDRecStart->setEnabled(false);
    m_win.button(QStringLiteral("RStop"))->setEnabled(true);
    m_win.mnuDRecStop->setEnabled(true);
    m_ctx.prompts.beep();
}

void AutoLog::stopRecorder()
{
    m_ctx.state.recorderOn = false;
    m_win.Timer5->stop();
    m_win.button(QStringLiteral("RStart"))->setEnabled(true);
    m_win.mnuDRecStart->setEnabled(true);
    m_win.button(QStringLiteral("RStop"))->setEnabled(false);
    m_win.mnuDRecStop->setEnabled(false);
    m_ctx.prompts.beep();
}

void AutoLog::onTimer5()
{
    if (m_ctx.state.recorderOn)
        m_ctx.state.recordDue = true;
}
