// The polling arithmetic: what a reply to a poll is (the set point acknowledgement bookkeeping shared by the
// single-unit monitor and the program runner), the deviation alarm rule and the totalizer step. Pure
// functions on values.
#pragma once

#include <QString>

struct AppState;
struct DeviceRecord;

namespace rules {

// A value as the operator sees it: rounded to the three decimals of the reading and set point labels.
[[nodiscard]] double shown(double value);

// The deviation alarms compare the values as shown (both are rounded here first), with a margin for their
// binary representation: a reading of 55.000 against a set point of 50.000 reaches a deviation of 5, 54.999
// does not.
// High alarm: reading - set point >= highDeviation.
[[nodiscard]] bool highAlarm(double reading, double setPoint, double highDeviation);
// Low alarm: set point - reading >= lowDeviation.
[[nodiscard]] bool lowAlarm(double reading, double setPoint, double lowDeviation);

// The totalizer steps every 250 ms.
constexpr double kTotalizerStepMs = 250.0;

// The total after one step: the reading's share of one step is added when the reading is at least
// startFlow, in the unit's volume unit (timeBase: milliseconds of the unit's time unit). A time base that
// is not positive adds nothing.
[[nodiscard]] double totalizerStep(double total, double reading, double startFlow, double timeBase);

// The stop action is due once the total reaches a stop total above 0, and only while it was not yet handled.
[[nodiscard]] bool totalizerStopDue(double total, double stopTotal, bool handled);

} // namespace rules
