// Where simulated devices come from: the program's device table (setup.dat records) or a default line.
#pragma once

#include "DeviceRecord.h"
#include "SimDevice.h"

#include <QList>

// Four devices A to D: A and B on 0 to 5 V, C and D on 4 to 20 mA.
[[nodiscard]] QList<SimDeviceConfig> defaultSimDevices();

// One simulated device per record with an address: its first character and its analog interface.
[[nodiscard]] QList<SimDeviceConfig> simDevicesFromRecords(const QList<DeviceRecord>& records);
