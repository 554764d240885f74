// Program runner: start, passes and steps with the tick arithmetic, Quit and loop, end of a run.
#include "ProgramRunner.h"

#include "AppContext.h"
#include "AutoLog.h"
#include "EngineeringUnits.h"
#include "LineConversation.h"
#include "LocalWait.h"
#include "MonitorRules.h"
#include "NamedTimer.h"
#include "NumberText.h"
#include "PortConnection.h"
#include "ProgramPane.h"
#include "Protocol.h"
#include "ReadingGap.h"
#include "ReceiveDispatch.h"
#include "Shell.h"

#include <QGroupBox>
#include <QWidget>

namespace {
// Toolbar buttons that would start another mode or touch the port while a program runs.
} // namespace

ProgramRunner::ProgramRunner(AppContext& context, Shell& shell, QGroupBox& fraProg, PortConnection& port,
                             ReceiveDispatch& dispatch, AutoLog& autoLog)
    : QObject(shell.owner()), Timer9(namedTimer(this, "Timer9", 50)), m_ctx(context), m_shell(shell),
      m_frame(fraProg), m_port(port), m_dispatch(dispatch), m_autoLog(autoLog) {
    m_pane = new ProgramPane(&m_frame);
    m_pane->chkLoop->hide();
    connect(Timer9, &QTimer::timeout, this, &ProgramRunner::onTimer9);
    connect(m_pane->Command1, &QPushButton::clicked, this, &ProgramRunner::Command1_Click);
    // Only the operator's clicks change loop mode; the run setting the box does not.
    connect(m_pane->chkLoop, &QCheckBox::clicked, this, &ProgramRunner::chkLoop_Click);
    waitForTick = [this](qint64 ms) { return defaultWait(ms); };
}

DeviceRecord& ProgramRunner::device() {
    return m_ctx.state.DeviceTable(m_ctx.state.currentUnit);
}

void ProgramRunner::onTimer9() {
    Timer9->stop();
    runProgram();
}

void ProgramRunner::Command1_Click() {
    m_ctx.state.programQuitRequested = true;
    m_ctx.state.programLoop = false;
    LocalWait::wake();
}

void ProgramRunner::chkLoop_Click() {
    m_ctx.state.programLoop = m_pane->chkLoop->isChecked();
}

void ProgramRunner::stopForShutdown() {
    if (m_ctx.state.programRunning)
        Command1_Click();
}

bool ProgramRunner::tickIsDue() const {
    // The clock counts whole milliseconds, cut off: only a count above 108 proves that 0.108 s have passed.
    const qint64 elapsed = m_ctx.clock.elapsedMs() - m_tickStartMs;
    return elapsed > ramp::kTickMs || elapsed < 0;
}

qint64 ProgramRunner::msUntilTick() const {
    const qint64 left = ramp::kTickMs + 1 - (m_ctx.clock.elapsedMs() - m_tickStartMs);
    return left < 0 ? 0 : left;
}

bool ProgramRunner::defaultWait(qint64 ms) {
    // Woken by Quit (and shutdown); otherwise the time-out at the tick ends the wait. Nothing runs between.
    const LocalWait::Result r =
        LocalWait::until([this] { return m_ctx.state.programQuitRequested || tickIsDue(); }, int(ms), 0);
    return r != LocalWait::Result::Cancelled;
}

void ProgramRunner::runProgram() {
    AppState& s = m_ctx.state;
    if (s.programRunning)
        return;
    if (!requireDevice(m_ctx))
        return;
    s.programRunning = true;
    // Nothing asked before this run is awaited by it.
    m_dispatch.conversation().withdrawAll(this);
    m_readPending = false;

    // The run holds off the other modes, the current device frame and the port indicator from the start.
    m_shell.setModeRunning(Shell::Mode::ProgramRun, true);
    s.programQuitRequested = false;
    setEuFactor(s, s.currentUnit);
    m_readFrame = protocol::readFrame(s.currentAddress);

    DeviceRecord& r = device();
    m_appliedPct = r.SetPointFraction * 100.0;
    m_frame.show();
    m_frame.raise();
    applyEuLabel(s, r.EuIndex);
    m_pane->lblEU1->setText(s.currentEuLabel);
    m_pane->chkLoop->setChecked(s.programLoop);
    m_pane->chkLoop->show();
    emit runStarted(shownDevice(s, s.currentUnit));

    if (!m_ctx.MSComm1.PortOpen() && !m_port.togglePort()) {
        restoreAfterFailedStart();
        return;
    }
    m_tickStartMs = m_ctx.clock.elapsedMs();
    m_tickDue = false;
    m_step = ramp::Step{};
    m_previousTargetPct = m_appliedPct;

    do {
        if (runPass() == Outcome::Cancelled)
            return; // the window is closing: touch nothing
    } while (s.programLoop);
    endRun();
}

