// How the terminal's held lines are drawn when a view option is on: each line starting with the time of its
// first character (hh:mm:ss.zzz), and/or its bytes as hex pairs, sixteen to a row, with the printable
// characters beside them. Draws into the box's document and redoes only the lines that changed.
#pragma once

#include "TerminalLines.h"

#include <QStringList>
#include <deque>

class QTextDocument;

class TerminalView {
public:
    struct Options {
        bool stamps = false;
        bool hex = false;
        [[nodiscard]] bool plain() const { return !stamps && !hex; }
    };
    static constexpr int kHexBytesPerRow = 16;

    // The rows a line is drawn as (one row unless in hex).
    [[nodiscard]] static QStringList rows(const TerminalLines::Line& line, Options options);
    // "hh:mm:ss.zzz" of a time of day in milliseconds.
    [[nodiscard]] static QString timeText(int msecs);

    // Brings the document up to the lines' changes (all of it when they ask for it or the option changed).
    // Returns the document position from which the drawn text changed.
    int draw(QTextDocument& doc, const TerminalLines& lines, const TerminalLines::Changes& changes,
             Options options);

private:
    void redraw(QTextDocument& doc, const TerminalLines& lines);
    // Replaces the document's rows from row `firstRow` on with the rows of lines `from` onwards.
    // Returns the position where the new rows start.
    int redrawFrom(QTextDocument& doc, const TerminalLines& lines, int from, int firstRow);

    Options m_options;
    // The number of rows each drawn line has in the document, in the lines' order.
    std::deque<int> m_rows;
};
