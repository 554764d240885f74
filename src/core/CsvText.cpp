// CSV fields and times.
#include "CsvText.h"

namespace csvtext {

QByteArray field(const QString& text) {
    QByteArray b = text.toUtf8();
    // Only these four characters force quoting. The UTF-8 bytes of other characters never equal
    // them, so the byte test is exact. Inner quotes are doubled: a"b becomes "a""b".
    if (b.contains(',') || b.contains('"') || b.contains('\n') || b.contains('\r'))
        b = '"' + b.replace("\"", "\"\"") + '"';
    return b;
}

QByteArray isoTime(const QDateTime& moment) {
    if (!moment.isValid())
        return {};
    return QDateTime::fromMSecsSinceEpoch(moment.toMSecsSinceEpoch(), Qt::OffsetFromUTC,
                                          moment.offsetFromUtc())
        .toString(Qt::ISODateWithMs)
        .toLatin1();
}

// No quoting is done here; each field must already come from field(). An empty list yields a bare
// CRLF.
QByteArray record(const QList<QByteArray>& fields) {
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += fields[i];
    }
    return out + "\r\n";
}

} // namespace csvtext
