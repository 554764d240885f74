// The program runner: drives the current device through the program store step by step (ramp, hold or
// jump), polls its reading on every tick, shows progress on the program pane and hands readings to the
// data recorder. Started once by Timer9 after the editor's Run.
#pragma once

#include "ProgramRamp.h"
#include "ShownDevice.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class Shell;
class QGroupBox;
struct AppContext;
struct DeviceRecord;
class PortConnection;
class ReceiveDispatch;
class AutoLog;
class ProgramPane;
struct LineOutcome;

class ProgramRunner : public QObject {
    Q_OBJECT
public:
    // The runner fills `fraProg`, the frame the window keeps for its pane.
    ProgramRunner(AppContext& context, Shell& shell, QGroupBox& fraProg, PortConnection& port,
                  ReceiveDispatch& dispatch, AutoLog& autoLog);
    // The editor's Run: the run starts from the event loop, 50 ms later.
    void start() { Timer9->start(); }
    // Starts the run once.
    QTimer* const Timer9;

    // Timer9: stops itself and runs the program.
    void onTimer9();
    // The whole run, from the start through every pass to the closing of the port.
    void runProgram();

    // Quit on the pane: the waiting of this step and every later one ends, and no further pass starts.
    void Command1_Click();
    // "Program Loop" on the pane: decides at the end of the pass whether another one starts.
    void chkLoop_Click();
    // The program is closing: acts as Quit. The closing steps then drain and close the port; the run itself
    // stops where it waits and touches nothing more.
    void stopForShutdown();

    [[nodiscard]] ProgramPane& pane() { return *m_pane; }

    // Waits until the next tick is due (`msUntilTick` real milliseconds from now), Quit is pressed or the
    // program closes, letting events run meanwhile. Returns false when the wait was cancelled by shutdown.
    // Tests replace it to drive ticks on a manual clock.
    std::function<bool(qint64 msUntilTick)> waitForTick;

signals:
    // What the pane shows, as values, for whoever follows the run (the trend).
    // A run started on this device.
    void runStarted(const ShownDevice& device);
    // A pass starts: the program as (seconds from now, %F.S.) corners, from the set point applied now.
    void passStarted(const QList<QPointF>& profilePct);
    // A reading was shown (in the device's unit) beside the set point applied (%F.S.).
    void readingShown(double reading, double setPointPct);
    // A poll got no reading: the pane shows a gap; `quality` says why ("no_reply", "bad_reply",
    // "line_lost").
    void readingMissed(const QString& quality);
    void runEnded();

public:
    // How long the device may take to start its answer, line time not counted.
    static constexpr int kAnswerMs = 500;
    // Set point frames that may wait their turn on the line.
    static constexpr int kSetPointsQueued = 16;

private:
    enum class Outcome { Finished, Cancelled };

    Outcome runPass();
    Outcome runStep(int n);
    // One tick: the read frame, the reply of the last tick, the ramp.
    void tick();
    // Applies a ramp change (c may become 0) and sends it unless a change is owed to an acknowledgement.
    void applyChange(double& c);
    // A step of duration 0: the set point is applied and sent at once.
    void jumpTo(double pct);
    [[nodiscard]] bool tickIsDue() const;
    [[nodiscard]] qint64 msUntilTick() const;
    [[nodiscard]] bool defaultWait(qint64 msUntilTick);
    // The end of a run: pane hidden, half a second, port closed, commands back.
    void endRun();
    void restoreAfterFailedStart();
    [[nodiscard]] DeviceRecord& device();

    AppContext& m_ctx;
    Shell& m_shell;
    QGroupBox& m_frame; // fraProg
    PortConnection& m_port;
    ReceiveDispatch& m_dispatch;
    AutoLog& m_autoLog;
    ProgramPane* m_pane = nullptr;

    // Working values of a run (percent of full scale).
    QString m_readFrame;
    double m_appliedPct = 0.0;
    double m_previousTargetPct = 0.0;
    ramp::Step m_step;
    bool m_tickDue = false;
    qint64 m_tickStartMs = 0; // the clock's monotonic count at the start of the last tick
    // A read frame waits for its reply.
    bool m_readPending = false;
    void onReadOutcome(const LineOutcome& outcome);
    // Sends a set point frame through the conversation.
    void askSetPoint(const QString& frame);
    // Sends the set point frame of the device's SetPointFraction.
    void sendSetPoint();
};
