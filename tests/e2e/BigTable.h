// The two big device tables the kill -9 test alternates between (shared by the test and its writer).
#pragma once

#include "DeviceRecord.h"

#include <QList>
#include <QString>

namespace bigtable {
// 64 devices whose names all carry `tag` ("old" or "new"), long enough that one save takes a while.
inline QList<DeviceRecord> make(const QString& tag) {
    static const QString addresses =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-");
    QList<DeviceRecord> out;
    for (int n = 1; n <= kMaxDevices; ++n) {
        DeviceRecord r = DeviceRecord::newDevice(QString::number(n), QString(addresses.at(n - 1)));
        r.Name = tag + QString::number(n) + u' ' + QString(2000, tag.front());
        r.FlowRange = n;
        out << r;
    }
    return out;
}
} // namespace bigtable
