// Port connection: togglePort, connect time, terminal start and stop, procedure Cancel.
#include "PortConnection.h"

#include "AppContext.h"
#include "LocalWait.h"
#include "NamedTimer.h"
#include "NumberText.h"
#include "Shell.h"

#include <cmath>

PortConnection::PortConnection(AppContext& context, Shell& shell)
    : QObject(shell.owner()), Timer1(namedTimer(this, "Timer1", 1000)),
      TimerR(namedTimer(this, "TimerR", 500)), m_ctx(context), m_shell(shell) {
    connect(Timer1, &QTimer::timeout, this, &PortConnection::onTimer1);
    connect(TimerR, &QTimer::timeout, this, &PortConnection::onTimerR);
    m_shell.registerCommand(QStringLiteral("mnuOpen"), [this] {
        // While the program waits for a lost port, the port counts as open: closing it ends the wait.
        if (waitingForLine())
            endLineWait();
        else
            (void)togglePort();
    });
    m_shell.registerCommand(QStringLiteral("mnuStart"), [this] { startTerminal(); });
    m_shell.registerCommand(QStringLiteral("mnuStop"), [this] { (void)stopTerminal(); });
    // A device that vanished while open (USB adapter pulled): the control has closed the port; the window
    // shows it closed at once, and the line error event that follows tells the operator.
    connect(&m_ctx.MSComm1, &SerialControl::portLost, this, &PortConnection::onPortLost);
}

bool PortConnection::reconnectWanted() const {
    return AppSettings::toBool(m_ctx.settings.read(QStringLiteral("Reconnect"), QStringLiteral("True")),
                               true);
}

void PortConnection::onPortLost(const QString& reason) {
    m_lostReason = reason;
    const DeviceIdentity device = m_ctx.MSComm1.openedDevice();
    if (reconnectWanted() && !device.path.isEmpty()) {
        // The monitors and the terminal wait for the line (they poll nothing while the port is closed); a
        // program run, a procedure or a transmission cannot take up where it was and ends.
        m_lostDevice = device;
        m_waitReason = reason;
        m_endedByLoss = stopRunningMode ? stopRunningMode(true) : QString();
        m_stoppedMode.clear();
        m_openRefusals = 0;
        TimerR->start(kRetryMs);
        showPortState();
        m_shell.setPanel(QStringLiteral("Status"), lineWaitText());
        emit lineWaitStarted();
        return;
    }
    // Nothing is polled, recorded, totalled or alarmed once the line is gone.
    m_stoppedMode = stopRunningMode ? stopRunningMode(false) : QString();
    showPortState();
}

QString PortConnection::lineWaitText() const {
    // The path first: the panel may be too narrow for the whole text.
    QString text = QStringLiteral("Status: Waiting for %1 to come back.").arg(m_lostDevice.path);
    if (!m_endedByLoss.isEmpty())
        text += QStringLiteral(" The %1 was stopped.").arg(m_endedByLoss);
    return text + QStringLiteral(" Line lost: ") + m_waitReason;
}

void PortConnection::endLineWait() {
    if (!waitingForLine())
        return;
    TimerR->stop();
    TimerR->setInterval(kRetryMs);
    m_openRefusals = 0;
    showPortState();
    m_shell.setPanel(QStringLiteral("Status"), QStringLiteral("Status: "));
}

