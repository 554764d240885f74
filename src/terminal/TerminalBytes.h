// The bytes the terminal was given, exactly as they came, for the hex view: received bytes and the local
// echo of typed ones, no rule applied (a CR, an LF or a backspace is a byte like any other). They are bounded
// as the held text is: past maxTerminalText bytes before a chunk is added, the oldest trimCount go. They are
// drawn in rows of kRowBytes from the first one held, each row with the time of day its first byte came;
// the changes since the last drawing are noted so a drawing redoes only the rows that changed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>
#include <functional>

class TerminalBytes {
public:
    static constexpr int kRowBytes = 16;

    // What changed since the last takeChanges(): everything (reset), or `droppedRows` whole rows gone from
    // the front and the rows from `changedFrom` on (in today's numbering) changed or new.
    struct Changes {
        bool reset = false;
        int droppedRows = 0;
        int changedFrom = 0;
    };

    // Adds bytes at the end, the oldest dropped first when more than the bound is held. `now` gives the time
    // of day in milliseconds; it is asked only when a new row starts.
    void add(QByteArrayView bytes, const std::function<int()>& now);
    // Replaces everything with `bytes`, all of them at time `msecs`.
    void replace(QByteArrayView bytes, int msecs);

    [[nodiscard]] const QByteArray& bytes() const { return m_bytes; }
    [[nodiscard]] int rowCount() const { return int(m_rowTimes.size()); }
    [[nodiscard]] QByteArrayView row(int index) const;
    // Time of day of the row's first byte, milliseconds since midnight.
    [[nodiscard]] int rowTime(int index) const { return m_rowTimes[size_t(index)]; }

    [[nodiscard]] Changes takeChanges();
    [[nodiscard]] bool hasChanges() const { return m_reset || m_changed || m_droppedRows > 0; }

private:
    void dropLeading(qsizetype count);

    QByteArray m_bytes;
    std::deque<int> m_rowTimes; // one for each row, the last one possibly not full
    bool m_reset = true;
    int m_droppedRows = 0;
    int m_changedFrom = 0;
    bool m_changed = false;
};
