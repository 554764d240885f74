// Opening and closing the port on the operator's command, keeping the window in step with the port,
// connection timing, terminal mode start and stop, and the procedures' Cancel button.
#pragma once

#include <QObject>

class frmTerminal;
struct AppContext;

class PortConnection : public QObject {
    Q_OBJECT
public:
    explicit PortConnection(frmTerminal& window);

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

    // Shows the port as closed, exactly as togglePort leaves the window after a close (used when the port
    // was closed outside togglePort: Cancel after a line error, a device that vanished).
    void showPortState();

    // Whether the terminal is started (mnuStart disabled, mnuStop enabled, txtTerm visible).
    [[nodiscard]] bool terminalStarted() const;

    // Why the port was lost, once (empty when it was not).
    [[nodiscard]] QString takeLostReason();

private:
    QString m_lostReason;
    frmTerminal& m_win;
    AppContext& m_ctx;
};