void PortConnection::onTimerR() {
    SerialControl& comm = m_ctx.MSComm1;
    if (!waitingForLine())
        return;            // the wait ended
    if (comm.PortOpen()) { // opened meanwhile by other means
        endLineWait();
        return;
    }
    if (!comm.devicePresent(m_lostDevice))
        return;
    // A device that has just appeared may not open yet: the next tick tries again. One that is there but
    // keeps refusing (busy, no permission) is named in the status bar and tried at a slower pace.
    const QString refused = comm.setPortOpen(true);
    if (!refused.isEmpty()) {
        ++m_openRefusals;
        m_shell.setPanel(QStringLiteral("Status"),
                         QStringLiteral("Status: Waiting for %1: %2").arg(m_lostDevice.path, refused));
        if (m_openRefusals >= kRefusalsBeforeSlowRetry)
            TimerR->setInterval(kSlowRetryMs);
        return;
    }
    m_openRefusals = 0;
    TimerR->setInterval(kRetryMs);
    TimerR->stop();
    showPortState();
    // A mode the loss ended stays ended: the port is back for the terminal, and the status bar says so.
    QString back = QStringLiteral("Status: The line is back: %1").arg(m_lostDevice.path);
    if (!m_endedByLoss.isEmpty())
        back += QStringLiteral(". The %1 stopped by the loss is not started again.").arg(m_endedByLoss);
    m_shell.setPanel(QStringLiteral("Status"), back);
    emit lineResumed();
}

QString PortConnection::takeStoppedMode() {
    QString m = m_stoppedMode;
    m_stoppedMode.clear();
    return m;
}

void PortConnection::stopModeAndShowPort() {
    if (stopRunningMode)
        (void)stopRunningMode(false);
    showPortState();
}

int PortConnection::failureBox(const QString& title, const QString& text, OperatorPrompts::Icon icon,
                               int buttons, int defaultButton) {
    AppState& s = m_ctx.state;
    if (s.failureBoxOpen)
        return OperatorPrompts::NoButton;
    s.failureBoxOpen = true;
    const int answer = m_ctx.prompts.message(title, text, icon, buttons, defaultButton);
    s.failureBoxOpen = false;
    if (!m_lineLostPending.isEmpty()) {
        const QString pending = m_lineLostPending;
        m_lineLostPending.clear();
        reportLineLost(pending);
    }
    return answer;
}

void PortConnection::closeAfterFailure() {
    // Cancel quits the line: a wait for it ends too, whatever it was for.
    endLineWait();
    (void)m_ctx.MSComm1.setPortOpen(false);
    stopModeAndShowPort();
}

void PortConnection::reportLineLost(const QString& text) {
    if (m_ctx.state.failureBoxOpen) {
        m_lineLostPending = text;
        return;
    }
    (void)failureBox(QStringLiteral("Dravelo"), text, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                     OperatorPrompts::Ok);
}

QString PortConnection::takeLostReason() {
    QString r = m_lostReason;
    m_lostReason.clear();
    return r;
}

bool PortConnection::togglePort() {
    SerialControl& comm = m_ctx.MSComm1;
    // Opening the port by command (a monitor that starts) ends a wait for it.
    TimerR->stop();
    const QString error = comm.setPortOpen(!comm.PortOpen());
    if (!error.isEmpty())
        m_ctx.prompts.message(QStringLiteral("Dravelo"), error, OperatorPrompts::Icon::Warning,
                              OperatorPrompts::Ok, OperatorPrompts::Ok);
    showPortState();
    return error.isEmpty();
}

bool PortConnection::ensurePortOpen() {
    if (m_ctx.MSComm1.PortOpen())
        return true;
    return togglePort();
}

