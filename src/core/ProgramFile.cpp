// Program file reading and writing.
#include "ProgramFile.h"

#include <QList>

namespace progfile {

QByteArray write(const Column& setPoints, const Column& times) {
    QByteArray out;
    for (int n = 0; n < kSteps; ++n)
        out += '"' + setPoints[n].toLatin1() + "\",\"" + times[n].toLatin1() + "\"\r\n";
    return out;
}

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The fields of one line (without its line end).
void lineFields(QByteArrayView line, QList<QString>& out) {
    if (line.isEmpty())
        return;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && isBlank(line[i]))
            ++i;
        QByteArrayView field;
        if (i < n && line[i] == '"') {
            const qsizetype start = i + 1;
            qsizetype end = start;
            while (end < n && line[end] != '"')
                ++end;
            field = line.sliced(start, end - start);
            i = end < n ? end + 1 : n;
            // Whatever stands between the closing quote and the comma is not part of the field.
            while (i < n && line[i] != ',')
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && line[i] != ',')
                ++i;
            qsizetype end = i;
            while (end > start && isBlank(line[end - 1]))
                --end;
            field = line.sliced(start, end - start);
        }
        out << QString::fromLatin1(field.data(), field.size());
        if (i >= n)
            return;
        ++i; // the comma: another field follows, empty when the line ends here
    }
}
} // namespace

QList<QString> fields(QByteArrayView data) {
    QList<QString> out;
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && data[end] != '\r' && data[end] != '\n')
            ++end;
        lineFields(data.sliced(start, end - start), out);
        // CR LF counts as one line end.
        if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

int read(QByteArrayView data, Column& setPoints, Column& times) {
    const QList<QString> all = fields(data);
    int steps = 0;
    for (qsizetype k = 0; k < all.size() && steps < kSteps; k += 2) {
        setPoints[steps] = all[k];
        if (k + 1 < all.size())
            times[steps] = all[k + 1];
        ++steps;
    }
    return steps;
}

} // namespace progfile
