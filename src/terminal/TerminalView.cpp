// Drawing the terminal's lines with their times or as hex.
#include "TerminalView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <numeric>

namespace {

// The width of a row's hex part: sixteen pairs, each with the space after it.
constexpr int kHexWidth = TerminalView::kHexBytesPerRow * 3;

void putTwoDigits(QString& out, int n) {
    out += QChar(u'0' + n / 10);
    out += QChar(u'0' + n % 10);
}

QString hexRow(QByteArrayView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString row;
    row.reserve(kHexWidth + 1 + bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        row += QChar(kDigits[b >> 4]);
        row += QChar(kDigits[b & 15]);
        row += u' ';
    }
    row += QString(kHexWidth - row.size() + 1, u' ');
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        row += (b >= 0x20 && b < 0x7f) ? QChar(b) : QChar(u'.');
    }
    return row;
}

int endOfRow(const QTextDocument& doc, int row) {
    const QTextBlock b = doc.findBlockByNumber(row);
    return b.position() + b.length() - 1;
}

} // namespace

QString TerminalView::timeText(int msecs) {
    QString out;
    out.reserve(12);
    putTwoDigits(out, msecs / 3600000 % 24);
    out += u':';
    putTwoDigits(out, msecs / 60000 % 60);
    out += u':';
    putTwoDigits(out, msecs / 1000 % 60);
    out += u'.';
    out += QChar(u'0' + msecs % 1000 / 100);
    putTwoDigits(out, msecs % 100);
    return out;
}

QStringList TerminalView::rows(const TerminalLines::Line& line, Options options) {
    const QString stamp = options.stamps ? timeText(line.msecs) + QStringLiteral("  ") : QString();
    if (!options.hex)
        return {stamp + line.text};
    QByteArray bytes = line.text.toLatin1();
    if (line.ended)
        bytes += "\r\n";
    QStringList out;
    for (qsizetype at = 0; at < bytes.size(); at += kHexBytesPerRow) {
        // The time on the line's first row; the rows after it are indented to the same column.
        const QString lead = at == 0 ? stamp : QString(stamp.size(), u' ');
        out += lead + hexRow(QByteArrayView(bytes.constData() + at,
                                            std::min<qsizetype>(kHexBytesPerRow, bytes.size() - at)));
    }
    if (out.isEmpty())
        out += stamp;
    return out;
}

int TerminalView::draw(QTextDocument& doc, const TerminalLines& lines, const TerminalLines::Changes& changes,
                       Options options) {
    const bool sameOptions = options.stamps == m_options.stamps && options.hex == m_options.hex;
    m_options = options;
    if (changes.reset || !sameOptions || changes.dropped >= int(m_rows.size())) {
        redraw(doc, lines);
        return 0;
    }
    if (changes.dropped > 0) {
        const int rowsGone = std::accumulate(m_rows.begin(), m_rows.begin() + changes.dropped, 0);
        QTextCursor c(&doc);
        c.setPosition(0);
        c.setPosition(doc.findBlockByNumber(rowsGone).position(), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        m_rows.erase(m_rows.begin(), m_rows.begin() + changes.dropped);
    }
    const int from = std::min(changes.changedFrom, int(lines.lines().size()));
    if (changes.frontCut && from > 0) {
        // The first line lost characters at its start: only its own rows are redone.
        const QStringList first = rows(lines.lines().front(), m_options);
        QTextCursor c(&doc);
        c.setPosition(0);
        c.setPosition(endOfRow(doc, m_rows.front() - 1), QTextCursor::KeepAnchor);
        c.insertText(first.join(u'\n'));
        m_rows.front() = int(first.size());
    }
    int changedAt = changes.dropped > 0 || changes.frontCut ? 0 : doc.characterCount();
    if (from < int(lines.lines().size()) || from < int(m_rows.size())) {
        const int firstRow = std::accumulate(m_rows.begin(), m_rows.begin() + from, 0);
        changedAt = std::min(changedAt, redrawFrom(doc, lines, from, firstRow));
    }
    return changedAt;
}

void TerminalView::redraw(QTextDocument& doc, const TerminalLines& lines) {
    m_rows.clear();
    redrawFrom(doc, lines, 0, 0);
}

int TerminalView::redrawFrom(QTextDocument& doc, const TerminalLines& lines, int from, int firstRow) {
    m_rows.resize(size_t(from));
    QString text;
    const auto& all = lines.lines();
    for (size_t i = size_t(from); i < all.size(); ++i) {
        const QStringList r = rows(all[i], m_options);
        if (firstRow > 0 || i > size_t(from))
            text += u'\n';
        text += r.join(u'\n');
        m_rows.push_back(int(r.size()));
    }
    QTextCursor c(&doc);
    const int at = firstRow > 0 ? endOfRow(doc, firstRow - 1) : 0;
    c.setPosition(at);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (text.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(text);
    return at;
}
