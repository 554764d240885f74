// Defaults of a new device and comparison of stored fields.
#include "DeviceRecord.h"

// Only the stored fields are set. The run-time fields keep their zeros, so EuFactor stays 0 and
// the displayed values are 0 until setEuFactor runs for the device. EuIndex 3 is the "SLPM" row of
// the unit table.
DeviceRecord DeviceRecord::newDevice(const QString& number, const QString& address) {
    DeviceRecord r;
    r.Number = number;
    r.Address = address;
    r.Name = QStringLiteral("Dravelo");
    r.FlowRange = 100;
    r.EuIndex = 3;
    r.AnalogInterface = 0;
    r.CrcEnabled = 0;
    r.TotalizerEnabled = 0;
    r.TotalizerStartFlow = 10;
    r.TotalizerStopTotal = 100;
    r.TotalizerAction = 0;
    r.TotalizerReading = 0;
    r.AlarmEnabled = 0;
    r.AlarmHighDeviation = 1;
    r.AlarmLowDeviation = 1;
    r.AlarmAction = 0;
    return r;
}

bool DeviceRecord::sameStoredFields(const DeviceRecord& o) const {
    // Every stored field is compared exactly: doubles with == and strings character by character,
    // so 100 and 100.0000001 differ, and so do "a" and "A".
    return Number == o.Number && Address == o.Address && Name == o.Name && FlowRange == o.FlowRange &&
           EuIndex == o.EuIndex && AnalogInterface == o.AnalogInterface && CrcEnabled == o.CrcEnabled &&
           TotalizerEnabled == o.TotalizerEnabled && TotalizerStartFlow == o.TotalizerStartFlow &&
           TotalizerStopTotal == o.TotalizerStopTotal && TotalizerAction == o.TotalizerAction &&
           TotalizerReading == o.TotalizerReading && AlarmEnabled == o.AlarmEnabled &&
           AlarmHighDeviation == o.AlarmHighDeviation && AlarmLowDeviation == o.AlarmLowDeviation &&
           AlarmAction == o.AlarmAction;
}
