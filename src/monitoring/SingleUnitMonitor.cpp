// Single-unit monitor: start and stop, poll cycle, totalizer, alarms, set point scroll bar and buttons.
#include "SingleUnitMonitor.h"

#include "AlarmLog.h"
#include "AppContext.h"
#include "AutoLog.h"
#include "BusHealth.h"
#include "EngineeringUnits.h"
#include "IntervalTables.h"
#include "LineConversation.h"
#include "LocalWait.h"
#include "MonitorRules.h"
#include "NamedTimer.h"
#include "NumberText.h"
#include "PortConnection.h"
#include "Protocol.h"
#include "ReadingGap.h"
#include "ReceiveDispatch.h"
#include "Shell.h"

#include <cmath>
#include <memory>

SingleUnitMonitor::SingleUnitMonitor(AppContext& context, Shell& shell, SingleUnitView* view,
                                     PortConnection& port, ReceiveDispatch& dispatch, AutoLog& autoLog,
                                     AlarmLog& alarmLog)
    : QObject(shell.owner()), Timer4(namedTimer(this, "Timer4", 500)),
      Timer6(namedTimer(this, "Timer6", 250)), Timer7(namedTimer(this, "Timer7", 200)), m_ctx(context),
      m_shell(shell), m_view(view), m_port(port), m_dispatch(dispatch), m_autoLog(autoLog),
      m_alarmLog(alarmLog) {
    m_shell.setCommandChecked(QStringLiteral("mnuAutoS"), false);
    m_shell.registerCommand(QStringLiteral("mnuAutoS"), [this] { toggle(); });
    connect(Timer4, &QTimer::timeout, this, &SingleUnitMonitor::onTimer4);
    connect(Timer6, &QTimer::timeout, this, &SingleUnitMonitor::onTimer6);
    connect(Timer7, &QTimer::timeout, this, &SingleUnitMonitor::onTimer7);
}

void SingleUnitMonitor::onReadOutcome(const LineOutcome& outcome) {
    AppState& s = m_ctx.state;
    if (!s.autoSingleActive)
        return;
    const qint64 now = m_ctx.clock.elapsedMs();
    if (m_health) {
        switch (outcome.kind) {
        case LineOutcomeKind::Reply:
        case LineOutcomeKind::BadReply:
            m_health->answered(outcome.address, now, protocol::isReading(outcome.text));
            break;
        case LineOutcomeKind::NoReply:
            m_health->timedOut(outcome.address);
            break;
        case LineOutcomeKind::LineLost:
            m_health->withdrawn(outcome.address);
            break;
        }
    }
    // A reply to a poll of the device shown before a switch is that device's, not this one's.
    if (s.currentAddress.isEmpty() || outcome.address != s.currentAddress.front())
        return;
    if (outcome.kind == LineOutcomeKind::Reply && protocol::isReading(outcome.text)) {
        m_silentSinceMs = -1;
        DeviceRecord& r = device();
        r.ReadingFraction = protocol::readingFraction(outcome.text, r.AnalogInterface);
        m_reading = rules::shown(displayedReading(r));
        m_readingText = numtext::fixed3(m_reading);
        m_current = true;
        if (m_view)
            m_view->showReading(m_readingText, QString());
        emit readingShown(m_reading, rules::shown(displayedSetPoint(r)));
        if (r.AlarmEnabled == 1) {
            const double setPoint = displayedSetPoint(r);
            if (rules::highAlarm(m_reading, setPoint, r.AlarmHighDeviation))
                raiseAlarm(true, m_reading);
            if (rules::lowAlarm(m_reading, setPoint, r.AlarmLowDeviation))
                raiseAlarm(false, m_reading);
        }
        return;
    }
    switch (outcome.kind) {
    case LineOutcomeKind::Reply:
    case LineOutcomeKind::BadReply:
        showGap(readinggap::kBadReply, readinggap::badReply(outcome.text));
        if (outcome.kind == LineOutcomeKind::BadReply && s.askOnNoReply)
            m_dispatch.askQuitOrIgnore(QString());
        break;
    case LineOutcomeKind::NoReply:
        showGap(readinggap::kNoReply, readinggap::noReply());
        if (m_silentSinceMs < 0) {
            m_silentSinceMs = outcome.sentMs;
            m_silentWaitedMs = 0;
        }
        m_silentWaitedMs += now - outcome.sentMs > 0
                                ? now - outcome.sentMs
                                : m_dispatch.conversation().timeoutMs(
                                      LineRequest{outcome.frame, outcome.address, kAnswerMs, 16, {}});
        // The device has been silent for the reply watchdog's time (on the clock, or in the time its missed
        // polls waited): the operator is told once, and again after as long once more.
        if (s.askOnNoReply && (now - m_silentSinceMs >= kReplyLimitMs || m_silentWaitedMs >= kReplyLimitMs)) {
            m_silentSinceMs = -1;
            m_dispatch.reportNoConnection();
        }
        break;
    case LineOutcomeKind::LineLost:
        showGap(readinggap::kLineLost, readinggap::lineLost());
        break;
    }
}

