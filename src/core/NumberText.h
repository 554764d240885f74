// Number text rules: every number read from or shown as text goes through here, with "." whatever the locale.
#pragma once

#include <QString>
#include <QStringView>
#include <QTime>
#include <cstdint>

namespace numtext {

// Leading blanks skipped, then the longest leading run forming a decimal number
// (sign, digits, one ".", exponent). A text without such a run gives 0.
[[nodiscard]] double toNumber(QStringView text);

// Length of the leading number run after `start` blanks; 0 when the text holds none.
// `start` receives the index where the run begins.
[[nodiscard]] qsizetype numberRunLength(QStringView text, qsizetype* start = nullptr);

// True when the whole text (blanks around it allowed) is one decimal number.
[[nodiscard]] bool isWholeNumberText(QStringView text);

// Shortest decimal form with up to 15 significant digits: 100, 10.5, 1E+20, 1E-05.
[[nodiscard]] QString toText(double value);

// "fixed": at least one digit before the point and exactly two after it.
[[nodiscard]] QString fixed(double value);

// "###0.000": at least one digit before the point and exactly three after it.
[[nodiscard]] QString fixed3(double value);

// "hh:nn:ss" of a time of day.
[[nodiscard]] QString hhnnss(const QTime& time);

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
[[nodiscard]] double roundHalfEven(double value);

// toNumber, rounded half to even and brought into [lo, hi].
[[nodiscard]] qint64 toWhole(QStringView text, qint64 lo, qint64 hi);

} // namespace numtext
