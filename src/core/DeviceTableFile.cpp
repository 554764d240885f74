// Reader and writer of setup.dat.
#include "DeviceTableFile.h"

#include "NumberText.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The stored fields of a DeviceRecord, in the order formatDeviceLine writes them: fields 0 to 2
// are text and fields 3 to 15 are numbers.
constexpr int kFieldCount = 16;

// Splits one line into fields: a field ends at a comma; blanks before a field are skipped; a field that
// begins with a double quote ends at the next double quote (anything up to the next comma after it is
// ignored).
QStringList splitFields(const QString& line) {
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        // Blanks are skipped first so a quote after them still opens a quoted field. Unquoted
        // fields are trimmed later; quoted ones keep their inner blanks.
        while (i < n && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        QString field;
        if (i < n && line[i] == u'"') {
            const qsizetype close = line.indexOf(u'"', i + 1);
            // An unclosed quote takes the rest of the line as one field.
            if (close < 0) {
                field = line.mid(i + 1);
                i = n;
            } else {
                field = line.mid(i + 1, close - i - 1);
                i = close + 1;
                while (i < n && line[i] != u',')
                    ++i;
            }
        } else {
            // A trailing comma yields one more empty field: "a,b," gives three fields, the last
            // one empty. A line with no comma gives one field.
            const qsizetype comma = line.indexOf(u',', i);
            const qsizetype end = comma < 0 ? n : comma;
            field = line.mid(i, end - i).trimmed();
            i = end;
        }
        fields << field;
        if (i >= n)
            break;
        ++i; // the comma
    }
    return fields;
}

// Drops what a quoted field of the file cannot hold: a quote would end the field early, and a line
// break would split the line.
QString sanitizeText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c != u'"' && c != u'\r' && c != u'\n')
            out += c;
    return out;
}

} // namespace

DeviceTableLoad parseDeviceTable(const QByteArray& bytes) {
    DeviceTableLoad result;
    // Latin-1 maps every byte to one character, so decoding never fails; formatDeviceLine encodes
    // the same way.
    const QString text = QString::fromLatin1(bytes);
    const QStringList lines = text.split(u'\n');
    QSet<QString> addresses;
    bool reportedOverflow = false;

    for (qsizetype li = 0; li < lines.size(); ++li) {
        QString line = lines[li];
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Line numbers count from 1 and include blank lines, so they match an editor's numbering.
        const int lineNo = int(li + 1);
        if (line.trimmed().isEmpty())
            continue;
        auto problem = [&](const QString& what) {
            result.problems << QStringLiteral("Line %1: %2").arg(lineNo).arg(what);
        };
        // The cap counts kept records only, so lines skipped for errors do not use up any of the
        // 64 places. Once the cap is reached, every further non-blank line is skipped, but the
        // problem is reported only once.
        if (result.records.size() >= kMaxDevices) {
            if (!reportedOverflow) {
                problem(QStringLiteral("more than %1 devices; this line and the ones after it were skipped")
                            .arg(kMaxDevices));
                reportedOverflow = true;
            }
            continue;
        }
        const QStringList f = splitFields(line);
        if (f.size() < kFieldCount) {
            problem(QStringLiteral("only %1 of the %2 fields; the line was skipped")
                        .arg(f.size())
                        .arg(kFieldCount));
            continue;
        }
        // Extra fields are only reported; the first sixteen still make the record.
        if (f.size() > kFieldCount)
            problem(QStringLiteral("%1 fields instead of %2; the extra fields were ignored")
                        .arg(f.size())
                        .arg(kFieldCount));

        DeviceRecord r;
        r.Number = f[0];
        r.Address = f[1];
        r.Name = f[2];

        bool bad = false;
        // A bad number marks the whole line, but parsing goes on, so every non-numeric field of
        // the line gets its own report before the line is dropped.
        auto num = [&](int idx, const char* name) -> double {
            if (!numtext::isWholeNumberText(f[idx])) {
                problem(QStringLiteral("%1 \"%2\" is not a number; the line was skipped")
                            .arg(QLatin1String(name), f[idx]));
                bad = true;
                return 0.0;
            }
            return numtext::toNumber(f[idx]);
        };
        auto small = [&](int idx, const char* name, int lo, int hi) -> int {
            const double v = num(idx, name);
            // After any failure on the line the range check is skipped, since the line will be
            // dropped anyway.
            if (bad)
                return lo;
            const double rounded = numtext::roundHalfEven(v);
            // Rounds half to even, then clamps: EuIndex "12" gives 10, and AlarmEnabled "2.5"
            // rounds to 2 and is clamped to 1. Any change from the text's value is reported,
            // including a rounding that stays inside the range.
            int out = rounded < lo ? lo : (rounded > hi ? hi : int(rounded));
            if (double(out) != v)
                problem(QStringLiteral("%1 %2 is outside %3 to %4; %5 is used")
                            .arg(QLatin1String(name), f[idx])
                            .arg(lo)
                            .arg(hi)
                            .arg(out));
            return out;
        };
        r.FlowRange = num(3, "FlowRange");
        r.EuIndex = small(4, "EuIndex", 0, 10);
        r.AnalogInterface = small(5, "AnalogInterface", 0, 1);
        r.CrcEnabled = small(6, "CrcEnabled", 0, 1);
        r.TotalizerEnabled = small(7, "TotalizerEnabled", 0, 1);
        r.TotalizerStartFlow = num(8, "TotalizerStartFlow");
        r.TotalizerStopTotal = num(9, "TotalizerStopTotal");
        r.TotalizerAction = small(10, "TotalizerAction", 0, 1);
        r.TotalizerReading = num(11, "TotalizerReading");
        r.AlarmEnabled = small(12, "AlarmEnabled", 0, 1);
        r.AlarmHighDeviation = num(13, "AlarmHighDeviation");
        r.AlarmLowDeviation = num(14, "AlarmLowDeviation");
        r.AlarmAction = small(15, "AlarmAction", 0, 1);
        // A line with a bad number is dropped before its address is checked, so it never reserves
        // an address.
        if (bad)
            continue;
        // A double quote cannot be written back into the file, so it cannot be an address either.
        if (r.Address.size() != 1 || !r.Address[0].isPrint() || r.Address[0] == u'"') {
            problem(QStringLiteral("address \"%1\" is not one printable character; the line was skipped")
                        .arg(r.Address));
            continue;
        }
        // The first line that uses an address keeps it; later lines with the same exact address
        // are skipped.
        if (addresses.contains(r.Address)) {
            problem(QStringLiteral("address \"%1\" is already used by another device; the line was skipped")
                        .arg(r.Address));
            continue;
        }
        addresses.insert(r.Address);
        result.records << r;
    }
    return result;
}

