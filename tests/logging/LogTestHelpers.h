// Small helpers shared by the log file tests: reading a file whole and the expected date-time field.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QLocale>

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// The locale's short date, a blank and hh:mm:ss; the date alone at exactly midnight.
inline QByteArray stamp(const QDateTime& t) {
    const QString date = QLocale::system().toString(t.date(), QLocale::ShortFormat);
    if (t.time() == QTime(0, 0, 0))
        return date.toLatin1();
    return (date + QLatin1Char(' ') + t.time().toString(QStringLiteral("hh:mm:ss"))).toLatin1();
}