void ProgramRunner::restoreAfterFailedStart() {
    emit runEnded();
    m_pane->chkLoop->hide();
    m_frame.hide();
    m_shell.setModeRunning(Shell::Mode::ProgramRun, false);
    m_ctx.state.programRunning = false;
}

ProgramRunner::Outcome ProgramRunner::runPass() {
    m_pane->ProgressBar1->setValue(1);
    QList<double> targets;
    QList<double> durations;
    for (int n = 0; n < kProgramSteps; ++n) {
        targets << numtext::toNumber(m_ctx.state.programSetPoints[n]);
        durations << numtext::toNumber(m_ctx.state.programTimes[n]);
    }
    emit passStarted(ramp::passProfile(m_appliedPct, targets, durations));
    for (int n = 1; n <= kProgramSteps; ++n)
        if (runStep(n) == Outcome::Cancelled)
            return Outcome::Cancelled;
    return Outcome::Finished;
}

ProgramRunner::Outcome ProgramRunner::runStep(int n) {
    AppState& s = m_ctx.state;
    m_pane->ProgressBar1->setValue(n);
    m_pane->lblStep->setText(QString::number(n));
    const double typedDuration = numtext::toNumber(s.programTimes[n - 1]);
    const double targetPct = numtext::toNumber(s.programSetPoints[n - 1]);
    m_pane->lblDur->setText(numtext::toText(typedDuration));
    m_pane->lblVtA->setText(numtext::toText(targetPct));

    // A negative time would ramp away from the target for ever: it counts as 0.
    const double d = ramp::effectiveDuration(typedDuration);
    m_step = ramp::Step::start(m_previousTargetPct, targetPct, m_appliedPct, d);
    if (d == 0.0)
        m_appliedPct = targetPct;

    bool stepDone = d == 0.0;
    while (!stepDone && !s.programQuitRequested) {
        if (m_tickDue) {
            tick();
            if (LocalWait::isCancelled())
                return Outcome::Cancelled; // a box raised by the tick outlived the window
        }
        double c = m_step.candidate(m_appliedPct);
        if (c != m_appliedPct)
            applyChange(c);
        if (m_step.done()) {
            m_ctx.prompts.beep();
            stepDone = true;
        }
        if (!stepDone && !s.programQuitRequested && !tickIsDue()) {
            if (!waitForTick(msUntilTick()) || LocalWait::isCancelled())
                return Outcome::Cancelled;
        }
        if (!m_tickDue)
            m_tickDue = tickIsDue();
        m_appliedPct = c;
    }

    if (d == 0.0)
        jumpTo(m_appliedPct);
    m_previousTargetPct = targetPct;
    return Outcome::Finished;
}

void ProgramRunner::tick() {
    m_tickStartMs = m_ctx.clock.elapsedMs();
    LineConversation& line = m_dispatch.conversation();
    // One poll at a time: while the last one still waits for its reply, this tick polls nothing.
    if (!m_readPending) {
        LineRequest request;
        request.frame = m_readFrame;
        request.address = m_ctx.state.currentAddress.isEmpty() ? QChar() : m_ctx.state.currentAddress.front();
        request.answerMs = kAnswerMs;
        m_readPending = line.ask(request, this, [this](const LineOutcome& o) { onReadOutcome(o); }) != 0;
        m_shell.showSent(m_readFrame);
    }
    m_step.tick();
    m_tickDue = false;
}

