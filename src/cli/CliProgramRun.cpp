// The program run of the command line: the runner's step rules on the conversation.
#include "CliProgramRun.h"

#include "CliCommands.h"
#include "EngineeringUnits.h"
#include "LocalWait.h"
#include "NumberText.h"
#include "Protocol.h"

#include <QFile>

namespace cli {

namespace {
// Given to every read and set point request as its answerMs.
constexpr int kAnswerMs = 500;
// Passed with the "setpoint" replaceKey as keepQueued, so the conversation holds at most this many
// set point requests behind a silent device.
constexpr int kSetPointsQueued = 16;
// How long the run waits at its end for the set points still on their way.
constexpr int kDrainMs = 15000;
} // namespace

// The columns are copied, so the run keeps its own program. The device's address is its first
// character; main's precheck has already refused an address whose unit is 0.
ProgramRun::ProgramRun(Context& context, Line& line, int unit, const progfile::Column& setPoints,
                       const progfile::Column& times)
    : m_ctx(context), m_line(line), m_unit(unit), m_setPoints(setPoints), m_times(times) {
    m_address = device().Address.front();
}

// Looked up on every call, so every change lands in the shared state that readingLine and
// displayedSetPoint read.
DeviceRecord& ProgramRun::device() {
    return m_ctx.state.DeviceTable(m_unit);
}

bool ProgramRun::quitting() const {
    return m_line.interrupted() || m_lost;
}

// A negative difference also counts as due, so a wait never outlasts a clock that went back. For
// example, with a tick begun at 1000 ms, 1108 is not yet due and 1109 is.
bool ProgramRun::tickIsDue() const {
    // Whole milliseconds, cut off: only a count above 108 proves that 0.108 s have passed.
    const qint64 elapsed = m_line.clock().elapsedMs() - m_tickStartMs;
    return elapsed > ramp::kTickMs || elapsed < 0;
}

// One millisecond more than the tick, to match tickIsDue's strict test. For example, 40 ms into a
// tick of 108 ms this gives 69, and never less than 0.
qint64 ProgramRun::msUntilTick() const {
    const qint64 left = ramp::kTickMs + 1 - (m_line.clock().elapsedMs() - m_tickStartMs);
    return left < 0 ? 0 : left;
}

// The first step ramps from the set point the device record already holds, because applied and
// previous target both start at its fraction times 100. Every step is entered even while quitting;
// runStep's loop is what is cut short.
int ProgramRun::run() {
    AppState& s = m_ctx.state;
    setEuFactor(s, m_unit);
    applyEuLabel(s, device().EuIndex);
    m_appliedPct = device().SetPointFraction * 100.0;
    m_previousTargetPct = m_appliedPct;
    m_tickStartMs = m_line.clock().elapsedMs();
    for (int n = 1; n <= progfile::kSteps; ++n)
        runStep(n);
    // The set points still on their way are answered (or time out) before the port closes.
    LocalWait::until([this] { return !m_line.conversation().busy() || m_lost; }, kDrainMs, 0);
    // A lost line outranks the recorded failure and gives kPortFailed. Otherwise the code is that
    // of the first set point without its acknowledgement, or kDone.
    err(m_line.interrupted() ? QStringLiteral("program stopped") : QStringLiteral("program ended"));
    if (m_lost) {
        err(m_line.lostReason().isEmpty() ? QStringLiteral("the line was lost") : m_line.lostReason());
        return kPortFailed;
    }
    return m_failure;
}

// Both values are read from the typed text of step n's entry. The ramp starts from the last step's
// target and from what was actually applied, so a cut-short step still joins on smoothly.
void ProgramRun::runStep(int n) {
    const double typedDuration = numtext::toNumber(m_times[n - 1]);
    const double targetPct = numtext::toNumber(m_setPoints[n - 1]);
    const double d = ramp::effectiveDuration(typedDuration);
    err(QStringLiteral("step %1/%2: %3 %F.S. over %4 s")
            .arg(n)
            .arg(progfile::kSteps)
            .arg(numtext::toText(targetPct), numtext::toText(d)));
    m_step = ramp::Step::start(m_previousTargetPct, targetPct, m_appliedPct, d);
    if (d == 0.0)
        m_appliedPct = targetPct;

    bool stepDone = d == 0.0;
    // Each pass polls and advances the ramp if a tick is due, then sends a set point when the
    // candidate differs from what was applied. It then sleeps until the next tick and latches
    // whether one is now due.
    while (!stepDone && !quitting()) {
        if (m_tickDue)
            tick();
        double c = m_step.candidate(m_appliedPct);
        // applyChange rounds c in place, so the value stored at the end of the pass is the value
        // that was sent.
        if (c != m_appliedPct)
            applyChange(c);
        if (m_step.done()) {
            err(QStringLiteral("step %1/%2 done at %3 %F.S.")
                    .arg(n)
                    .arg(progfile::kSteps)
                    .arg(numtext::fixed(c)));
            stepDone = true;
        }
        if (!stepDone && !quitting() && !tickIsDue())
            m_line.waitUntil([this] { return tickIsDue() || m_lost; }, int(msUntilTick()));
        if (!m_tickDue)
            m_tickDue = tickIsDue();
        m_appliedPct = c;
    }
    // A step of time 0 never enters the loop: its target is sent once here, unless the line is
    // lost.
    if (d == 0.0 && !m_lost)
        jumpTo(m_appliedPct);
    m_previousTargetPct = targetPct;
}

// The tick period restarts when the tick begins, not when its poll is answered.
void ProgramRun::tick() {
    m_tickStartMs = m_line.clock().elapsedMs();
    // One poll at a time: while the last one still waits for its reply, this tick polls nothing.
    if (!m_readPending) {
        LineRequest request;
        request.frame = protocol::readFrame(QString(m_address));
        request.address = m_address;
        request.answerMs = kAnswerMs;
        // A request id of 0 means the request was refused, and that is treated as a lost line. The
        // reply callback prints the reading and wakes any wait on a lost line.
        m_readPending = m_line.conversation().ask(request, &m_line, [this](const LineOutcome& o) {
            m_readPending = false;
            out(readingLine(m_ctx, m_address, o, displayedSetPoint(device())));
            if (o.kind == LineOutcomeKind::LineLost) {
                m_lost = true;
                LocalWait::wake();
            }
        }) != 0;
        if (!m_readPending)
            m_lost = true;
    }
    m_step.tick();
    m_tickDue = false;
}

// The record is marked pending before the frame goes out; askSetPoint's callback clears the mark
// only on an acknowledgement.
void ProgramRun::applyChange(double& c) {
    DeviceRecord& r = device();
    r.SetPointPending = true;
    c = ramp::appliedValue(c);
    r.SetPointFraction = c / 100.0;
    askSetPoint(protocol::setPointFrame(QString(m_address),
                                        protocol::setPointValue(r.SetPointFraction, r.AnalogInterface)));
}

// A negative target is sent as 0.
void ProgramRun::jumpTo(double pct) {
    if (pct < 0.0)
        pct = 0.0;
    m_appliedPct = pct;
    DeviceRecord& r = device();
    r.SetPointFraction = pct / 100.0;
    r.SetPointPending = true;
    // 4 to 20 mA devices take a step of time 0 in whole microamperes.
    const QString value = r.AnalogInterface == 0 ? protocol::setPointValue(r.SetPointFraction, 0)
                                                 : protocol::setPointMicroamps(r.SetPointFraction);
    askSetPoint(protocol::setPointFrame(QString(m_address), value));
}

void ProgramRun::askSetPoint(const QString& frame) {
    LineRequest request;
    request.frame = frame;
    request.address = m_address;
    request.answerMs = kAnswerMs;
    request.replyChars = 4;
    // Behind a device that does not answer, no more than a few wait, the newest in place of the last one.
    request.replaceKey = QStringLiteral("setpoint");
    request.keepQueued = kSetPointsQueued;
    // Only the first failure sets the exit code; later ones are only printed, each with the first
    // line of the reply. Every outcome wakes the waits, so loops and the final drain recheck their
    // conditions at once.
    const quint64 id = m_line.conversation().ask(request, &m_line, [this, frame](const LineOutcome& o) {
        if (o.kind == LineOutcomeKind::Reply && protocol::isAcknowledgement(o.text)) {
            device().SetPointPending = false;
        } else if (o.kind == LineOutcomeKind::LineLost) {
            m_lost = true;
        } else {
            err(QStringLiteral("%1: %2").arg(
                frame, o.kind == LineOutcomeKind::NoReply
                           ? QStringLiteral("no reply")
                           : QStringLiteral("bad reply \"%1\"").arg(o.text.section(u'\r', 0, 0))));
            if (m_failure == kDone)
                m_failure = o.kind == LineOutcomeKind::NoReply ? kNoReply : kBadReply;
        }
        LocalWait::wake();
    });
    if (id == 0)
        m_lost = true;
}

// The return value of progfile::read is not looked at; the run uses whatever the columns hold. The
// unit comes from the first character of --address.
int runProgram(Context& context, const Options& options, Line& line) {
    QFile f(options.arguments[0]);
    if (!f.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(options.arguments[0], f.errorString()));
        return kFailed;
    }
    progfile::Column setPoints;
    progfile::Column times;
    (void)progfile::read(f.readAll(), setPoints, times);
    ProgramRun run(context, line, unitOf(context.state, options.address[0]), setPoints, times);
    return run.run();
}

} // namespace cli
