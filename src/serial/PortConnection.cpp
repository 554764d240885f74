// Port connection: togglePort, connect time, terminal start and stop, procedure Cancel.
#include "PortConnection.h"

#include "LocalWait.h"
#include "NumberText.h"
#include "frmTerminal.h"

#include <cmath>

PortConnection::PortConnection(frmTerminal& window) : QObject(&window), m_win(window), m_ctx(window.ctx)
{
    connect(m_win.Timer1, &QTimer::timeout, this, &PortConnection::onTimer1);
    m_win.registerCommand(QStringLiteral("mnuOpen"), [this] { (void)togglePort(); });
    m_win.registerCommand(QStringLiteral("mnuStart"), [this] { startTerminal(); });
    m_win.registerCommand(QStringLiteral("mnuStop"), [this] { (void)stopTerminal(); });
    connect(m_win.cmdPCancel, &QPushButton::clicked, this, &PortConnection::cmdPCancel_Click);
    // A device that vanished while open (USB adapter pulled): the control has closed the port; the window
    // shows it closed at once, and the line error event that follows tells the operator.
    connect(&m_ctx.MSComm1, &SerialControl::portLost, this, [this](const QString& reason) {
        m_lostReason = reason;
        showPortState();
    });
}

QString PortConnection::takeLostReason()
{
    QString r = m_lostReason;
    m_lostReason.clear();
    return r;
}

bool PortConnection::togglePort()
{
    SerialControl& comm = m_ctx.MSComm1;
    const QString error = comm.setPortOpen(!comm.PortOpen());
    if (!error.isEmpty())
        m_ctx.prompts.message(QStringLiteral("Dravelo"), error, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                              OperatorPrompts::Ok);
    showPortState();
    return error.isEmpty();
}

bool PortConnection::ensurePortOpen()
{
    if (m_ctx.MSComm1.PortOpen())
        return true;
    return togglePort();
}

void PortConnection::showPortState()
{
    const bool open = m_ctx.MSComm1.PortOpen();
    m_win.mnuOpen->setChecked(open);
    m_win.mnuSendText->setEnabled(open);
    m_win.button(QStringLiteral("TransmitTextFile"))->setEnabled(open);
    m_win.mnuDial->setEnabled(true);
    m_win.button(QStringLiteral("DialPhoneNumber"))->setEnabled(true);
    m_win.mnuHangUp->setEnabled(open);
    m_win.button(QStringLiteral("HangUpPhone"))->setEnabled(open);
    if (open) {
        m_win.bringToFront(m_win.imgConnected);
        m_win.sbrStatus->setText(QStringLiteral("Settings"), QStringLiteral("Settings: ") + m_ctx.MSComm1.Settings());
        startConnectTiming();
    } else {
        m_win.bringToFront(m_win.imgNotConnected);
        m_win.sbrStatus->setText(QStringLiteral("Settings"), QStringLiteral("Settings: "));
        stopConnectTiming();
    }
}

void PortConnection::startConnectTiming()
{
    m_ctx.state.connectStartTime = m_ctx.clock.now();
    m_win.Timer1->start();
}

void PortConnection::stopConnectTiming()
{
    m_win.Timer1->stop();
    m_win.sbrStatus->setText(QStringLiteral("ConnectTime"), QString());
}

void PortConnection::onTimer1()
{
    const qint64 ms = m_ctx.state.connectStartTime.msecsTo(m_ctx.clock.now());
    // The hours are those of a time of day: after 24 hours the display starts again at 00:00:00.
    const qint64 dayMs = 24LL * 3600 * 1000;
    const qint64 wrapped = ((ms % dayMs) + dayMs) % dayMs;
    const QTime t = QTime(0, 0).addMSecs(int(wrapped));
    m_win.sbrStatus->setText(QStringLiteral("ConnectTime"), numtext::hhnnss(t) + u' ');
}

void PortConnection::startTerminal()
{
    if (!ensurePortOpen())
        return;
    m_win.mnuStart->setEnabled(false);
    m_win.mnuStop->setEnabled(true);
    m_win.txtTerm->show();
    m_win.txtTerm->raise();
    m_win.txtTerm->setFocus();
    m_win.fraSendR->hide();
    m_win.fraCD->hide();
}

bool PortConnection::drainOutput()
{
    SerialControl& comm = m_ctx.MSComm1;
    Clock& clock = m_ctx.clock;
    qint64 deadline = clock.elapsedMs() + 10000;
    while (comm.PortOpen() && comm.OutBufferCount() != 0) {
        if (clock.elapsedMs() > deadline) {
            const int answer = m_ctx.prompts.message(
                QStringLiteral("Dravelo"), QStringLiteral("Data cannot be sent"), OperatorPrompts::Icon::Question,
                OperatorPrompts::Abort | OperatorPrompts::Retry | OperatorPrompts::Ignore, OperatorPrompts::Abort);
            if (answer == OperatorPrompts::Abort)
                return false;
            if (answer == OperatorPrompts::Ignore)
                return true;
            deadline = clock.elapsedMs() + 10000;
            continue;
        }
        // Wait for the buffer to drain or the deadline, whichever comes first; no CPU while waiting.
        const qint64 left = deadline - clock.elapsedMs();
        const LocalWait::Result r = LocalWait::until(
            [&] { return !comm.PortOpen() || comm.OutBufferCount() == 0 || clock.elapsedMs() > deadline; },
            int(qBound<qint64>(qint64(1), left + 1, qint64(10001))));
        if (r == LocalWait::Result::Cancelled)
            return false;
    }
    return true;
}

PortConnection::StopWait PortConnection::waitThenClosePort()
{
    const double now = m_ctx.clock.secondsOfDay();
    const qint64 waitMs = qint64(std::llround((std::round(now + 1.0) - now) * 1000.0));
    const qint64 deadline = m_ctx.clock.elapsedMs() + waitMs;
    const LocalWait::Result r =
        LocalWait::until([&] { return m_ctx.clock.elapsedMs() >= deadline; }, int(waitMs) + 20);
    if (r == LocalWait::Result::Cancelled)
        return StopWait::Cancelled;
    if (m_ctx.MSComm1.PortOpen() && !togglePort())
        return StopWait::Failed;
    return StopWait::Closed;
}

bool PortConnection::stopTerminal()
{
    SerialControl& comm = m_ctx.MSComm1;
    if (comm.PortOpen()) {
        if (!drainOutput())
            return false;
        (void)comm.setPortOpen(false);
        showPortState();
    }
    m_win.mnuStart->setEnabled(true);
    m_win.mnuStop->setEnabled(false);
    m_win.txtTerm->hide();
    m_win.fraSendR->show();
    m_win.fraCD->show();
    return true;
}

void PortConnection::cmdPCancel_Click()
{
    AppState& s = m_ctx.state;
    s.programmingActive = false;
    if (s.calibrationActive) {
        s.calibrationActive = false;
        s.calibrationCancelled = true;
    }
    m_win.cmdPCancel->hide();
    (void)stopTerminal();
    LocalWait::wake();
}

bool PortConnection::terminalStarted() const
{
    return !m_win.mnuStart->isEnabled() && m_win.mnuStop->isEnabled() && m_win.txtTerm->isVisibleTo(&m_win);
}
