// Engineering units: the unit table, setEuFactor, applyEuLabel and the displayed values.
#pragma once

#include "AppState.h"
#include "ShownDevice.h"

#include <QString>
#include <QStringList>

namespace units {
constexpr int kUnitCount = 11;
// The labels in table order ("VDC", "mA", "%FS", "SLPM", ...): also the device dialog's unit list.
[[nodiscard]] QStringList labels();
[[nodiscard]] QString label(int euIndex);
// Milliseconds of the unit's time unit (60000 per minute, 3600000 per hour).
[[nodiscard]] double timeBase(int euIndex);
} // namespace units

// Sets DeviceTable(unit).EuFactor from its EuIndex (and FlowRange for "%FS"). An EuIndex outside 0 to 10
// changes nothing. "mA" has the multiplier 1 (its FlowRange is already in milliamperes); "%FS" with a
// FlowRange of 0 has the multiplier 0, so nothing shows infinity.
void setEuFactor(AppState& state, int unit);

// Sets currentEuLabel and totalizerTimeBase from the unit row; outside 0 to 10 the label becomes empty and
// the time base stays.
void applyEuLabel(AppState& state, int euIndex);

// Displayed values of a device: fraction x FlowRange x EuFactor.
[[nodiscard]] double displayedReading(const DeviceRecord& r);
[[nodiscard]] double displayedSetPoint(const DeviceRecord& r);
[[nodiscard]] double displayedRange(const DeviceRecord& r);
// Device `unit` as the monitors show it: number, name, address, unit label and full scale in that unit
// (from its EuIndex, whether or not its EuFactor was set yet).
[[nodiscard]] ShownDevice shownDevice(const AppState& state, int unit);

// "100 SLPM": the range in its shortest form, a blank, and the label.
[[nodiscard]] QString rangeText(const DeviceRecord& r, const QString& euLabel);
