// Port connection: togglePort, connect time, terminal start and stop, procedure Cancel.
#include "PortConnection.h"

#include "LocalWait.h"
#include "NumberText.h"
#include "frmTerminal.h"

#include <cmath>

// Ties the connect-time display to Timer1, registers the Open, Start and Stop menu commands, and
// binds the procedure Cancel button and the control's port-lost signal to this object.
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
        // Kept for takeLostReason(); when no stopRunningMode callback is set, the stopped mode is
        // recorded as empty.
        m_lostReason = reason;
        // Nothing is polled, recorded, totalled or alarmed once the line is gone.
        m_stoppedMode = stopRunningMode ? stopRunningMode() : QString();
        showPortState();
    });
}

// Returns the text once and clears it, so a second call gives an empty string until the port is
// lost again.
QString PortConnection::takeStoppedMode()
{
    QString m = m_stoppedMode;
    m_stoppedMode.clear();
    return m;
}

void PortConnection::stopModeAndShowPort()
{
    if (stopRunningMode)
        (void)stopRunningMode();
    showPortState();
}

// At most one failure box is shown at a time: a call while one is open returns NoButton without
// showing anything, so its caller must treat that as no answer.
int PortConnection::failureBox(const QString& title, const QString& text, OperatorPrompts::Icon icon, int buttons,
                               int defaultButton)
{
    AppState& s = m_ctx.state;
    if (s.failureBoxOpen)
        return OperatorPrompts::NoButton;
    s.failureBoxOpen = true;
    const int answer = m_ctx.prompts.message(title, text, icon, buttons, defaultButton);
    s.failureBoxOpen = false;
    // Runs after the flag is cleared, so reportLineLost() can open its own box now instead of
    // storing the text again.
    if (!m_lineLostPending.isEmpty()) {
        const QString pending = m_lineLostPending;
        m_lineLostPending.clear();
        reportLineLost(pending);
    }
    return answer;
}

void PortConnection::closeAfterFailure()
{
    (void)m_ctx.MSComm1.setPortOpen(false);
    stopModeAndShowPort();
}

void PortConnection::reportLineLost(const QString& text)
{
    // While a box is open only the latest text is kept; an earlier pending one is overwritten.
    if (m_ctx.state.failureBoxOpen) {
        m_lineLostPending = text;
        return;
    }
    (void)failureBox(QStringLiteral("Dravelo"), text, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                     OperatorPrompts::Ok);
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
    // setPortOpen() returns an error text, empty on success. The window is refreshed whether the
    // toggle worked or not.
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
    const AppState& s = m_ctx.state;
    const bool open = m_ctx.MSComm1.PortOpen();
    // A running monitor, program or procedure keeps the line's other commands off; it restores them when it
    // ends.
    const bool modeRuns =
        s.autoSingleActive || s.autoMultiActive || s.programRunning || s.calibrationActive || s.programmingActive;
    m_win.mnuOpen->setChecked(open);
    m_win.mnuSendText->setEnabled(open);
    m_win.button(QStringLiteral("TransmitTextFile"))->setEnabled(open && !modeRuns);
    m_win.mnuDial->setEnabled(!modeRuns);
    m_win.button(QStringLiteral("DialPhoneNumber"))->setEnabled(!modeRuns);
    m_win.mnuHangUp->setEnabled(open);
    m_win.button(QStringLiteral("HangUpPhone"))->setEnabled(open && !modeRuns);
    // Each call while the port is open resets connectStartTime, so the connect time restarts from
    // zero.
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
    // The double modulo keeps the result in 0 to one day even if the clock went back: 25 h 3 min
    // (90,180,000 ms) shows 01:03:00, and -1000 ms shows 23:59:59.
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
    // Each deadline gives the buffer 10 s. Abort returns false, Ignore returns true with data
    // still queued, and Retry grants a further 10 s. A port that closes ends the loop with true.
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
    // Waits until now+1 rounded to the nearest whole second: at 100.3 s it waits 700 ms (to 101),
    // at 100.6 s it waits 1400 ms (to 102), so always 0.5 to 1.5 s.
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
        // When draining is aborted, the port stays open and the terminal stays shown.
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
        // Marked cancelled only if calibration was running, so a later calibration does not see a
        // stale cancel.
        s.calibrationCancelled = true;
    }
    m_win.cmdPCancel->hide();
    (void)stopTerminal();
    // Lets a LocalWait in progress check its condition again at once, so the procedure sees the
    // cleared flags.
    LocalWait::wake();
}

bool PortConnection::terminalStarted() const
{
    // Started only when all three agree: Start off, Stop on, and the terminal text visible within
    // the window.
    return !m_win.mnuStart->isEnabled() && m_win.mnuStop->isEnabled() && m_win.txtTerm->isVisibleTo(&m_win);
}
