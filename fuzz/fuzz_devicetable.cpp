// Fuzz target: the setup.dat reader on any bytes, and the table it keeps written out and read back.
#include "DeviceTableFile.h"
#include "FuzzCheck.h"
#include "NumberText.h"

#include <QSet>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Numbers are stored with 15 significant digits, so a value read back is compared by its stored text.
bool sameNumber(double a, double b) {
    return numtext::toText(a) == numtext::toText(b);
}

QString describe(const DeviceRecord& r) {
    return QString::fromLatin1(formatDeviceLine(r)).trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const DeviceTableLoad load = parseDeviceTable(bytes);

    FUZZ_CHECK(!load.fileMissing, QString());
    FUZZ_CHECK(load.records.size() <= kMaxDevices, QString::number(load.records.size()));
    QSet<QString> addresses;
    for (const DeviceRecord& r : load.records) {
        FUZZ_CHECK(r.Address.size() == 1 && r.Address[0].isPrint(), r.Address);
        FUZZ_CHECK(!addresses.contains(r.Address), r.Address);
        addresses.insert(r.Address);
        FUZZ_CHECK(r.EuIndex >= 0 && r.EuIndex <= 10, describe(r));
        for (int flag : {r.AnalogInterface, r.CrcEnabled, r.TotalizerEnabled, r.TotalizerAction,
                         r.AlarmEnabled, r.AlarmAction})
            FUZZ_CHECK(flag == 0 || flag == 1, describe(r));
        for (double v : {r.FlowRange, r.TotalizerStartFlow, r.TotalizerStopTotal, r.TotalizerReading,
                         r.AlarmHighDeviation, r.AlarmLowDeviation})
            FUZZ_CHECK(std::isfinite(v), describe(r));
    }

    // What was kept survives a save and a new start: same devices, same fields. Double quotes and line
    // breaks cannot be stored in a text field and are dropped on writing, so they are dropped here too.
    QByteArray written;
    for (const DeviceRecord& r : load.records)
        written += formatDeviceLine(r);
    const DeviceTableLoad again = parseDeviceTable(written);
    FUZZ_CHECK(again.problems.isEmpty(), again.problems.join(u'\n') + u'\n' + QString::fromLatin1(written));
    FUZZ_CHECK(again.records.size() == load.records.size(), QString::fromLatin1(written));
    auto stored = [](QString s) { return s.remove(u'"').remove(u'\r').remove(u'\n'); };
    for (qsizetype i = 0; i < load.records.size(); ++i) {
        const DeviceRecord& a = load.records[i];
        const DeviceRecord& b = again.records[i];
        const QString both = describe(a) + u'\n' + describe(b);
        FUZZ_CHECK(stored(a.Number) == b.Number && a.Address == b.Address && stored(a.Name) == b.Name, both);
        FUZZ_CHECK(a.EuIndex == b.EuIndex && a.AnalogInterface == b.AnalogInterface &&
                       a.CrcEnabled == b.CrcEnabled && a.TotalizerEnabled == b.TotalizerEnabled &&
                       a.TotalizerAction == b.TotalizerAction && a.AlarmEnabled == b.AlarmEnabled &&
                       a.AlarmAction == b.AlarmAction,
                   both);
        FUZZ_CHECK(sameNumber(a.FlowRange, b.FlowRange) &&
                       sameNumber(a.TotalizerStartFlow, b.TotalizerStartFlow) &&
                       sameNumber(a.TotalizerStopTotal, b.TotalizerStopTotal) &&
                       sameNumber(a.TotalizerReading, b.TotalizerReading) &&
                       sameNumber(a.AlarmHighDeviation, b.AlarmHighDeviation) &&
                       sameNumber(a.AlarmLowDeviation, b.AlarmLowDeviation),
                   both);
    }
    return 0;
}
