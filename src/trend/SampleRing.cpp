// Ring of timed samples in blocks.
#include "SampleRing.h"

#include <algorithm>

namespace trend {

SampleRing::SampleRing(qsizetype limit) : m_limit(std::max<qsizetype>(1, limit)) {}

void SampleRing::push(const Sample& s) {
    Sample in = s;
    if (m_size > 0 && in.ms < newest().ms)
        in.ms = newest().ms;
    if (m_size == m_limit)
        dropOldest(); // full at its limit: the newest takes the oldest's place
    const size_t j = size_t(m_head + m_size);
    if (j / size_t(kBlock) == m_blocks.size())
        m_blocks.emplace_back(size_t(kBlock));
    m_blocks[j / size_t(kBlock)][j % size_t(kBlock)] = in;
    ++m_size;
}

void SampleRing::dropOldest() {
    if (m_size == 0)
        return;
    ++m_head;
    --m_size;
    release();
}

void SampleRing::dropBefore(qint64 ms) {
    const qsizetype n = lowerBound(ms);
    if (n == 0)
        return;
    m_head += n;
    m_size -= n;
    release();
}

void SampleRing::dropFrom(qint64 ms) {
    m_size = lowerBound(ms);
    release();
}

void SampleRing::clear() {
    m_size = 0;
    release();
}

void SampleRing::release() {
    if (m_size == 0) {
        std::vector<std::vector<Sample>>().swap(m_blocks);
        m_head = 0;
        return;
    }
    // Blocks wholly before the oldest sample, and wholly after the newest.
    const qsizetype before = m_head / kBlock;
    if (before > 0) {
        m_blocks.erase(m_blocks.begin(), m_blocks.begin() + before);
        m_head -= before * kBlock;
    }
    const size_t used = size_t((m_head + m_size + kBlock - 1) / kBlock);
    if (m_blocks.size() > used)
        m_blocks.resize(used);
    // The index of a ring that held many more samples than it does now.
    if (m_blocks.capacity() > 4 * std::max<size_t>(m_blocks.size(), 8))
        m_blocks.shrink_to_fit();
}

size_t SampleRing::bytes() const {
    size_t n = m_blocks.capacity() * sizeof(std::vector<Sample>);
    for (const std::vector<Sample>& b : m_blocks)
        n += b.capacity() * sizeof(Sample);
    return n;
}

qsizetype SampleRing::lowerBound(qint64 ms) const {
    qsizetype lo = 0;
    qsizetype hi = m_size;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (at(mid).ms < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace trend
