// Engineering units and reading scaling.
#include "EngineeringUnits.h"

#include "NumberText.h"

namespace {
struct UnitRow {
    const char* label;
    double factor; // < 0: depends on FlowRange ("%FS")
    double timeBase;
};
// Rows are indexed by EuIndex 0 to 10. timeBase is 60000 for per-minute rows and 3600000 for
// per-hour rows; applyEuLabel copies it into totalizerTimeBase.
constexpr UnitRow kUnits[units::kUnitCount] = {
    {"VDC", 1.0, 60000},        {"mA", 1.0, 60000},        {"%FS", -1.0, 60000},
    {"SLPM", 1.0, 60000},       {"SLPH", 60.0, 3600000},   {"SCCM", 1000.0, 60000},
    {"SCCH", 60000.0, 3600000}, {"SCFH", 2.1186, 3600000}, {"SCFM", 0.03531, 60000},
    {"gal/H", 15.85, 3600000},  {"gal/M", 0.2641, 60000},
};
bool inTable(int i) {
    return i >= 0 && i < units::kUnitCount;
}
} // namespace

namespace units {
QStringList labels() {
    QStringList out;
    for (const UnitRow& r : kUnits)
        out << QString::fromLatin1(r.label);
    return out;
}
QString label(int i) {
    return inTable(i) ? QString::fromLatin1(kUnits[i].label) : QString();
}
double timeBase(int i) {
    return inTable(i) ? kUnits[i].timeBase : 60000.0;
}
} // namespace units

namespace {
// The multiplier of the device's unit row (the record's own when the row is unknown).
double euFactorOf(const DeviceRecord& r) {
    if (!inTable(r.EuIndex))
        return r.EuFactor;
    const UnitRow& row = kUnits[r.EuIndex];
    if (row.factor < 0)
        return r.FlowRange == 0.0 ? 0.0 : 100.0 / r.FlowRange;
    return row.factor;
}
} // namespace

void setEuFactor(AppState& state, int unit) {
    DeviceRecord& r = state.DeviceTable(unit);
    // An unknown EuIndex keeps whatever EuFactor the record already holds.
    if (!inTable(r.EuIndex))
        return;
    r.EuFactor = euFactorOf(r);
}

ShownDevice shownDevice(const AppState& state, int unit) {
    const DeviceRecord& r = state.DeviceTable(unit);
    // Uses euFactorOf rather than the stored EuFactor, so the full scale is right even before
    // setEuFactor has run. The index shown is the clamped one, so 70 shows as 64.
    return {DeviceTableArray::clampIndex(unit), r.Number, r.Name, r.Address, units::label(r.EuIndex),
            r.FlowRange * euFactorOf(r)};
}

void applyEuLabel(AppState& state, int euIndex) {
    if (!inTable(euIndex)) {
        state.currentEuLabel.clear();
        return;
    }
    state.currentEuLabel = QString::fromLatin1(kUnits[euIndex].label);
    state.totalizerTimeBase = kUnits[euIndex].timeBase;
}

double displayedReading(const DeviceRecord& r) {
    // EuFactor is not recomputed here, so the result is 0 until setEuFactor runs. After that,
    // fraction 0.5 with FlowRange 100 and the SLPH factor 60 gives 3000.
    return r.ReadingFraction * r.FlowRange * r.EuFactor;
}
double displayedSetPoint(const DeviceRecord& r) {
    return r.SetPointFraction * r.FlowRange * r.EuFactor;
}
double displayedRange(const DeviceRecord& r) {
    return r.FlowRange * r.EuFactor;
}

QString rangeText(const DeviceRecord& r, const QString& euLabel) {
    return numtext::toText(displayedRange(r)) + u' ' + euLabel;
}
