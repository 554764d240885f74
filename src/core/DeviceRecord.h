// One device on the line (DeviceRecord) and the fixed table of 64 of them, indexed from 1.
#pragma once

#include <QString>
#include <array>

struct DeviceRecord {
    // Stored fields, in the order of a setup.dat line.
    QString Number;
    QString Address;
    QString Name;
    double FlowRange = 0.0;
    int EuIndex = 0;
    int AnalogInterface = 0;
    int CrcEnabled = 0;
    int TotalizerEnabled = 0;
    double TotalizerStartFlow = 0.0;
    double TotalizerStopTotal = 0.0;
    int TotalizerAction = 0;
    double TotalizerReading = 0.0;
    int AlarmEnabled = 0;
    double AlarmHighDeviation = 0.0;
    double AlarmLowDeviation = 0.0;
    int AlarmAction = 0;
    // Run-time fields, zero at start-up.
    double ReadingFraction = 0.0;
    double SetPointFraction = 0.0;
    double EuFactor = 0.0;
    bool SetPointPending = false;

    // The values the device dialog gives a device it adds.
    [[nodiscard]] static DeviceRecord newDevice(const QString& number, const QString& address);

    // The stored fields only; run-time fields are not compared.
    [[nodiscard]] bool sameStoredFields(const DeviceRecord& other) const;
};

constexpr int kMaxDevices = 64;

// The device table: indexes 1 to 64. An index outside that range is brought to the nearest end,
// so a stray index can never read or write outside the table.
class DeviceTableArray {
public:
    DeviceRecord& operator()(int index) { return m_records[clampIndex(index)]; }
    const DeviceRecord& operator()(int index) const { return m_records[clampIndex(index)]; }
    static int clampIndex(int index) { return index < 1 ? 1 : (index > kMaxDevices ? kMaxDevices : index); }
    void clear() { m_records.fill(DeviceRecord{}); }

private:
    std::array<DeviceRecord, kMaxDevices + 1> m_records{}; // slot 0 unused
};
