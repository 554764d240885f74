// The single-unit monitor: polls the current device at the sampling interval, shows its reading and set
// point, sends set points from the scroll bar, keeps the totalizer and the deviation alarms, and hands
// lines to the data recorder and the alarm log.
#pragma once

#include <QObject>

class frmTerminal;
struct AppContext;
struct DeviceRecord;
class PortConnection;
class ReceiveDispatch;
class AutoLog;
class AlarmLog;
class SingleUnitPane;
class QLabel;

class SingleUnitMonitor : public QObject {
    Q_OBJECT
public:
    SingleUnitMonitor(frmTerminal& window, PortConnection& port, ReceiveDispatch& dispatch, AutoLog& autoLog,
                      AlarmLog& alarmLog);

    // mnuAutoS / "StartAS": starts the monitor, or stops it (closing the port after about a second).
    void toggle();
    // Stops at once, without the wait and without closing the port (the end of the program).
    void stopNow();

    // Timer4: one poll of the current device.
    void onTimer4();
    // Timer6: one totalizer step.
    void onTimer6();
    // Timer7: ends the red flash of the alarm labels.
    void onTimer7();
    // hscSetP moved (by the operator or the program).
    void onSetPointScroll(int position);
    // The three buttons.
    void cmdTReset_Click();
    void cmdTcontr_Click();
    void cmdAContr_Click();

    // The current device changed while the monitor runs: show it and move the scroll bar to its set point.
    void switchPane();
    // A reply from the line.
    void onReply(const QString& text);

    [[nodiscard]] SingleUnitPane& pane() { return *m_pane; }
    [[nodiscard]] bool totalizerStopHandled() const { return m_totalizerStopHandled; }

private:
    // Steps 3 to 9 of starting (running true) or stopping (false).
    void applyMode(bool running);
    void raiseAlarm(QLabel* label, double reading);
    // Alarm or total reached with "SHUT DOWN": the set point goes to zero and is sent.
    void shutDown(DeviceRecord& r);
    void showSetPoint();
    [[nodiscard]] DeviceRecord& device();

    frmTerminal& m_win;
    AppContext& m_ctx;
    PortConnection& m_port;
    ReceiveDispatch& m_dispatch;
    AutoLog& m_autoLog;
    AlarmLog& m_alarmLog;
    SingleUnitPane* m_pane = nullptr;
    bool m_totalizerStopHandled = false;
    bool m_stopping = false; // the stop's wait runs: the command waits for it to end
    // Sends a frame that the device answers, counting it as outstanding.
    void send(const QString& frame);

    // The last reply of the current device (what the next tick reads).
    QString m_lastReply;
    // Frames sent to the current device whose replies have not come yet.
    int m_outstanding = 0;
    // Replies still due from the device polled before a switch, and until when they are expected: they
    // answer the old device and are dropped.
    int m_staleReplies = 0;
    qint64 m_staleUntilMs = 0;
};