DeviceTableLoad readDeviceTableFile(const QString& path) {
    QFile file(path);
    // Checked before opening so that a missing file is told apart from one that exists but cannot
    // be read.
    if (!file.exists()) {
        DeviceTableLoad r;
        r.fileMissing = true;
        return r;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        DeviceTableLoad r;
        r.problems << QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return r;
    }
    return parseDeviceTable(file.readAll());
}

QByteArray formatDeviceLine(const DeviceRecord& r) {
    // Text fields are always quoted and numbers never are. parseDeviceTable reads both forms back,
    // and a comma inside a quoted name stays part of the name.
    auto q = [](const QString& s) { return QStringLiteral("\"%1\"").arg(sanitizeText(s)); };
    auto n = [](double v) { return numtext::toText(v); };
    auto i = [](int v) { return QString::number(v); };
    const QStringList fields{q(r.Number),
                             q(r.Address),
                             q(r.Name),
                             n(r.FlowRange),
                             i(r.EuIndex),
                             i(r.AnalogInterface),
                             i(r.CrcEnabled),
                             i(r.TotalizerEnabled),
                             n(r.TotalizerStartFlow),
                             n(r.TotalizerStopTotal),
                             i(r.TotalizerAction),
                             n(r.TotalizerReading),
                             i(r.AlarmEnabled),
                             n(r.AlarmHighDeviation),
                             n(r.AlarmLowDeviation),
                             i(r.AlarmAction)};
    return fields.join(u',').toLatin1() + "\r\n";
}

QString writeDeviceTableFile(const QString& path, const QList<DeviceRecord>& records) {
    QByteArray bytes;
    for (const DeviceRecord& r : records)
        bytes += formatDeviceLine(r);
    QSaveFile file(path);
    // Unbuffered: a short write (disk full, file size limit) shows in write()'s count. Through the buffer
    // it would be lost at commit, which then renames a truncated file over the good one and reports success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
    // Cleared first so that a code left by an earlier call is not taken as this write's cause.
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const int code = errno;
        QString err = file.errorString();
        // When QIODevice has no specific text ("Unknown error" or empty), the system's errno text
        // is used instead, or a plain message when errno is 0.
        if (err.isEmpty() || err == QLatin1String("Unknown error"))
            err = code != 0 ? QString::fromLocal8Bit(std::strerror(code))
                            : QStringLiteral("the file was written only in part");
        // Discards the temporary file, so the old setup.dat stays as it was.
        file.cancelWriting();
        return QStringLiteral("%1 cannot be written: %2").arg(path, err);
    }
    // commit() puts the complete new file in place of the old one; only after that is success
    // returned.
    if (!file.commit())
        return QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
    return {};
}
