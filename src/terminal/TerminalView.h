// How the terminal's held text is drawn when a view option is on. With timestamps alone: each held line
// starting with the time of its first character (hh:mm:ss.zzz). With hex: the bytes as they came as hex
// pairs, sixteen to a row, with the printable characters beside them, and with timestamps each row starting
// with the time of its first byte. Draws into the box's document and redoes only the lines or rows that
// changed.
#pragma once

#include "TerminalBytes.h"
#include "TerminalLines.h"

#include <QByteArrayView>
#include <QString>

class QTextDocument;

class TerminalView {
public:
    struct Options {
        bool stamps = false;
        bool hex = false;
        [[nodiscard]] bool plain() const { return !stamps && !hex; }
    };
    static constexpr int kHexBytesPerRow = TerminalBytes::kRowBytes;

    // A held line as the timestamps view draws it.
    [[nodiscard]] static QString lineRow(const TerminalLines::Line& line);
    // A row of bytes as the hex view draws it, with the time of its first byte when `stamps`.
    [[nodiscard]] static QString hexRow(QByteArrayView bytes, int msecs, bool stamps);
    // "hh:mm:ss.zzz" of a time of day in milliseconds.
    [[nodiscard]] static QString timeText(int msecs);

    // The timestamps view: brings the document up to the lines' changes (all of it when they ask for it or
    // the options changed). Returns the document position from which the drawn text changed.
    int draw(QTextDocument& doc, const TerminalLines& lines, const TerminalLines::Changes& changes,
             Options options);
    // The hex view (with or without timestamps): the same for the bytes' rows.
    int draw(QTextDocument& doc, const TerminalBytes& bytes, const TerminalBytes::Changes& changes,
             Options options);

private:
    // Takes the options for this drawing; true when the document was drawn with the same ones, so that only
    // the changes need drawing.
    bool keepOptions(Options options);

    Options m_options; // those of the last drawing: plain before the first
    // The rows in the document: in the timestamps view one for each held line, in hex one for each row of
    // bytes.
    int m_rows = 0;
};
