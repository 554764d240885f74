// Number text rules shared by every part of the program.
#include "NumberText.h"

#include <QLocale>
#include <cmath>

namespace numtext {

namespace {
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
} // namespace

qsizetype numberRunLength(QStringView t, qsizetype* startOut) {
    qsizetype i = 0;
    const qsizetype n = t.size();
    while (i < n && isBlank(t[i]))
        ++i;
    const qsizetype start = i;
    if (startOut)
        *startOut = start;
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == u'.') {
        qsizetype j = i + 1;
        qsizetype frac = 0;
        while (j < n && isDigit(t[j])) {
            ++j;
            ++frac;
        }
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0)
        return 0;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (t[j] == u'+' || t[j] == u'-'))
            ++j;
        qsizetype expDigits = 0;
        while (j < n && isDigit(t[j])) {
            ++j;
            ++expDigits;
        }
        if (expDigits > 0)
            i = j;
    }
    return i - start;
}

double toNumber(QStringView text) {
    qsizetype start = 0;
    const qsizetype len = numberRunLength(text, &start);
    if (len == 0)
        return 0.0;
    bool ok = false;
    const double v = QLocale::c().toDouble(text.mid(start, len), &ok);
    if (!ok || !std::isfinite(v))
        return 0.0;
    return v;
}

bool isWholeNumberText(QStringView text) {
    qsizetype start = 0;
    const qsizetype len = numberRunLength(text, &start);
    if (len == 0)
        return false;
    for (qsizetype i = start + len; i < text.size(); ++i)
        if (!isBlank(text[i]))
            return false;
    return true;
}

QString toText(double value) {
    if (value == 0.0 || !std::isfinite(value))
        return QStringLiteral("0");
    // Above the largest 15-digit value, rounding to 15 digits goes past the largest double, and the text
    // would read back as 0: write that largest value instead, which reads back within the 15th digit.
    constexpr double kLargest15 = 1.79769313486231e308;
    if (std::abs(value) > kLargest15)
        return value < 0 ? QStringLiteral("-1.79769313486231E+308") : QStringLiteral("1.79769313486231E+308");
    return QString::number(value, 'G', 15);
}

static QString fixedN(double value, int decimals) {
    if (!std::isfinite(value))
        value = 0.0;
    QString s = QString::number(value, 'f', decimals);
    // "-0.00" reads as a negative zero to an operator: show it unsigned.
    if (s.startsWith(u'-')) {
        bool allZero = true;
        for (QChar c : QStringView(s).mid(1))
            if (c != u'0' && c != u'.')
                allZero = false;
        if (allZero)
            s.remove(0, 1);
    }
    return s;
}

QString fixed(double value) {
    return fixedN(value, 2);
}
QString fixed3(double value) {
    return fixedN(value, 3);
}

QString hhnnss(const QTime& time) {
    return time.toString(QStringLiteral("hh:mm:ss"));
}

double roundHalfEven(double value) {
    if (!std::isfinite(value))
        return 0.0;
    return std::nearbyint(value); // the default rounding mode rounds halves to even
}

qint64 toWhole(QStringView text, qint64 lo, qint64 hi) {
    const double v = roundHalfEven(toNumber(text));
    // double(hi) rounds up for the largest bounds (qint64's largest becomes 2^63), so values at and above
    // 2^63 would pass a comparison with it and not fit the conversion: bring those in first.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (v >= kTwo63)
        return hi;
    if (v < -kTwo63)
        return lo;
    const qint64 w = qint64(v);
    if (w < lo)
        return lo;
    if (w > hi)
        return hi;
    return w;
}

} // namespace numtext
