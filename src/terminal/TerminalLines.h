// What the terminal holds, apart from how it is drawn: the received text after its rules (backspaces, line
// ends, the bound on its length) as lines, each with the time of day its first character arrived. The
// changes since the last drawing are noted so a drawing can redo only the lines that changed.
#pragma once

#include <QString>
#include <algorithm>
#include <deque>
#include <functional>

namespace terminaltext {
struct Received;
} // namespace terminaltext

class TerminalLines {
public:
    struct Line {
        QString text;       // without its line break
        int msecs = 0;      // time of day of its first character, milliseconds since midnight
        bool ended = false; // a line break (CR LF) follows
    };
    // What changed since the last takeChanges(): everything (reset), or `dropped` whole lines gone from the
    // front, the first line shortened at its start (`frontCut`), and the lines from `changedFrom` on (in
    // today's numbering) changed or new.
    struct Changes {
        bool reset = false;
        int dropped = 0;
        bool frontCut = false;
        int changedFrom = 0;
    };

    // Adds one received chunk after the rules: the oldest text dropped first when more than the bound is
    // held, then the last character erased when asked (a line break as one), then the text. `now` gives
    // the time of day in milliseconds; it is asked only when a new line starts.
    void add(const terminaltext::Received& chunk, const std::function<int()>& now);
    // Replaces everything with `text` (line breaks as CR LF, or a lone LF), all of it at time `msecs`.
    void replace(const QString& text, int msecs);
    // Drops the first `count` characters (a line break counting two; a cut inside one drops it whole).
    void dropLeading(qsizetype count);

    // The held length, a line break counting as the two characters CR LF.
    [[nodiscard]] qsizetype length() const { return m_length; }
    [[nodiscard]] const std::deque<Line>& lines() const { return m_lines; }
    // The held text as the plain terminal shows it: lines joined by LF.
    [[nodiscard]] QString plainText() const;
    [[nodiscard]] Changes takeChanges();
    [[nodiscard]] bool hasChanges() const { return m_reset || m_changed || m_dropped > 0 || m_frontCut; }

private:
    void eraseLast();
    void changed(int index) {
        m_changedFrom = std::min(m_changedFrom, index);
        m_changed = true;
    }

    std::deque<Line> m_lines;
    qsizetype m_length = 0;
    bool m_reset = true;
    int m_dropped = 0;
    bool m_frontCut = false;
    int m_changedFrom = 0;
    bool m_changed = false;
};