void PortConnection::showPortState() {
    const bool open = m_ctx.MSComm1.PortOpen();
    // Own states only: while a monitor, program or procedure runs, the window's mode table holds the line's
    // other commands off on top of them. A port waited for stays checked: closing it ends the wait.
    m_shell.setCommandChecked(QStringLiteral("mnuOpen"), open || waitingForLine());
    m_shell.setCommandEnabled(QStringLiteral("mnuSendText"), open);
    m_shell.setCommandEnabled(QStringLiteral("mnuDial"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuHangUp"), open);
    m_shell.showPortIndicator(open);
    if (open) {
        m_shell.setPanel(QStringLiteral("Settings"), QStringLiteral("Settings: ") + m_ctx.MSComm1.Settings());
        startConnectTiming();
    } else {
        m_shell.setPanel(QStringLiteral("Settings"), QStringLiteral("Settings: "));
        stopConnectTiming();
    }
}

void PortConnection::startConnectTiming() {
    m_ctx.state.connectStartTime = m_ctx.clock.now();
    Timer1->start();
}

void PortConnection::stopConnectTiming() {
    Timer1->stop();
    m_shell.setPanel(QStringLiteral("ConnectTime"), QString());
}

void PortConnection::onTimer1() {
    const qint64 ms = m_ctx.state.connectStartTime.msecsTo(m_ctx.clock.now());
    // The hours are those of a time of day: after 24 hours the display starts again at 00:00:00.
    const qint64 dayMs = 24LL * 3600 * 1000;
    const qint64 wrapped = ((ms % dayMs) + dayMs) % dayMs;
    const QTime t = QTime(0, 0).addMSecs(int(wrapped));
    m_shell.setPanel(QStringLiteral("ConnectTime"), numtext::hhnnss(t) + u' ');
}

void PortConnection::startTerminal() {
    if (!ensurePortOpen())
        return;
    m_shell.setCommandEnabled(QStringLiteral("mnuStart"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuStop"), true);
    m_shell.showTerminalLayout(true);
    m_terminalStarted = true;
}

bool PortConnection::drainOutput() {
    SerialControl& comm = m_ctx.MSComm1;
    Clock& clock = m_ctx.clock;
    qint64 deadline = clock.elapsedMs() + 10000;
    while (comm.PortOpen() && comm.OutBufferCount() != 0) {
        if (clock.elapsedMs() > deadline) {
            const int answer = m_ctx.prompts.message(
                QStringLiteral("Dravelo"), QStringLiteral("Data cannot be sent"),
                OperatorPrompts::Icon::Question,
                OperatorPrompts::Abort | OperatorPrompts::Retry | OperatorPrompts::Ignore,
                OperatorPrompts::Abort);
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

bool PortConnection::portForMonitor(bool running, bool& stopping) {
    SerialControl& comm = m_ctx.MSComm1;
    if (!running)
        endLineWait(); // a monitor stopped while its line is away waits no more
    if (running && !comm.PortOpen())
        return togglePort();
    if (!running && comm.PortOpen()) {
        stopping = true;
        const StopWait r = waitThenClosePort();
        if (r == StopWait::Cancelled)
            return false;
        stopping = false;
        return r != StopWait::Failed;
    }
    return true;
}

PortConnection::StopWait PortConnection::waitThenClosePort() {
    const double now = m_ctx.clock.secondsOfDay();
    const qint64 waitMs = qint64(std::llround((std::round(now + 1.0) - now) * 1000.0));
    const qint64 deadline = m_ctx.clock.elapsedMs() + waitMs;
    const LocalWait::Result r =
        LocalWait::until([&] { return m_ctx.clock.elapsedMs() >= deadline; }, int(waitMs) + 20);
    if (r == LocalWait::Result::Cancelled)
        return StopWait::Cancelled;
    // A line lost during the wait: the wait for it was for the mode now stopping, and ends with it (the
    // port would otherwise reopen later with nothing running).
    endLineWait();
    if (m_ctx.MSComm1.PortOpen() && !togglePort())
        return StopWait::Failed;
    return StopWait::Closed;
}

bool PortConnection::stopTerminal() {
    SerialControl& comm = m_ctx.MSComm1;
    endLineWait();
    if (comm.PortOpen()) {
        if (!drainOutput())
            return false;
        (void)comm.setPortOpen(false);
        showPortState();
    }
    m_shell.setCommandEnabled(QStringLiteral("mnuStart"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuStop"), false);
    m_shell.showTerminalLayout(false);
    m_terminalStarted = false;
    return true;
}

void PortConnection::cmdPCancel_Click() {
    AppState& s = m_ctx.state;
    s.programmingActive = false;
    if (s.calibrationActive) {
        s.calibrationActive = false;
        s.calibrationCancelled = true;
    }
    m_shell.showProcedureCancel(false);
    (void)stopTerminal();
    LocalWait::wake();
}
