// Reading the stored settings and the device table at start.
#include "StoredSetup.h"

#include "AppContext.h"
#include "DeviceTableFile.h"
#include "IntervalTables.h"

namespace stored_setup {

QString applyLineSettings(AppContext& ctx) {
    AppSettings& store = ctx.settings;
    SerialControl& comm = ctx.MSComm1;
    const QString settingsText = store.read(QStringLiteral("Settings"));
    if (!settingsText.isEmpty()) {
        const QString err = comm.setSettings(settingsText);
        if (!err.isEmpty())
            return err;
    }
    const QString commPortText = store.read(QStringLiteral("CommPort"));
    if (!commPortText.isEmpty())
        (void)comm.setCommPort(AppSettings::toWholeNumber(commPortText)); // a rejection is ignored
    const QString handshakeText = store.read(QStringLiteral("Handshaking"));
    if (!handshakeText.isEmpty())
        return comm.setHandshaking(AppSettings::toWholeNumber(handshakeText));
    return {};
}

void loadDeviceTable(AppState& s) {
    const DeviceTableLoad load = readDeviceTableFile(s.setupPath);
    s.DeviceTable.clear();
    s.unitCount = 0;
    s.startupProblems = load.problems;
    QList<DeviceRecord> records = load.records;
    if (records.isEmpty()) {
        // A first run (or a table with no usable record): one device as the device dialog makes a new one.
        // Nothing is written until the operator confirms the device dialog.
        records << DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"));
        if (!load.fileMissing && load.problems.isEmpty())
            s.startupProblems
                << QStringLiteral("%1 holds no device; device 1 at address A is used.").arg(s.setupPath);
    }
    for (const DeviceRecord& r : records) {
        ++s.unitCount;
        s.DeviceTable(s.unitCount) = r;
    }
}

void readChoices(AppContext& ctx) {
    AppState& s = ctx.state;
    AppSettings& store = ctx.settings;
    s.echoOn = AppSettings::toBool(store.read(QStringLiteral("Echo")), false);
    s.askOnNoReply =
        AppSettings::toBool(store.read(QStringLiteral("AskOnNoReply"), QStringLiteral("True")), true);
    s.pollAllUnits =
        AppSettings::toBool(store.read(QStringLiteral("PollAllUnits"), QStringLiteral("False")), false);
    s.pollAsFast =
        AppSettings::toBool(store.read(QStringLiteral("PollAsFast"), QStringLiteral("False")), false);
    s.timeSsIndex = AppSettings::clampIntervalIndex(
        AppSettings::toWholeNumber(store.read(QStringLiteral("Time_ss"), QStringLiteral("1"))));
    s.timeSrIndex = AppSettings::clampIntervalIndex(
        AppSettings::toWholeNumber(store.read(QStringLiteral("Time_sr"), QStringLiteral("4"))));
    s.timeMsIndex = AppSettings::clampIntervalIndex(
        AppSettings::toWholeNumber(store.read(QStringLiteral("Time_ms"), QStringLiteral("1"))));
    s.timeMrIndex = AppSettings::clampIntervalIndex(
        AppSettings::toWholeNumber(store.read(QStringLiteral("Time_mr"), QStringLiteral("4"))));
    singleSamplingIntervalText(s.timeSsIndex + 1, s.singleSamplingMsText);
    recordingIntervalText(s.timeSrIndex + 1, s.recordingIntervalMsText);
    // The stored device, or the first when it is 0 or less or beyond the table.
    int curUnit = AppSettings::toWholeNumber(store.read(QStringLiteral("Cur_unit"), QStringLiteral("1")));
    if (curUnit < 1 || curUnit > s.unitCount)
        curUnit = 1;
    s.currentUnit = curUnit;
    // Anything but "False" counts as RS-232.
    s.rs232Selected =
        AppSettings::toBool(store.read(QStringLiteral("Interface"), QStringLiteral("True")), true);
    s.recorderOn = false;
    s.currentAddress = s.DeviceTable(s.currentUnit).Address;
}

} // namespace stored_setup
