// Reply time figures.
#include "ReplyTimeStats.h"

#include <algorithm>

// The window is a ring: from the 129th time on, the oldest entry is overwritten. Count, sum and
// maximum keep every time, with negatives entered as 0.
void ReplyTimeStats::add(int ms) {
    ms = std::max(ms, 0);
    m_window[std::size_t(m_next)] = ms;
    m_next = (m_next + 1) % kWindow;
    m_filled = std::min(m_filled + 1, kWindow);
    ++m_count;
    m_sum += ms;
    m_last = ms;
    m_max = std::max(m_max, ms);
}

int ReplyTimeStats::percentile95() const {
    if (m_filled == 0)
        return 0;
    std::array<int, kWindow> sorted = m_window;
    const auto end = sorted.begin() + m_filled;
    // Rank ceil(0.95 n), counted from 1.
    const int rank = (95 * m_filled + 99) / 100;
    const auto nth = sorted.begin() + (rank - 1);
    std::nth_element(sorted.begin(), nth, end);
    return *nth;
}
