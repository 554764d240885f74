// Multi-unit monitor: start and stop, the page and its panes, the polling tick with its reply wait, the
// reply handling, paging, set point entry and the record line of a pass.
#include "MultiUnitMonitor.h"

#include "AppContext.h"
#include "AutoLog.h"
#include "BusHealth.h"
#include "EngineeringUnits.h"
#include "IntervalTables.h"
#include "LocalWait.h"
#include "NamedTimer.h"
#include "NumberText.h"
#include "PortConnection.h"
#include "Protocol.h"
#include "ReadingGap.h"
#include "ReceiveDispatch.h"
#include "Shell.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kReplyWaitMs = 500;
// Polling as fast as the line allows, the panes show the latest values at most this often (20 a second).
constexpr int kPaneRefreshMs = 50;

// An interval text from the tables as milliseconds; the stored index's row when the text holds none.
int intervalMs(const QString& text, int fallbackMs) {
    const double ms = numtext::toNumber(text);
    return ms >= 1.0 ? int(ms) : fallbackMs;
}
} // namespace

MultiUnitMonitor::MultiUnitMonitor(AppContext& context, Shell& shell, MultiUnitView* view,
                                   PortConnection& port, ReceiveDispatch& dispatch, AutoLog& autoLog)
    : QObject(shell.owner()), TimerM(namedTimer(this, "TimerM", 108)), m_ctx(context), m_shell(shell),
      m_view(view), m_port(port), m_dispatch(dispatch), m_autoLog(autoLog) {
    m_shell.setCommandChecked(QStringLiteral("mnuAutoM"), false);
    m_shell.registerCommand(QStringLiteral("mnuAutoM"), [this] { toggle(); });
    m_shell.registerCommand(QStringLiteral("mnuVM4"), [this] { chooseView(4); });
    m_shell.registerCommand(QStringLiteral("mnuVM8"), [this] { chooseView(8); });
    connect(TimerM, &QTimer::timeout, this, &MultiUnitMonitor::onTimerM);
    m_paneRefresh->setSingleShot(true);
    m_paneRefresh->setInterval(kPaneRefreshMs);
    connect(m_paneRefresh, &QTimer::timeout, this, &MultiUnitMonitor::refreshPanes);
}