void ProgramRunner::onReadOutcome(const LineOutcome& outcome) {
    AppState& s = m_ctx.state;
    m_readPending = false;
    if (!s.programRunning)
        return;
    if (outcome.kind == LineOutcomeKind::Reply && protocol::isReading(outcome.text)) {
        DeviceRecord& r = device();
        r.ReadingFraction = protocol::readingFraction(outcome.text, r.AnalogInterface);
        const QString reading = numtext::toText(displayedReading(r));
        m_pane->lblRe->setText(reading);
        m_pane->lblRe->setToolTip(QString());
        emit readingShown(displayedReading(r), m_appliedPct);
        // The recorder takes the reading as it comes: only a reading received is recorded.
        if (s.recorderOn && s.recordDue) {
            m_autoLog.writeAutoLogLine(reading);
            s.recordDue = false;
        }
        return;
    }
    QString why;
    QString quality;
    switch (outcome.kind) {
    case LineOutcomeKind::Reply:
    case LineOutcomeKind::BadReply:
        why = readinggap::badReply(outcome.text);
        quality = readinggap::kBadReply;
        break;
    case LineOutcomeKind::NoReply:
        why = readinggap::noReply();
        quality = readinggap::kNoReply;
        break;
    case LineOutcomeKind::LineLost:
        why = readinggap::lineLost();
        quality = readinggap::kLineLost;
        break;
    }
    m_pane->lblRe->setText(readinggap::text());
    m_pane->lblRe->setToolTip(why);
    emit readingMissed(quality);
    if (!s.askOnNoReply)
        return;
    if (outcome.kind == LineOutcomeKind::BadReply)
        m_dispatch.askQuitOrIgnore(QString());
    else if (outcome.kind == LineOutcomeKind::NoReply)
        m_dispatch.reportNoConnection();
}

void ProgramRunner::applyChange(double& c) {
    DeviceRecord& r = device();
    r.SetPointPending = true;
    c = ramp::appliedValue(c);
    m_pane->lblTest->setText(numtext::fixed(c));
    r.SetPointFraction = c / 100.0;
    m_pane->ProgressBar2->setValue(ramp::setPointBarValue(c));
    sendSetPoint();
}

void ProgramRunner::askSetPoint(const QString& frame) {
    AppState& s = m_ctx.state;
    LineRequest request;
    request.frame = frame;
    request.address = s.currentAddress.isEmpty() ? QChar() : s.currentAddress.front();
    request.answerMs = kAnswerMs;
    request.replyChars = 4;
    // Every change goes out in turn; behind a device that does not answer, no more than a few wait, the
    // newest in place of the last one waiting.
    request.replaceKey = QStringLiteral("setpoint");
    request.keepQueued = kSetPointsQueued;
    (void)m_dispatch.conversation().ask(request, this, [this](const LineOutcome& o) {
        AppState& st = m_ctx.state;
        if (o.kind == LineOutcomeKind::Reply && protocol::isAcknowledgement(o.text))
            st.setPointSent = false;
        else if (o.kind == LineOutcomeKind::BadReply && st.programRunning && st.askOnNoReply)
            m_dispatch.askQuitOrIgnore(QString());
    });
    m_shell.showSent(frame);
    s.setPointSent = true;
}

void ProgramRunner::sendSetPoint() {
    AppState& s = m_ctx.state;
    DeviceRecord& r = device();
    askSetPoint(protocol::setPointFrame(s.currentAddress,
                                        protocol::setPointValue(r.SetPointFraction, r.AnalogInterface)));
}

void ProgramRunner::jumpTo(double pct) {
    AppState& s = m_ctx.state;
    if (pct < 0.0)
        pct = 0.0;
    m_appliedPct = pct;
    m_pane->lblTest->setText(numtext::toText(pct));
    m_pane->ProgressBar2->setValue(ramp::setPointBarValue(pct));
    DeviceRecord& r = device();
    r.SetPointFraction = pct / 100.0;
    r.SetPointPending = true;
    // 4 to 20 mA devices take a step of duration 0 in whole microamperes.
    const QString value = r.AnalogInterface == 0 ? protocol::setPointValue(r.SetPointFraction, 0)
                                                 : protocol::setPointMicroamps(r.SetPointFraction);
    askSetPoint(protocol::setPointFrame(s.currentAddress, value));
}

void ProgramRunner::endRun() {
    AppState& s = m_ctx.state;
    emit runEnded();
    m_pane->chkLoop->hide();
    m_frame.hide();

    // Late replies arrive and are shown before the port closes. The commands stay off until then, so
    // nothing can start on a port that is about to close.
    if (LocalWait::sleepMs(500) == LocalWait::Result::Cancelled)
        return;
    // A port the line-error box already closed stays closed.
    if (m_ctx.MSComm1.PortOpen())
        (void)m_port.togglePort();
    s.programRunning = false;
    m_shell.setModeRunning(Shell::Mode::ProgramRun, false);
}
