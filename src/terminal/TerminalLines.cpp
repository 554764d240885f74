// The terminal's held text as lines with their times.
#include "TerminalLines.h"

#include "TerminalText.h"

#include <QStringList>
#include <algorithm>

void TerminalLines::add(const terminaltext::Received& chunk, const std::function<int()>& now) {
    if (m_length > terminaltext::maxTerminalText)
        dropLeading(terminaltext::trimCount);
    if (chunk.eraseLast)
        eraseLast();
    const QString& text = chunk.text;
    qsizetype at = 0;
    while (at < text.size()) {
        // The rules leave every CR followed by its LF: the text is runs of characters and CR LF pairs.
        qsizetype cr = text.indexOf(u'\r', at);
        if (cr < 0)
            cr = text.size();
        if (m_lines.empty() || m_lines.back().ended)
            m_lines.push_back(Line{QString(), now(), false});
        Line& line = m_lines.back();
        changed(int(m_lines.size()) - 1);
        line.text += QStringView(text).mid(at, cr - at);
        m_length += cr - at;
        at = cr;
        if (at < text.size()) {
            line.ended = true;
            m_length += 2;
            at += 2;
        }
    }
}

void TerminalLines::eraseLast() {
    if (m_lines.empty())
        return;
    Line& line = m_lines.back();
    changed(int(m_lines.size()) - 1);
    if (line.ended) {
        line.ended = false; // the line break goes as one
        m_length -= 2;
    } else if (!line.text.isEmpty()) {
        line.text.chop(1);
        --m_length;
    }
    // A line left without characters has no first character any more: the next one starts it anew.
    if (line.text.isEmpty() && !line.ended)
        m_lines.pop_back();
}

void TerminalLines::replace(const QString& text, int msecs) {
    m_lines.clear();
    m_length = 0;
    m_reset = true;
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList parts = normalized.split(u'\n');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool ended = i + 1 < parts.size();
        if (parts[i].isEmpty() && !ended)
            break;
        m_lines.push_back(Line{parts[i], msecs, ended});
        m_length += parts[i].size() + (ended ? 2 : 0);
    }
}

void TerminalLines::dropLeading(qsizetype count) {
    qsizetype left = count;
    while (left > 0 && !m_lines.empty()) {
        Line& first = m_lines.front();
        if (left <= first.text.size()) {
            // The cut falls inside the first line's characters; its line break stays.
            first.text.remove(0, left);
            m_length -= left;
            m_frontCut = true;
            if (first.text.isEmpty() && !first.ended) {
                m_lines.pop_front();
                ++m_dropped;
                m_frontCut = false;
            }
            break;
        }
        // The whole line goes, a cut between its CR and LF taking the line break with it.
        left -= first.text.size() + (first.ended ? 2 : 0);
        m_length -= first.text.size() + (first.ended ? 2 : 0);
        m_lines.pop_front();
        ++m_dropped;
        m_frontCut = false;
        m_changedFrom = std::max(0, m_changedFrom - 1);
    }
}

QString TerminalLines::plainText() const {
    QString out;
    out.reserve(m_length);
    for (const Line& line : m_lines) {
        out += line.text;
        if (line.ended)
            out += u'\n';
    }
    return out;
}

TerminalLines::Changes TerminalLines::takeChanges() {
    Changes c{m_reset, m_dropped, m_frontCut, m_changedFrom};
    m_reset = false;
    m_dropped = 0;
    m_frontCut = false;
    m_changed = false;
    m_changedFrom = int(m_lines.size());
    return c;
}
