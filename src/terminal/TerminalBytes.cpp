// The terminal's bytes as they came.
#include "TerminalBytes.h"

#include "TerminalText.h"

#include <algorithm>

// Dropping whole rows leaves every other row with the bytes and the time it had: nothing but the front of
// the drawing goes.
static_assert(terminaltext::trimCount % TerminalBytes::kRowBytes == 0);

void TerminalBytes::add(QByteArrayView bytes, const std::function<int()>& now) {
    if (m_bytes.size() > terminaltext::maxTerminalText)
        dropLeading(terminaltext::trimCount);
    if (bytes.isEmpty())
        return;
    const qsizetype before = m_bytes.size();
    m_bytes.append(bytes);
    // The row holding the first new byte changes; it is new when the last one was full.
    const int firstChanged = int(before / kRowBytes);
    m_changedFrom = m_changed ? std::min(m_changedFrom, firstChanged) : firstChanged;
    m_changed = true;
    const qsizetype rows = (m_bytes.size() + kRowBytes - 1) / kRowBytes;
    if (qsizetype(m_rowTimes.size()) < rows) {
        const int msecs = now();
        m_rowTimes.resize(size_t(rows), msecs);
    }
}

void TerminalBytes::replace(QByteArrayView bytes, int msecs) {
    m_bytes = bytes.toByteArray();
    m_rowTimes.assign(size_t((m_bytes.size() + kRowBytes - 1) / kRowBytes), msecs);
    m_reset = true;
}

void TerminalBytes::dropLeading(qsizetype count) {
    const int rows = int(std::min(count, m_bytes.size()) / kRowBytes);
    m_bytes.remove(0, qsizetype(rows) * kRowBytes);
    m_rowTimes.erase(m_rowTimes.begin(), m_rowTimes.begin() + rows);
    m_droppedRows += rows;
    m_changedFrom = std::max(0, m_changedFrom - rows);
}

QByteArrayView TerminalBytes::row(int index) const {
    const qsizetype at = qsizetype(index) * kRowBytes;
    return QByteArrayView(m_bytes).sliced(at, std::min<qsizetype>(kRowBytes, m_bytes.size() - at));
}

TerminalBytes::Changes TerminalBytes::takeChanges() {
    Changes c{m_reset, m_droppedRows, m_changed ? m_changedFrom : rowCount()};
    m_reset = false;
    m_droppedRows = 0;
    m_changed = false;
    m_changedFrom = rowCount();
    return c;
}
