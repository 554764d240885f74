// Drawing the terminal's lines with their times, or its bytes as hex.
#include "TerminalView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// The width of a row's hex part: sixteen pairs, each with the space after it.
constexpr int kHexWidth = TerminalView::kHexBytesPerRow * 3;
// "hh:mm:ss.zzz" and the two spaces after it.
constexpr int kStampWidth = 14;

void putTwoDigits(QString& out, int n) {
    out += QChar(u'0' + n / 10);
    out += QChar(u'0' + n % 10);
}

void putTime(QString& out, int msecs) {
    putTwoDigits(out, msecs / 3600000 % 24);
    out += u':';
    putTwoDigits(out, msecs / 60000 % 60);
    out += u':';
    putTwoDigits(out, msecs / 1000 % 60);
    out += u'.';
    out += QChar(u'0' + msecs % 1000 / 100);
    putTwoDigits(out, msecs % 100);
}

// The position at the end of row `row` (before its line break).
int endOfRow(const QTextDocument& doc, int row) {
    const QTextBlock b = doc.findBlockByNumber(row);
    return b.position() + b.length() - 1;
}

// Removes the first `rows` rows of the document with their line breaks.
void removeLeadingRows(QTextDocument& doc, int rows) {
    QTextCursor c(&doc);
    c.setPosition(0);
    c.setPosition(doc.findBlockByNumber(rows).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

// Replaces the document from row `firstRow` on (all rows before it kept) with `text`, rows joined by line
// breaks. Returns the position where the new rows start.
int replaceFromRow(QTextDocument& doc, int firstRow, const QString& text) {
    QTextCursor c(&doc);
    const int at = firstRow > 0 ? endOfRow(doc, firstRow - 1) : 0;
    c.setPosition(at);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (text.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(firstRow > 0 ? u'\n' + text : text);
    return at;
}

} // namespace

QString TerminalView::timeText(int msecs) {
    QString out;
    out.reserve(12);
    putTime(out, msecs);
    return out;
}

QString TerminalView::lineRow(const TerminalLines::Line& line) {
    QString out;
    out.reserve(kStampWidth + line.text.size());
    putTime(out, line.msecs);
    out += QStringLiteral("  ");
    out += line.text;
    return out;
}

QString TerminalView::hexRow(QByteArrayView bytes, int msecs, bool stamps) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString row;
    row.reserve((stamps ? kStampWidth : 0) + kHexWidth + 1 + bytes.size());
    if (stamps) {
        putTime(row, msecs);
        row += QStringLiteral("  ");
    }
    const qsizetype hexStart = row.size();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        row += QChar(kDigits[b >> 4]);
        row += QChar(kDigits[b & 15]);
        row += u' ';
    }
    row += QString(hexStart + kHexWidth + 1 - row.size(), u' ');
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        row += (b >= 0x20 && b < 0x7f) ? QChar(b) : QChar(u'.');
    }
    return row;
}

bool TerminalView::keepOptions(Options options) {
    const bool same = options.stamps == m_options.stamps && options.hex == m_options.hex;
    m_options = options;
    return same;
}

int TerminalView::draw(QTextDocument& doc, const TerminalLines& lines, const TerminalLines::Changes& changes,
                       Options options) {
    const auto& all = lines.lines();
    const int count = int(all.size());
    int from = 0;
    int changedAt = doc.characterCount();
    if (keepOptions(options) && !changes.reset && changes.dropped < m_rows) {
        if (changes.dropped > 0) {
            removeLeadingRows(doc, changes.dropped);
            m_rows -= changes.dropped;
            changedAt = 0;
        }
        from = std::min({changes.changedFrom, count, m_rows});
        if (changes.frontCut && from > 0) {
            // The first line lost characters at its start: only its own row is redone.
            QTextCursor c(&doc);
            c.setPosition(0);
            c.setPosition(endOfRow(doc, 0), QTextCursor::KeepAnchor);
            c.insertText(lineRow(all.front()));
            changedAt = 0;
        }
        if (from >= count && from >= m_rows)
            return changedAt;
    }
    QString text;
    for (int i = from; i < count; ++i) {
        if (i > from)
            text += u'\n';
        text += lineRow(all[size_t(i)]);
    }
    m_rows = count;
    return std::min(changedAt, replaceFromRow(doc, from, text));
}

int TerminalView::draw(QTextDocument& doc, const TerminalBytes& bytes, const TerminalBytes::Changes& changes,
                       Options options) {
    const int count = bytes.rowCount();
    int from = 0;
    int changedAt = doc.characterCount();
    if (keepOptions(options) && !changes.reset && changes.droppedRows < m_rows) {
        if (changes.droppedRows > 0) {
            removeLeadingRows(doc, changes.droppedRows);
            m_rows -= changes.droppedRows;
            changedAt = 0;
        }
        // Bytes only come at the end: what is redone is the last row drawn, when it was not full, and the new
        // rows after it.
        from = std::min({changes.changedFrom, count, m_rows});
        if (from >= count && from >= m_rows)
            return changedAt;
    }
    QString text;
    text.reserve((count - from) * (kStampWidth + kHexWidth + 1 + kHexBytesPerRow + 1));
    for (int i = from; i < count; ++i) {
        if (i > from)
            text += u'\n';
        text += hexRow(bytes.row(i), bytes.rowTime(i), m_options.stamps);
    }
    m_rows = count;
    return std::min(changedAt, replaceFromRow(doc, from, text));
}