void SingleUnitMonitor::onSetPointOutcome(const LineOutcome& outcome, quint64 request, quint64 generation) {
    AppState& s = m_ctx.state;
    if (request == m_setPointRequest) {
        m_setPointRequest = 0;
        s.setPointSent = false;
    }
    if (!s.autoSingleActive || s.currentAddress.isEmpty() || outcome.address != s.currentAddress.front())
        return;
    // The device acknowledges a set point with #OK; until then (and when the bar moved again since this
    // frame went out) the set point stays pending and goes out again on the next tick.
    if (outcome.kind == LineOutcomeKind::Reply && protocol::isAcknowledgement(outcome.text)) {
        if (generation == m_setPointGeneration)
            device().SetPointPending = false;
    } else if (outcome.kind == LineOutcomeKind::BadReply && s.askOnNoReply) {
        m_dispatch.askQuitOrIgnore(QString());
    }
}

void SingleUnitMonitor::showGap(const QString& quality, const QString& why) {
    m_current = false;
    if (m_view)
        m_view->showReading(readinggap::text(), why);
    emit readingMissed(quality);
}

DeviceRecord& SingleUnitMonitor::device() {
    return m_ctx.state.DeviceTable(m_ctx.state.currentUnit);
}

void SingleUnitMonitor::toggle() {
    AppState& s = m_ctx.state;
    if (m_stopping)
        return; // a stop is closing the port; starting again now would lose the port under the monitor
    if (!s.autoSingleActive && !requireDevice(m_ctx))
        return;
    s.autoSingleActive = !s.autoSingleActive;
    const bool running = s.autoSingleActive;
    m_shell.setCommandChecked(QStringLiteral("mnuAutoS"), running);
    // The port opens under a start; a stop lets late replies come, then closes it. A start whose port
    // did not open stays "running" without timers; the command again stops it.
    if (!m_port.portForMonitor(running, m_stopping))
        return;
    applyMode(running);
}

void SingleUnitMonitor::resumeAfterLineLoss() {
    AppState& s = m_ctx.state;
    if (!s.autoSingleActive)
        return;
    clearReplies();
    s.recordDue = false;
    m_autoLog.startRecordingInterval(recordingIntervalMs(s.timeSrIndex));
}

void SingleUnitMonitor::clearReplies() {
    m_dispatch.conversation().withdrawAll(this);
    m_setPointRequest = 0;
    m_readPending = false;
    m_ctx.state.setPointSent = false;
    forgetReading();
}

void SingleUnitMonitor::forgetReading() {
    m_current = false;
    m_silentSinceMs = -1;
    m_reading = 0.0;
    m_readingText.clear();
    if (m_view)
        m_view->showReading(QString(), QString());
}

void SingleUnitMonitor::stopNow() {
    AppState& s = m_ctx.state;
    if (!s.autoSingleActive)
        return;
    s.autoSingleActive = false;
    m_shell.setCommandChecked(QStringLiteral("mnuAutoS"), false);
    Timer4->stop();
    Timer7->stop();
    if (m_view)
        m_view->showPane(false);
    applyMode(false);
}

