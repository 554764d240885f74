// Deviation alarm rule and totalizer step.
#include "MonitorRules.h"

#include "AppState.h"
#include "Protocol.h"

#include "NumberText.h"

#include <algorithm>
#include <cmath>

namespace rules {

namespace {
// difference >= limit, with a relative margin so that 55.000 - 50.000 >= 5 holds although the difference
// of the two doubles may fall a hair below 5.
bool atLeast(double difference, double limit) {
    const double margin = 1e-9 * std::max({1.0, std::fabs(difference), std::fabs(limit)});
    return difference >= limit - margin;
}
} // namespace

double shown(double value) {
    return numtext::toNumber(numtext::fixed3(value));
}

bool highAlarm(double reading, double setPoint, double highDeviation) {
    return atLeast(shown(reading) - shown(setPoint), highDeviation);
}

bool lowAlarm(double reading, double setPoint, double lowDeviation) {
    return atLeast(shown(setPoint) - shown(reading), lowDeviation);
}

double totalizerStep(double total, double reading, double startFlow, double timeBase) {
    if (reading >= startFlow && timeBase > 0)
        total += reading * kTotalizerStepMs / timeBase;
    return total;
}

bool totalizerStopDue(double total, double stopTotal, bool handled) {
    return stopTotal > 0 && total >= stopTotal && !handled;
}

} // namespace rules
