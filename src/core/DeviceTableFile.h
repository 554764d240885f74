// The device table file setup.dat: one CR LF line of sixteen comma-separated fields per device.
#pragma once

#include "DeviceRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct DeviceTableLoad {
    QList<DeviceRecord> records; // at most 64, in file order
    QStringList problems;        // what was skipped or changed, with line numbers; empty when all was well
    bool fileMissing = false;
};

// Parses the bytes of a setup.dat file. Good records are kept (the first 64); malformed lines, duplicate
// addresses and extra records are skipped and out-of-range fields brought to the nearest valid value,
// each reported in `problems`.
[[nodiscard]] DeviceTableLoad parseDeviceTable(const QByteArray& bytes);

// Reads the file at `path`. A missing file is normal on a first run: fileMissing, no problem reported.
[[nodiscard]] DeviceTableLoad readDeviceTableFile(const QString& path);

// One line of the file, CR LF included. Double quotes and line breaks are dropped from the text fields,
// since the format cannot hold them.
[[nodiscard]] QByteArray formatDeviceLine(const DeviceRecord& record);

// Writes the records in order through a save file: the old file stays whole until the new one is
// complete. Returns the failure's text, empty on success.
[[nodiscard]] QString writeDeviceTableFile(const QString& path, const QList<DeviceRecord>& records);
