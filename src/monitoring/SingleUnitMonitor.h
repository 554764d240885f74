// The single-unit monitor: polls the current device at the sampling interval, shows its reading and set
// point, sends set points from the scroll bar, keeps the totalizer and the deviation alarms, and hands
// lines to the data recorder and the alarm log.
#pragma once

#include "ShownDevice.h"

#include <QObject>
#include <QTimer>

class Shell;
struct AppContext;
struct DeviceRecord;
class PortConnection;
class ReceiveDispatch;
class AutoLog;
class AlarmLog;
class BusHealth;
struct LineOutcome;

// What shows the monitor: the window's pane (device, reading, set point and its scroll bar, alarms,
// totalizer). Without one (the station) the readings go to the recorder, the alarm log, bus health and the
// publisher only.
class SingleUnitView {
public:
    virtual ~SingleUnitView() = default;
    // The pane shown (in front) or hidden.
    virtual void showPane(bool shown) = 0;
    virtual void showDevice(const QString& number, const QString& name, const QString& unit) = 0;
    // A reading, or a gap with its reason in `toolTip`; empty text: nothing shown.
    virtual void showReading(const QString& text, const QString& toolTip) = 0;
    virtual void showSetPoint(const QString& text) = 0;
    // The set point scroll bar: its position (0 to 1100, tenths of a percent of full scale), and moving it
    // (which the monitor hears as the operator's move when the position changes).
    [[nodiscard]] virtual int setPointPosition() const = 0;
    virtual void moveSetPoint(int position) = 0;
    // The high (`high`) or low alarm label: its text, its red flash.
    virtual void showAlarm(bool high, const QString& text) = 0;
    virtual void flashAlarm(bool high, bool red) = 0;
    virtual void enableAlarms(bool enabled) = 0;
    // The totalizer's stop total frame, with the stop total shown when enabled.
    virtual void enableTotalStop(bool enabled, const QString& stopTotal) = 0;
    virtual void showTotal(const QString& text) = 0;
    virtual void showTotalReached(bool reached) = 0;
};

class SingleUnitMonitor : public QObject {
    Q_OBJECT
public:
    // `view` may be none (nullptr): nothing is shown.
    SingleUnitMonitor(AppContext& context, Shell& shell, SingleUnitView* view, PortConnection& port,
                      ReceiveDispatch& dispatch, AutoLog& autoLog, AlarmLog& alarmLog);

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
    // The outcome of a poll (a read frame) and of a set point frame.
    void onReadOutcome(const LineOutcome& outcome);
    void onSetPointOutcome(const LineOutcome& outcome, quint64 request, quint64 generation);
    // The port reopened after the line was lost: nothing of before the gap is taken as a reply, the reading
    // shows again once the device answers, and the next record comes one recording interval from now.
    void resumeAfterLineLoss();
    // Forgets the replies awaited and the reading shown (a start, a lost line).
    void clearReplies();

    // The single-unit sampling interval.
    void setSamplingInterval(int ms) { Timer4->setInterval(ms); }

    // The bus health bookkeeping the polls are counted in; none (nullptr) counts nothing.
    void setBusHealth(BusHealth* health) { m_health = health; }
    // After this long without a reply the operator is told "No connection!" (when the line asks).
    static constexpr int kReplyLimitMs = 2000;
    // How long the device may take to start its answer to a poll, line time not counted.
    static constexpr int kAnswerMs = 500;
    // Whether the reading shown is the reply to the latest poll.
    [[nodiscard]] bool readingCurrent() const { return m_current; }

    // Timer4: the poll cycle; Timer6: the totalizer step (250 ms); Timer7: the alarm flash (200 ms).
    QTimer* const Timer4;
    QTimer* const Timer6;
    QTimer* const Timer7;
    [[nodiscard]] bool totalizerStopHandled() const { return m_totalizerStopHandled; }

signals:
    // What the pane shows, as values, for whoever follows the monitor (the trend).
    // The monitor started, or shows another device.
    void deviceShown(const ShownDevice& device);
    // A reading was shown, with the set point shown beside it (both as rounded for the labels).
    void readingShown(double reading, double setPoint);
    // The deviation alarm is on or off, with its deviations from the set point.
    void alarmSettingsShown(bool on, double highDeviation, double lowDeviation);
    // A poll got no reading: the pane shows a gap; `quality` says why ("no_reply", "bad_reply",
    // "line_lost").
    void readingMissed(const QString& quality);
    // An alarm label took this reading (high or low).
    void alarmRaised(bool high, double reading);
    void stopped();

private:
    void showDevice();
    // Steps 3 to 9 of starting (running true) or stopping (false).
    void applyMode(bool running);
    void raiseAlarm(bool high, double reading);
    // Alarm or total reached with "SHUT DOWN": the set point goes to zero and is sent.
    void shutDown(DeviceRecord& r);
    void showSetPoint();
    [[nodiscard]] DeviceRecord& device();

    AppContext& m_ctx;
    Shell& m_shell;
    SingleUnitView* m_view;
    PortConnection& m_port;
    ReceiveDispatch& m_dispatch;
    AutoLog& m_autoLog;
    AlarmLog& m_alarmLog;
    bool m_totalizerStopHandled = false;
    bool m_stopping = false; // the stop's wait runs: the command waits for it to end

    void showTotal(const QString& text);

    // The reading of this run as shown (0 and empty until the device answered) and the running total's text:
    // the totalizer, the alarms and the logs take them from here, never from the labels.
    double m_reading = 0.0;
    QString m_readingText;
    QString m_totalText;

    // Whether m_reading is the reading of the latest poll's reply; false after a missed poll, so nothing
    // is totalled, alarmed or recorded from an older one.
    bool m_current = false;
    // Since when polls have gone unanswered (monotonic ms; -1 while the device answers).
    qint64 m_silentSinceMs = -1;
    qint64 m_silentWaitedMs = 0; // the time the missed polls of that silence waited for their replies
    // Set point frames sent: a change made after one went out is sent again.
    quint64 m_setPointGeneration = 0;
    // The set point frame on its way (0: none), and whether a read frame waits for its reply.
    quint64 m_setPointRequest = 0;
    bool m_readPending = false;
    // Sends the current device's set point when it is pending and none is on its way.
    void sendPendingSetPoint();
    void showGap(const QString& quality, const QString& why);
    // Nothing measured is shown, totalled or logged until the device answers again.
    void forgetReading();
    BusHealth* m_health = nullptr;
};
