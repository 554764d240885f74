// Opening and closing the port on the operator's command, keeping the window in step with the port,
// connection timing, terminal mode start and stop, and the procedures' Cancel button.
#pragma once

#include "OperatorPrompts.h"
#include "SerialControl.h"

#include <QObject>
#include <QTimer>
#include <functional>

class Shell;
struct AppContext;

class PortConnection : public QObject {
    Q_OBJECT
public:
    PortConnection(AppContext& context, Shell& shell);

    // Opens the port if closed, closes it if open, and updates the window to the port's real state.
    // Returns false when changing the port state failed (the failure's text has been shown).
    [[nodiscard]] bool togglePort();
    // Opens the port through togglePort when it is closed. False when that failed.
    [[nodiscard]] bool ensurePortOpen();

    void startConnectTiming();
    void stopConnectTiming();
    // Timer1 tick: the connect time as hh:nn:ss and a space.
    void onTimer1();

    // Opens the port if needed and shows the terminal pane.
    void startTerminal();
    // Waits for the output to drain, closes the port and restores the normal panes. Returns false when the
    // operator chose Abort (the port stays open, nothing else changes).
    bool stopTerminal();
    // The procedures' Cancel button.
    void cmdPCancel_Click();

    // Waits until the output buffer is empty, asking "Data cannot be sent" every 10 s (Abort, Retry,
    // Ignore). Returns false on Abort or when the wait was cancelled by shutdown.
    [[nodiscard]] bool drainOutput();

    // A monitor's stop: lets late replies arrive for about a second (to the next whole second after one
    // more), then closes the port through togglePort. Waited on the monotonic clock, so it also ends across
    // midnight.
    enum class StopWait { Closed, Cancelled, Failed };
    [[nodiscard]] StopWait waitThenClosePort();
    // The port under a monitor that starts (opened when closed) or stops (waitThenClosePort when open).
    // `stopping` is set while a stop's wait runs. False when the monitor goes no further: the port could not
    // be opened (the monitor stays "running" without polling; its command again stops it), the close
    // failed, or the window is closing (`stopping` then stays set: touch nothing).
    [[nodiscard]] bool portForMonitor(bool running, bool& stopping);

    // Shows the port as closed, exactly as togglePort leaves the window after a close (used when the port
    // was closed outside togglePort: Cancel after a line error, a device that vanished).
    void showPortState();

    // Whether the terminal is started (mnuStart disabled, mnuStop enabled, txtTerm visible).
    [[nodiscard]] bool terminalStarted() const { return m_terminalStarted; }

    // Connection timing, every 1000 ms while the port is open.
    QTimer* const Timer1;

    // Why the port was lost, once (empty when it was not).
    [[nodiscard]] QString takeLostReason();
    // Which mode the loss of the port stopped, once (empty when none ran).
    [[nodiscard]] QString takeStoppedMode();

    // Set by the wiring: stops whatever mode talks to the devices (monitor, program run, transmission,
    // procedure) as its own stop command does, and says which one it was (empty when none ran). With
    // `keepResumable` the monitors are left running: they wait with the line and poll again when it is back.
    std::function<QString(bool keepResumable)> stopRunningMode;

    // Reconnection: when the device of the open port goes away and the settings ask for it ("Reconnect",
    // default on), no box is shown; the port shows closed, the monitors and the terminal wait, and TimerR
    // looks for the same device every 500 ms. When it is there again the port reopens with the same settings
    // and lineResumed is emitted.
    // The rule: a wait keeps the port the operator opened. A running monitor and the terminal take up where
    // they were; a mode that cannot (a program run, a procedure, a text transmission) is ended by the loss
    // and stays ended, and the status bar says so while waiting and once the line is back. The wait ends
    // when the line is back, or when the operator closes the port, stops the monitor that waited, answers
    // Cancel in a failure box, starts a monitor (which opens the port itself) or closes the window; a bus
    // scan is refused while it lasts.
    [[nodiscard]] bool waitingForLine() const { return TimerR->isActive(); }
    // What the status bar says while the program waits for the line.
    [[nodiscard]] QString lineWaitText() const;
    // Ends the wait (the operator closed the port or stopped the mode that waited); the port stays closed.
    void endLineWait();
    // TimerR tick: reopens the port once its device is back.
    void onTimerR();
    QTimer* const TimerR;

    // A failure box (bad reply, "No connection!", line error, no reply): at most one stands at a time, and
    // while it stands AppState::failureBoxOpen holds the polling modes. Returns the button chosen, or
    // NoButton without asking when another failure box already stands.
    int failureBox(const QString& title, const QString& text, OperatorPrompts::Icon icon, int buttons,
                   int defaultButton);
    // The operator chose Cancel in a failure box: the port closes, a running mode stops as its own stop
    // command stops it, and the window shows the port closed.
    void closeAfterFailure();
    // The line was lost under a running mode: one box says so and names the mode; when another failure box
    // stands, it is shown as soon as that one is answered.
    void reportLineLost(const QString& text);

signals:
    // The line was lost and the program waits for it: what the monitors show is no longer measured.
    void lineWaitStarted();
    // The port reopened after it was lost: the monitor that ran measures again from here.
    void lineResumed();

public:
    // The reconnect wait looks for the device every kRetryMs; a device that is there but refuses to open
    // kRefusalsBeforeSlowRetry times in a row is tried every kSlowRetryMs.
    static constexpr int kRetryMs = 500;
    static constexpr int kSlowRetryMs = 5000;
    static constexpr int kRefusalsBeforeSlowRetry = 4;

private:
    int m_openRefusals = 0;
    [[nodiscard]] bool reconnectWanted() const;
    void onPortLost(const QString& reason);
    // A running mode stops (the port is already closed), then the window shows the port state.
    void stopModeAndShowPort();

    QString m_lostReason;
    QString m_stoppedMode;
    QString m_lineLostPending;
    DeviceIdentity m_lostDevice;
    QString m_waitReason;
    QString m_endedByLoss; // a mode that cannot wait for the line and was ended by its loss
    AppContext& m_ctx;
    Shell& m_shell;
    bool m_terminalStarted = false;
};
