// A ring of timed samples, oldest first: it grows on demand up to its limit, then each new sample takes
// the place of the oldest. Times never go back, so a time range is found by binary search.
#pragma once

#include <QtGlobal>
#include <vector>

namespace trend {

struct Sample {
    qint64 ms = 0; // milliseconds since the epoch
    double reading = 0.0;
    double setPoint = 0.0;
};

class SampleRing {
public:
    explicit SampleRing(qsizetype limit);

    // Appends a sample. A time before the newest sample's (the wall clock was set back) takes the newest
    // time, so the ring stays in order. When the ring holds `limit()` samples the oldest is dropped.
    void push(const Sample& s);
    // Drops every sample older than `ms`.
    void dropBefore(qint64 ms);
    // Drops the oldest sample (no-op when empty).
    void dropOldest();
    // Drops the samples at or after `ms` (from the newest back).
    void dropFrom(qint64 ms);
    void clear();

    [[nodiscard]] qsizetype size() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    [[nodiscard]] qsizetype limit() const { return m_limit; }
    // Sample `i` counted from the oldest (0) to the newest (size() - 1).
    [[nodiscard]] const Sample& at(qsizetype i) const {
        return m_buf[size_t((m_head + i) % qsizetype(m_buf.size()))];
    }
    [[nodiscard]] const Sample& oldest() const { return at(0); }
    [[nodiscard]] const Sample& newest() const { return at(m_size - 1); }
    // The index of the first sample at or after `ms` (size() when there is none).
    [[nodiscard]] qsizetype lowerBound(qint64 ms) const;
    // Bytes held by the ring's storage.
    [[nodiscard]] size_t bytes() const { return m_buf.capacity() * sizeof(Sample); }

private:
    void grow();

    std::vector<Sample> m_buf;
    qsizetype m_head = 0; // index of the oldest sample in m_buf
    qsizetype m_size = 0;
    qsizetype m_limit;
};

} // namespace trend
