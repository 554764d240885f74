// Program files (".PRG"): twelve lines of two fields, set point and approach time. Pure functions, no
// widgets.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>

namespace progfile {

constexpr int kSteps = 12;
using Column = std::array<QString, kSteps>;

// The file as Save writes it: line n is "\"" + setPoints[n] + "\",\"" + times[n] + "\"" and CR LF, in the
// 8-bit code page (characters outside it become "?"). A double quote inside a text is written as it is.
[[nodiscard]] QByteArray write(const Column& setPoints, const Column& times);

// Splits the file into its fields, in order. A field that starts with a double quote (after blanks) runs to
// the next double quote and is taken without the quotes; anything after it up to the comma is dropped. An
// unquoted field runs to the next comma or the line end, blanks around it removed. Lines end in CR LF, LF or
// CR; an empty line holds no field.
[[nodiscard]] QList<QString> fields(QByteArrayView data);

// Reads the fields two per step into entries 1, 2, 3... of the two columns: entries the file does not reach
// keep what they held, pairs beyond the twelfth are ignored. A file that ends after a set point field keeps
// that set point (reading stops there). Returns the number of steps the file filled, the last one counted
// even when only its set point was there.
int read(QByteArrayView data, Column& setPoints, Column& times);

} // namespace progfile
