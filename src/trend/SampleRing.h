// A ring of timed samples, oldest first, up to its limit: past it each new sample takes the place of the
// oldest. Times never go back, so a time range is found by binary search.
//
// The samples lie in blocks of kBlock, each allocated when the ring reaches it and freed as soon as every
// sample in it has been dropped: the storage follows what the ring holds now, never what it once held (a
// device's hour of samples, once trimmed away, gives its memory back). Beside the samples it holds, a ring
// keeps at most two part-filled blocks (the oldest's and the newest's) and the blocks' index; an empty ring
// keeps nothing.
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
    // Samples per block of storage (6 kB).
    static constexpr qsizetype kBlock = 256;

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
        const size_t j = size_t(m_head + i);
        return m_blocks[j / size_t(kBlock)][j % size_t(kBlock)];
    }
    [[nodiscard]] const Sample& oldest() const { return at(0); }
    [[nodiscard]] const Sample& newest() const { return at(m_size - 1); }
    // The index of the first sample at or after `ms` (size() when there is none).
    [[nodiscard]] qsizetype lowerBound(qint64 ms) const;
    // Bytes allocated for the ring's storage: its blocks and their index.
    [[nodiscard]] size_t bytes() const;

private:
    // Frees the blocks no sample lies in any more.
    void release();

    std::vector<std::vector<Sample>> m_blocks; // each exactly kBlock samples
    qsizetype m_head = 0;                      // index of the oldest sample in m_blocks.front()
    qsizetype m_size = 0;
    qsizetype m_limit;
};

} // namespace trend
