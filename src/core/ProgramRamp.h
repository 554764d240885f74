// The set point program's step arithmetic: ticks, ramp direction and increment, the 0.1 %F.S. rule and the
// end of a step. Pure, no widgets; the runner owns the clock, the line and the window.
#pragma once

#include <QList>
#include <QPointF>

namespace ramp {

// One tick of the runner, in seconds and in milliseconds.
constexpr double kTickSec = 0.108;
constexpr int kTickMs = 108;
// A set point change goes out only once the ramp has moved this far (%F.S.) from the applied value.
constexpr double kMinChangePct = 0.1;

enum class Direction { Up, Down, Hold };

// The approach time the runner works with: a negative time counts as 0, so every step has an end.
[[nodiscard]] double effectiveDuration(double seconds);

// State of one step. Percentages are of full scale.
struct Step {
    Direction direction = Direction::Hold;
    double targetPct = 0.0;
    double rampPct = 0.0;
    double increment = 0.0;
    double remainingSec = 0.0;

    // Starts a step towards `target` over `durationSec` (already made effective): the direction comes from
    // the previous step's set point, the increment spreads the distance from `appliedPct` over the ticks.
    // The ramp starts at `appliedPct`; for a zero-duration step it stands at the target at once.
    static Step start(double previousTargetPct, double targetPct, double appliedPct, double durationSec);

    // One tick: the ramp moves by the increment, never past the target, and the time left shrinks.
    void tick();

    // The value to apply: the ramp once it has moved at least 0.1 from `appliedPct` in the step's direction,
    // else `appliedPct` unchanged.
    [[nodiscard]] double candidate(double appliedPct) const;

    // The ramp has reached its target, or the hold time has run out.
    [[nodiscard]] bool done() const;
};

// The value a ramp change applies: below 0.1 (negative included) it is 0.
[[nodiscard]] double appliedValue(double candidatePct);

// The position of the set point bar (0 to 100): a value above 100 shows the bar full.
[[nodiscard]] int setPointBarValue(double pct);

// The programmed profile of one pass as (seconds from the pass's start, %F.S.) corners: from `startPct`
// straight to each step's target over its approach time (made effective); a step of time 0 jumps.
// `targetsPct` and `durationsSec` hold one entry per step.
[[nodiscard]] QList<QPointF> passProfile(double startPct, const QList<double>& targetsPct,
                                         const QList<double>& durationsSec);

} // namespace ramp
