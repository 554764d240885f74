// Reply time figures of one device address: the last reply time, the mean and the maximum over every reply
// since the last reset, and the 95th percentile over a bounded window of the most recent replies. Fixed
// storage: adding a time never allocates.
#pragma once

#include <QtGlobal>

#include <array>

class ReplyTimeStats {
public:
    // The percentile looks at this many of the latest reply times.
    static constexpr int kWindow = 128;

    void add(int ms);
    void reset() { *this = ReplyTimeStats{}; }

    // Replies timed since the last reset.
    [[nodiscard]] qint64 count() const { return m_count; }
    // 0 while nothing was timed.
    [[nodiscard]] int last() const { return m_last; }
    [[nodiscard]] double mean() const { return m_count ? double(m_sum) / double(m_count) : 0.0; }
    [[nodiscard]] int max() const { return m_max; }
    // Nearest rank over the window: the smallest time that at least 95 % of the window's times do not
    // exceed.
    [[nodiscard]] int percentile95() const;

private:
    std::array<int, kWindow> m_window{};
    int m_next = 0;   // where the next time goes
    int m_filled = 0; // how many of the window hold a time
    qint64 m_count = 0;
    qint64 m_sum = 0;
    int m_last = 0;
    int m_max = 0;
};
