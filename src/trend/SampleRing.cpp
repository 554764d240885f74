// Growing ring of timed samples.
#include "SampleRing.h"

#include <algorithm>

namespace trend {

namespace {
constexpr qsizetype kFirstCapacity = 64;
}

SampleRing::SampleRing(qsizetype limit) : m_limit(std::max<qsizetype>(1, limit)) {}

void SampleRing::grow() {
    const qsizetype capacity = qsizetype(m_buf.size());
    const qsizetype next = std::min(m_limit, std::max(kFirstCapacity, capacity * 2));
    std::vector<Sample> bigger;
    bigger.reserve(size_t(next));
    for (qsizetype i = 0; i < m_size; ++i)
        bigger.push_back(at(i));
    bigger.resize(size_t(next));
    m_buf.swap(bigger);
    m_head = 0;
}

void SampleRing::push(const Sample& s) {
    Sample in = s;
    if (m_size > 0 && in.ms < newest().ms)
        in.ms = newest().ms;
    if (m_size == qsizetype(m_buf.size())) {
        if (qsizetype(m_buf.size()) < m_limit) {
            grow();
        } else {
            // Full at its limit: the newest takes the oldest's place.
            m_buf[size_t(m_head)] = in;
            m_head = (m_head + 1) % qsizetype(m_buf.size());
            return;
        }
    }
    m_buf[size_t((m_head + m_size) % qsizetype(m_buf.size()))] = in;
    ++m_size;
}

void SampleRing::dropOldest() {
    if (m_size == 0)
        return;
    m_head = (m_head + 1) % qsizetype(m_buf.size());
    --m_size;
}

void SampleRing::dropBefore(qint64 ms) {
    const qsizetype n = lowerBound(ms);
    if (n == 0)
        return;
    m_head = (m_head + n) % qsizetype(m_buf.size());
    m_size -= n;
}

void SampleRing::dropFrom(qint64 ms) {
    m_size = lowerBound(ms);
}

void SampleRing::clear() {
    m_head = 0;
    m_size = 0;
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