void SingleUnitMonitor::applyMode(bool running) {
    AppState& s = m_ctx.state;
    // While it runs, the monitor holds off the commands of the other modes and those that would change the
    // line under it.
    m_shell.setModeRunning(Shell::Mode::SingleUnit, running);

    DeviceRecord& r = device();
    if (r.AlarmEnabled == 1 && m_view)
        m_view->enableAlarms(true);
    m_totalizerStopHandled = false;
    if (r.TotalizerEnabled == 1 && m_view)
        m_view->enableTotalStop(true, numtext::fixed(r.TotalizerStopTotal));
    if (running) {
        Timer6->setInterval(250);
        Timer6->start();
    } else {
        Timer6->stop();
    }
    if (running) {
        // What the line brought before this run is no reply to its polls.
        m_shell.showReceived(QString());
        // Nothing of this run is measured yet: no reading shows or counts from an earlier one.
        clearReplies();
        Timer4->start();
        m_autoLog.startRecordingInterval(recordingIntervalMs(s.timeSrIndex));
        applyEuLabel(s, r.EuIndex);
        if (m_view) {
            m_view->showPane(true);
            m_view->showDevice(QString::number(s.currentUnit), r.Name, s.currentEuLabel);
        }
        setEuFactor(s, s.currentUnit);
        // The set point shown is the scroll bar's; it goes to the device only once the bar moves. Without
        // a scroll bar (the station) the device keeps the set point it has.
        if (m_view)
            r.SetPointFraction = m_view->setPointPosition() / 1000.0;
        showSetPoint();
        showDevice();
    } else {
        if (m_alarmLog.isOpen())
            m_alarmLog.closeAlarmLog();
        if (m_health)
            m_health->forgetOutstanding();
        emit stopped();
    }
}

void SingleUnitMonitor::showDevice() {
    const DeviceRecord& r = device();
    emit deviceShown(shownDevice(m_ctx.state, m_ctx.state.currentUnit));
    emit alarmSettingsShown(r.AlarmEnabled == 1, r.AlarmHighDeviation, r.AlarmLowDeviation);
}

void SingleUnitMonitor::showSetPoint() {
    if (m_view)
        m_view->showSetPoint(numtext::fixed3(displayedSetPoint(device())));
}

void SingleUnitMonitor::onTimer4() {
    AppState& s = m_ctx.state;
    const QString readFrame = protocol::readFrame(s.currentAddress);
    if (!s.autoSingleActive) {
        Timer4->stop();
        if (m_view)
            m_view->showPane(false);
        return;
    }
    // A failure box holds the monitor: no poll until it is answered. A closed line measures nothing.
    if (s.failureBoxOpen || !m_ctx.MSComm1.PortOpen())
        return;
    // The next tick comes one full interval after this one.
    Timer4->stop();
    Timer4->start();
    LineConversation& line = m_dispatch.conversation();
    // One poll at a time: while the last one still waits for its reply, this tick polls nothing.
    if (!m_readPending) {
        const QChar address = s.currentAddress.isEmpty() ? QChar() : s.currentAddress.front();
        if (m_health)
            m_health->polled(address, m_ctx.clock.elapsedMs(), kReplyLimitMs);
        LineRequest request;
        request.frame = readFrame;
        request.address = address;
        request.answerMs = kAnswerMs;
        m_readPending = line.ask(request, this, [this](const LineOutcome& o) {
            m_readPending = false;
            onReadOutcome(o);
        }) != 0;
        m_shell.showSent(readFrame);
    }

    sendPendingSetPoint();
    // The recorder takes only a reading of the latest poll: after a missed one, the row waits for the
    // next reading received.
    if (s.recorderOn && s.recordDue && m_current) {
        m_autoLog.writeAutoLogLine(m_readingText + QStringLiteral("\t,") + m_totalText);
        s.recordDue = false;
    }
}

void SingleUnitMonitor::sendPendingSetPoint() {
    AppState& s = m_ctx.state;
    LineConversation& line = m_dispatch.conversation();
    DeviceRecord& r = device();
    if (r.SetPointPending && m_setPointRequest == 0) {
        const QString frame = protocol::setPointFrame(
            s.currentAddress, protocol::setPointValue(r.SetPointFraction, r.AnalogInterface));
        LineRequest request;
        request.frame = frame;
        request.address = s.currentAddress.isEmpty() ? QChar() : s.currentAddress.front();
        request.answerMs = kAnswerMs;
        request.replyChars = 4;
        const quint64 generation = m_setPointGeneration;
        auto id = std::make_shared<quint64>(0);
        *id = line.ask(request, this, [this, id, generation](const LineOutcome& o) {
            onSetPointOutcome(o, *id, generation);
        });
        if (*id != 0) {
            m_setPointRequest = *id;
            m_shell.showSent(frame);
            s.setPointSent = true;
        }
    }
}

void SingleUnitMonitor::raiseAlarm(bool high, double reading) {
    if (m_view) {
        m_view->showAlarm(high, numtext::toText(reading));
        m_view->flashAlarm(high, true);
    }
    emit alarmRaised(high, reading);
    Timer7->start();
    m_ctx.prompts.beep();
    DeviceRecord& r = device();
    if (r.AlarmAction != 0)
        shutDown(r);
    if (m_alarmLog.isOpen())
        m_alarmLog.writeAlarmLogLine(m_readingText + QStringLiteral("  ") +
                                     numtext::hhnnss(m_ctx.clock.now().time()) + u' ');
}

