// Step arithmetic of the program runner.
#include "ProgramRamp.h"

#include <algorithm>
#include <cmath>

namespace ramp {

double effectiveDuration(double seconds) {
    return seconds < 0.0 ? 0.0 : seconds;
}

// The direction compares the previous target with the new one, but the increment covers the
// distance from the applied value: previous 20, target 50, applied 20 and 1.08 s give about ten
// ticks of 3 each.
Step Step::start(double previousTargetPct, double targetPct, double appliedPct, double durationSec) {
    Step s;
    s.targetPct = targetPct;
    s.remainingSec = durationSec;
    // Not rounded: a ramp of 1 s takes ten ticks of 0.108 s, the last one short.
    const double ticks = durationSec == 0.0 ? 1.0 : durationSec / kTickSec;
    if (previousTargetPct < targetPct) {
        s.direction = Direction::Up;
        s.increment = (targetPct - appliedPct) / ticks;
    } else if (previousTargetPct > targetPct) {
        s.direction = Direction::Down;
        s.increment = (appliedPct - targetPct) / ticks;
    } else {
        s.direction = Direction::Hold;
        s.increment = 0.0;
    }
    // With duration 0 the ramp starts at the target, so done() holds before the first tick.
    s.rampPct = durationSec == 0.0 ? targetPct : appliedPct;
    return s;
}

// Clamping to the target makes done() true on the tick that reaches it; a Hold step only counts
// its time down.
void Step::tick() {
    if (direction == Direction::Up)
        rampPct = std::min(rampPct + increment, targetPct);
    else if (direction == Direction::Down)
        rampPct = std::max(rampPct - increment, targetPct);
    remainingSec -= kTickSec;
}

// Small moves are held back: with 20 applied, a ramp at 20.05 still returns 20, and a ramp at
// 20.15 returns 20.15.
double Step::candidate(double appliedPct) const {
    if (direction == Direction::Up && rampPct - appliedPct >= kMinChangePct)
        return rampPct;
    if (direction == Direction::Down && appliedPct - rampPct >= kMinChangePct)
        return rampPct;
    return appliedPct;
}

bool Step::done() const {
    switch (direction) {
    case Direction::Up:
        return rampPct >= targetPct;
    case Direction::Down:
        return rampPct <= targetPct;
    case Direction::Hold:
        return remainingSec <= 0.0;
    }
    return true;
}

double appliedValue(double candidatePct) {
    return candidatePct < kMinChangePct ? 0.0 : candidatePct;
}

// The negated test also sends NaN to 0; lround takes halves away from zero, so 49.5 shows as 50.
int setPointBarValue(double pct) {
    if (!(pct > 0.0))
        return 0;
    if (pct >= 100.0)
        return 100;
    return int(std::lround(pct));
}

// A missing duration reads as 0 through value(): start 0, targets 50 and 50, times 10 and 5 give
// (0,0), (10,50), (15,50).
QList<QPointF> passProfile(double startPct, const QList<double>& targetsPct,
                           const QList<double>& durationsSec) {
    QList<QPointF> corners{{0.0, startPct}};
    double t = 0.0;
    for (qsizetype i = 0; i < targetsPct.size(); ++i) {
        t += effectiveDuration(durationsSec.value(i));
        corners.append({t, targetsPct[i]});
    }
    return corners;
}

} // namespace ramp