void MultiUnitMonitor::offerViews() {
    m_shell.setCommandEnabled(QStringLiteral("mnuVM4"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuVM8"), true);
    if (!m_viewMarked) {
        m_viewMarked = true;
        m_ctx.state.paneCount = 4;
    }
    showViewMarks();
}

void MultiUnitMonitor::showViewMarks() {
    const int count = m_ctx.state.paneCount;
    m_shell.setCommandChecked(QStringLiteral("mnuVM4"), m_viewMarked && count == 4);
    m_shell.setCommandChecked(QStringLiteral("mnuVM8"), m_viewMarked && count == 8);
}

void MultiUnitMonitor::chooseView(int count) {
    // The mark moves to the view chosen; choosing the marked view keeps it (the menu flips a checkable item
    // before its command runs, so the marks are shown again either way).
    if (m_viewMarked)
        m_ctx.state.paneCount = count;
    showViewMarks();
}

void MultiUnitMonitor::toggle() {
    AppState& s = m_ctx.state;
    if (m_stopping)
        return; // a stop is closing the port; starting again now would lose the port under the monitor
    if (!s.autoMultiActive) {
        // The monitor exists only on RS-485, and only one mode runs at a time.
        if (s.rs232Selected || s.autoSingleActive || s.programRunning || s.calibrationActive ||
            s.programmingActive)
            return;
        // Without a table the poll would address a unit that does not exist.
        if (!requireDevice(m_ctx))
            return;
    }
    multiSamplingIntervalText(s.timeMsIndex + 1, s.multiSamplingMsText);
    // As fast as the line allows: each tick starts the next one when its poll has its outcome.
    TimerM->setSingleShot(s.pollAsFast);
    TimerM->setInterval(s.pollAsFast ? 0
                                     : intervalMs(s.multiSamplingMsText, samplingIntervalMs(s.timeMsIndex)));
    s.autoMultiActive = !s.autoMultiActive;
    const bool running = s.autoMultiActive;
    m_shell.setCommandChecked(QStringLiteral("mnuAutoM"), running);
    // The port opens under a start; a stop lets late replies come, then closes it. A start whose port
    // did not open stays "running" without polling; the command again stops it.
    if (!m_port.portForMonitor(running, m_stopping))
        return;
    applyMode(running);
    // A tick waiting for its reply sees the stop at once.
    LocalWait::wake();
}

void MultiUnitMonitor::resumeAfterLineLoss() {
    AppState& s = m_ctx.state;
    if (!s.autoMultiActive)
        return;
    m_dispatch.conversation().withdrawAll(this);
    m_outcome.reset();
    pollUnit = firstPolledUnit();
    pollPane = paneOf(pollUnit);
    multiReadFrame = protocol::readFrame(s.DeviceTable(pollUnit).Address);
    multiRecordLine.clear();
    recordLineComplete = false;
    s.recordDue = false;
    m_autoLog.startRecordingInterval(
        intervalMs(s.recordingIntervalMsText, recordingIntervalMs(s.timeMrIndex)));
}

void MultiUnitMonitor::clearReadings() {
    m_paneShown.clear();
    for (int i = 0; i < paneSlots(); ++i)
        m_view->clearReading(i);
}

void MultiUnitMonitor::stopNow() {
    AppState& s = m_ctx.state;
    if (!s.autoMultiActive)
        return;
    s.autoMultiActive = false;
    m_shell.setCommandChecked(QStringLiteral("mnuAutoM"), false);
    applyMode(false);
    TimerM->stop();
    LocalWait::wake();
}

void MultiUnitMonitor::applyMode(bool running) {
    AppState& s = m_ctx.state;
    // While it runs, the monitor holds off the commands of the other modes and those that would change the
    // line under it.
    m_shell.setModeRunning(Shell::Mode::MultiUnit, running);

    if (m_view)
        m_view->showRunning(running, m_viewMarked);

    resetPage();

    recordingIntervalText(s.timeMrIndex + 1, s.recordingIntervalMsText);
    m_autoLog.setRecordingInterval(intervalMs(s.recordingIntervalMsText, recordingIntervalMs(s.timeMrIndex)));
    // Also when stopping: the next tick finds the monitor stopped and ends the timer.
    TimerM->start();
    // A stop shows the last readings that waited for the screen; a start has none.
    m_paneRefresh->stop();
    if (running)
        m_paneShown.clear();
    else
        refreshPanes();
    if (running) {
        QList<ShownDevice> devices;
        for (int unit = 1; unit <= s.unitCount; ++unit)
            devices << shownDevice(s, unit);
        emit devicesShown(devices);
        writeUnitsLine();
    } else {
        if (m_health)
            m_health->forgetOutstanding();
        emit stopped();
    }
}

void MultiUnitMonitor::writeUnitsLine() {
    const AppState& s = m_ctx.state;
    // Polling every device, a record line holds every unit in table order: the log names them.
    if (!s.pollAllUnits || !m_autoLog.isOpen())
        return;
    QString units = QStringLiteral("Units:");
    for (int unit = 1; unit <= s.unitCount; ++unit)
        units += u' ' + s.DeviceTable(unit).Number;
    m_autoLog.writeHeaderLine(units);
}

void MultiUnitMonitor::resetPage() {
    AppState& s = m_ctx.state;
    pageOffset = 0;
    pageFirstUnit = 1;
    pageLastUnit = std::min(s.paneCount, s.unitCount);
    for (int i = 0; i < paneSlots(); ++i) {
        if (i < s.paneCount && i + 1 <= s.unitCount)
            fillPane(i, i + 1); // reading, set point and scroll bar keep what they show
        else
            m_view->hidePane(i); // no stale unit from an earlier, longer table
    }
    // Nothing from an earlier run is awaited or asked for any more.
    m_dispatch.conversation().withdrawAll(this);
    m_outcome.reset();
    pageUpRequested = false;
    pageDownRequested = false;
    pollUnit = 1;
    pollPane = 1;
    if (m_view) {
        m_view->enablePageUp(s.paneCount < s.unitCount);
        m_view->enablePageDown(false);
    }
    multiReadFrame = protocol::readFrame(s.DeviceTable(1).Address);
}

void MultiUnitMonitor::fillPane(int index, int unit) {
    AppState& s = m_ctx.state;
    const DeviceRecord& r = s.DeviceTable(unit);
    applyEuLabel(s, r.EuIndex);
    if (m_view)
        m_view->fillPane(index, r.Number, r.Name, s.currentEuLabel);
    // The unit's factor is known before its first reply, so a set point entered at once shows right.
    setEuFactor(s, unit);
}

void MultiUnitMonitor::showPage() {
    AppState& s = m_ctx.state;
    m_paneShown.clear(); // what waited for the old page's panes
    for (int i = 0; i < s.paneCount && i < paneSlots(); ++i)
        m_view->hidePane(i);
    for (int i = 1; i <= pageLastUnit - pageOffset && i <= paneSlots(); ++i) {
        fillPane(i - 1, pageFirstUnit + i - 1);
        m_view->clearReading(i - 1);
    }
}

void MultiUnitMonitor::showNextPage() {
    AppState& s = m_ctx.state;
    if (pageFirstUnit + s.paneCount > s.unitCount)
        return; // there is no page after the last
    pageOffset += s.paneCount;
    pageFirstUnit += s.paneCount;
    pageLastUnit = std::min(pageLastUnit + s.paneCount, s.unitCount);
    showPage();
    if (pageFirstUnit > 1 && m_view)
        m_view->enablePageDown(true);
    if (pageLastUnit >= s.unitCount && m_view)
        m_view->enablePageUp(false);
}

void MultiUnitMonitor::showPreviousPage() {
    AppState& s = m_ctx.state;
    if (pageOffset < s.paneCount)
        return; // there is no page before the first
    pageOffset -= s.paneCount;
    pageLastUnit = pageFirstUnit - 1;
    pageFirstUnit -= s.paneCount;
    showPage();
    if (pageLastUnit < s.unitCount && m_view)
        m_view->enablePageUp(true);
    if (pageFirstUnit <= 1 && m_view)
        m_view->enablePageDown(false);
}

void MultiUnitMonitor::onSetPointScroll(int pane, int position) {
    AppState& s = m_ctx.state;
    const int unit = pane + pageOffset + 1;
    if (unit > s.unitCount)
        return; // a pane without a unit is never shown
    DeviceRecord& r = s.DeviceTable(unit);
    r.SetPointFraction = position / 1000.0;
    if (m_view)
        m_view->showSetPoint(pane, numtext::toText(displayedSetPoint(r)));
    r.SetPointPending = true;
}

int MultiUnitMonitor::firstPolledUnit() const {
    return m_ctx.state.pollAllUnits ? 1 : pageFirstUnit;
}

int MultiUnitMonitor::lastPolledUnit() const {
    return m_ctx.state.pollAllUnits ? m_ctx.state.unitCount : pageLastUnit;
}

int MultiUnitMonitor::paneOf(int unit) const {
    return unit >= pageFirstUnit && unit <= pageLastUnit ? unit - pageOffset : 0;
}

void MultiUnitMonitor::onTimerM() {
    AppState& s = m_ctx.state;
    if (m_tickRunning)
        return;
    poll();
    // As fast as the line allows: the next poll goes out as soon as this one is done; while the line is
    // away or a failure box stands, the monitor looks again every 50 ms (nothing to poll, nothing spun).
    if (s.pollAsFast && s.autoMultiActive && TimerM->isSingleShot() && !TimerM->isActive() && !m_tickRunning)
        TimerM->start(s.failureBoxOpen || !m_ctx.MSComm1.PortOpen() ? 50 : 0);
}

void MultiUnitMonitor::poll() {
    AppState& s = m_ctx.state;
    const int first = firstPolledUnit();
    const int last = lastPolledUnit();
    if (!s.autoMultiActive) {
        TimerM->stop();
        return;
    }
    // A failure box (a line error) holds the monitor until it is answered.
    if (s.failureBoxOpen || !m_ctx.MSComm1.PortOpen())
        return;
    m_tickRunning = true;

    if (pollUnit < first || pollUnit > last)
        pollUnit = first; // the table or the page changed under the pass
    DeviceRecord& u = s.DeviceTable(pollUnit);
    const int unit = pollUnit;
    // The unit's pane on the page shown; 0 for a unit polled off the page.
    const int pane = paneOf(unit);
    pollPane = pane;
    LineConversation& line = m_dispatch.conversation();
    LineRequest request;
    request.address = polledAddress();
    request.answerMs = kReplyWaitMs;
    if (u.SetPointPending) {
        // The set point takes the unit's slot; its #OK is its own request's, never a reading.
        const QString value = u.AnalogInterface == 0 || u.AnalogInterface == 1
                                  ? protocol::setPointValue(u.SetPointFraction, u.AnalogInterface)
                                  : QString();
        request.frame = protocol::setPointFrame(u.Address, value);
        request.replyChars = 4;
        (void)line.ask(request, this, [](const LineOutcome&) {});
        showSent(request.frame);
        u.SetPointPending = false;
    } else {
        m_outcome.reset();
        request.frame = multiReadFrame;
        if (m_health)
            m_health->polled(request.address, m_ctx.clock.elapsedMs(),
                             kReplyWaitMs + line.timeoutMs(request));
        const bool asked = line.ask(request, this, [this](const LineOutcome& o) {
            m_outcome = o;
            LocalWait::wake();
        });
        showSent(multiReadFrame);
        if (asked && !waitForReply())
            return; // the program is closing
        // A line lost, or the monitor stopped, during the wait: the tick ends here, nothing of the broken
        // pass is recorded and the pass does not move on.
        if (!s.autoMultiActive || !m_ctx.MSComm1.PortOpen()) {
            m_tickRunning = false;
            return;
        }
        if (m_outcome) {
            const LineOutcome o = *m_outcome;
            m_outcome.reset();
            const qint64 now = m_ctx.clock.elapsedMs();
            if (o.kind == LineOutcomeKind::Reply && protocol::isReading(o.text)) {
                if (m_health)
                    m_health->answered(o.address, now, true);
                handleMultiReply(o.text, unit, pane);
            } else if (o.kind == LineOutcomeKind::NoReply) {
                if (m_health)
                    m_health->timedOut(o.address);
                showGap(unit, pane, readinggap::kNoReply, readinggap::noReply());
                if (!askAfterNoReply())
                    return; // the program is closing
                if (!s.autoMultiActive) {
                    m_tickRunning = false;
                    return;
                }
            } else if (o.kind == LineOutcomeKind::LineLost) {
                if (m_health)
                    m_health->withdrawn(o.address);
                showGap(unit, pane, readinggap::kLineLost, readinggap::lineLost());
            } else {
                if (m_health)
                    m_health->answered(o.address, now, false);
                showGap(unit, pane, readinggap::kBadReply, readinggap::badReply(o.text));
            }
        }
    }

    ++pollUnit;
    if (pollUnit > last) {
        // A pass over the page has ended.
        if (s.recorderOn) {
            if (s.recordDue) {
                m_autoLog.writeAutoLogLine(multiRecordLine);
                multiRecordLine.clear();
                s.recordDue = false;
                recordLineComplete = false;
            } else {
                recordLineComplete = true;
            }
        }
        pollUnit = first;
    }
    if (pageUpRequested || pageDownRequested) {
        if (pageUpRequested) {
            showNextPage();
            pageUpRequested = false;
        }
        if (pageDownRequested) {
            showPreviousPage();
            pageDownRequested = false;
        }
        // Page polling starts over on the new page; polling every device goes on where it was.
        if (!s.pollAllUnits)
            pollUnit = pageFirstUnit;
    }
    pollPane = paneOf(pollUnit);
    multiReadFrame = protocol::readFrame(s.DeviceTable(pollUnit).Address);
    m_tickRunning = false;
}

bool MultiUnitMonitor::waitForReply() {
    AppState& s = m_ctx.state;
    // Woken when the poll's outcome comes (the conversation ends it at its time-out at the latest); no
    // polling while it waits. A line that went away or a stop ends the wait at once.
    const auto done = [&s, this] {
        return m_outcome.has_value() || !s.autoMultiActive || !m_ctx.MSComm1.PortOpen();
    };
    // The conversation always ends the request; the wait's own limit only guards against a request that
    // waits behind another one.
    const LocalWait::Result r = LocalWait::until(done, 60000, 0);
    return r != LocalWait::Result::Cancelled;
}

bool MultiUnitMonitor::askAfterNoReply() {
    AppState& s = m_ctx.state;
    // On an unattended line the dead device is marked in its pane and in bus health, and the others are
    // polled on; another failure box that stands holds the monitor and this tick asks nothing.
    if (!s.askOnNoReply || s.failureBoxOpen)
        return true;
    m_ctx.prompts.beep();
    const int answer = m_port.failureBox(QStringLiteral("Click Cancel to quit, OK to ignore."), QString(),
                                         OperatorPrompts::Icon::None,
                                         OperatorPrompts::Ok | OperatorPrompts::Cancel, OperatorPrompts::Ok);
    if (LocalWait::isCancelled())
        return false;
    if (answer == OperatorPrompts::Cancel && s.autoMultiActive) {
        toggle();
        if (LocalWait::isCancelled())
            return false;
    }
    return true;
}

void MultiUnitMonitor::showGap(int unit, int pane, const QString& quality, const QString& why) {
    AppState& s = m_ctx.state;
    showInPane(pane, readinggap::text(), why);
    emit readingMissed(unit, quality);
    // The record line keeps one field per unit: a unit without a reading in this pass gets "-".
    if (s.recorderOn && !recordLineComplete)
        multiRecordLine += QStringLiteral("-  ");
}

void MultiUnitMonitor::handleMultiReply(const QString& reply, int unit, int pane) {
    AppState& s = m_ctx.state;
    setEuFactor(s, unit);
    DeviceRecord& r = s.DeviceTable(unit);
    if (r.AnalogInterface != 0 && r.AnalogInterface != 1)
        return;
    // The first character is skipped whatever it is.
    r.ReadingFraction = protocol::readingFraction(reply, r.AnalogInterface);
    const double reading = displayedReading(r);
    // A unit polled off the page has no pane: its reading is recorded and published all the same.
    showInPane(pane, numtext::toText(reading), QString());
    emit readingShown(unit, reading, displayedSetPoint(r));
    // The record line takes the value shown (its shortest text read back as a number).
    if (s.recorderOn && !recordLineComplete)
        multiRecordLine += numtext::fixed(numtext::toNumber(numtext::toText(reading))) + QStringLiteral("  ");
}

void MultiUnitMonitor::showInPane(int pane, const QString& text, const QString& toolTip) {
    if (pane < 1 || pane > paneSlots())
        return;
    // Polling as fast as the line allows, the panes follow at screen rate with the latest values: the
    // window is never what holds the line back.
    if (m_ctx.state.pollAsFast) {
        m_paneShown[pane] = {text, toolTip};
        if (!m_paneRefresh->isActive())
            m_paneRefresh->start();
        return;
    }
    m_view->showReading(pane - 1, text, toolTip);
}

void MultiUnitMonitor::showSent(const QString& frame) {
    // Polling as fast as the line allows, the "Transmitted" field shows the latest frame at screen rate.
    if (m_ctx.state.pollAsFast && m_ctx.state.autoMultiActive) {
        m_sentShown = frame;
        if (!m_paneRefresh->isActive())
            m_paneRefresh->start();
        return;
    }
    m_shell.showSent(frame);
}

void MultiUnitMonitor::refreshPanes() {
    if (!m_sentShown.isEmpty()) {
        m_shell.showSent(m_sentShown);
        m_sentShown.clear();
    }
    for (auto it = m_paneShown.constBegin(); it != m_paneShown.constEnd(); ++it)
        if (it.key() >= 1 && it.key() <= paneSlots())
            m_view->showReading(it.key() - 1, it->first, it->second);
    m_paneShown.clear();
}

QChar MultiUnitMonitor::polledAddress() const {
    const QString& address = m_ctx.state.DeviceTable(pollUnit).Address;
    return address.isEmpty() ? QChar() : address.front();
}