void SingleUnitMonitor::shutDown(DeviceRecord& r) {
    r.SetPointPending = true;
    r.SetPointFraction = 0.0;
    if (m_view)
        m_view->moveSetPoint(0);
    else
        onSetPointScroll(0);
    // The zero goes out at once, not a poll later.
    if (m_ctx.state.autoSingleActive && m_ctx.MSComm1.PortOpen())
        sendPendingSetPoint();
}

void SingleUnitMonitor::onTimer6() {
    AppState& s = m_ctx.state;
    const double reading = m_reading;
    DeviceRecord& r = device();
    if (!s.autoSingleActive || r.TotalizerEnabled != 1)
        return;
    // While a failure box holds the monitor, the line is gone or the last poll got no reading, nothing new
    // is measured, so nothing is totalled.
    if (s.failureBoxOpen || !m_ctx.MSComm1.PortOpen() || !m_current)
        return;
    r.TotalizerReading =
        rules::totalizerStep(r.TotalizerReading, reading, r.TotalizerStartFlow, s.totalizerTimeBase);
    showTotal(numtext::fixed(r.TotalizerReading));
    if (rules::totalizerStopDue(r.TotalizerReading, r.TotalizerStopTotal, m_totalizerStopHandled)) {
        m_ctx.prompts.beep();
        if (m_view)
            m_view->showTotalReached(true);
        if (r.TotalizerAction != 0)
            shutDown(r);
        m_totalizerStopHandled = true;
    }
}

void SingleUnitMonitor::onTimer7() {
    if (m_view) {
        m_view->flashAlarm(false, false);
        m_view->flashAlarm(true, false);
    }
    Timer7->stop();
}

void SingleUnitMonitor::onSetPointScroll(int position) {
    DeviceRecord& r = device();
    r.SetPointFraction = position / 1000.0;
    showSetPoint();
    r.SetPointPending = true;
    // A frame already on its way carries the old value: this change goes out after it.
    ++m_setPointGeneration;
}

void SingleUnitMonitor::cmdTReset_Click() {
    device().TotalizerReading = 0.0;
    if (m_view)
        m_view->showTotalReached(false);
    showTotal(QStringLiteral("0.00"));
    m_totalizerStopHandled = false;
}

void SingleUnitMonitor::cmdTcontr_Click() {
    DeviceRecord& r = device();
    if (r.TotalizerEnabled != 0) {
        r.TotalizerEnabled = 0;
        if (m_view)
            m_view->enableTotalStop(false, QString());
    } else {
        r.TotalizerEnabled = 1;
        if (m_view)
            m_view->enableTotalStop(true, numtext::fixed(r.TotalizerStopTotal));
    }
}

void SingleUnitMonitor::cmdAContr_Click() {
    DeviceRecord& r = device();
    if (r.AlarmEnabled != 0) {
        r.AlarmEnabled = 0;
        if (m_view) {
            m_view->showAlarm(true, QString());
            m_view->showAlarm(false, QString());
            m_view->enableAlarms(false);
        }
    } else {
        r.AlarmEnabled = 1;
        if (m_view)
            m_view->enableAlarms(true);
    }
    emit alarmSettingsShown(r.AlarmEnabled == 1, r.AlarmHighDeviation, r.AlarmLowDeviation);
}

void SingleUnitMonitor::switchPane() {
    AppState& s = m_ctx.state;
    DeviceRecord& r = device();
    applyEuLabel(s, r.EuIndex);
    if (m_view)
        m_view->showDevice(QString::number(s.currentUnit), r.Name, s.currentEuLabel);
    setEuFactor(s, s.currentUnit);
    // The last reply came from the previous device: it is neither this device's reading nor the
    // acknowledgement of this device's set point. Replies still on their way from it are dropped as they
    // come (up to the reply watchdog's two seconds).
    m_shell.showReceived(QString());
    // Nor is the reading shown until now: nothing of the new device is shown, totalled or logged before it
    // answers. A reply still on its way from the old device is handed to its own poll, which knows whose
    // it is.
    forgetReading();
    s.setPointSent = false;
    // A change of position runs the scroll handling for the new device and marks its set point pending.
    if (m_view)
        m_view->moveSetPoint(int(std::lround(r.SetPointFraction * 1000.0)));
    showSetPoint();
    showDevice();
}

void SingleUnitMonitor::showTotal(const QString& text) {
    m_totalText = text;
    if (m_view)
        m_view->showTotal(text);
}
