// The pieces of the CSV files the program exports (trend data, bus health): one format for all of them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace csvtext {

// A field in UTF-8: quoted when it holds a separator, a quote or a line break.
[[nodiscard]] QByteArray field(const QString& text);
// A moment as ISO 8601 with milliseconds and its offset from UTC ("2026-03-02T09:15:30.125+01:00"); empty
// for an invalid one.
[[nodiscard]] QByteArray isoTime(const QDateTime& moment);
// A record of fields already made: joined with commas and ended with CRLF, as every CSV the program writes
// ends its lines.
[[nodiscard]] QByteArray record(const QList<QByteArray>& fields);

} // namespace csvtext
