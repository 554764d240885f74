// Simulated devices from the device table or the default line.
#include "SimDeviceTable.h"

// The four configs keep every other default: set point 0, no programming jumper and no faults.
QList<SimDeviceConfig> defaultSimDevices() {
    QList<SimDeviceConfig> out;
    const char addresses[] = {'A', 'B', 'C', 'D'};
    for (int i = 0; i < 4; ++i) {
        SimDeviceConfig c;
        c.address = QChar::fromLatin1(addresses[i]);
        c.analogInterface = i < 2 ? 0 : 1;
        out << c;
    }
    return out;
}

// Records with an empty address are skipped. Only the first character of an address is kept, and
// any interface other than 1 becomes 0, so two records with the same first character give two
// devices with one address.
QList<SimDeviceConfig> simDevicesFromRecords(const QList<DeviceRecord>& records) {
    QList<SimDeviceConfig> out;
    for (const DeviceRecord& r : records) {
        if (r.Address.isEmpty())
            continue;
        SimDeviceConfig c;
        c.address = r.Address[0];
        c.analogInterface = r.AnalogInterface == 1 ? 1 : 0;
        out << c;
    }
    return out;
}
