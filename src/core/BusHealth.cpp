// Bus health bookkeeping.
#include "BusHealth.h"

namespace {
// One entry for each 7-bit character code.
constexpr int kCodes = 128;
} // namespace

BusHealth::BusHealth() : m_entries(kCodes) {}

// Code 0 and codes from 128 up get no entry, so every public method ignores them.
BusHealth::Entry* BusHealth::entry(QChar address) {
    const ushort code = address.unicode();
    return code > 0 && code < kCodes ? &m_entries[code] : nullptr;
}

// Drops from the oldest poll and stops at the first one still in time. A deadline equal to nowMs
// is not yet past.
void BusHealth::expire(Entry& e, qint64 nowMs) {
    while (e.waiting > 0 && e.outstanding[std::size_t(e.first)].deadlineMs < nowMs) {
        ++e.timeouts;
        dropOldest(e);
    }
}

// Expired polls are counted first, so the ring is full only when all 64 are still in time; then
// the oldest counts as timed out to make room. For example, with first at 60 and 10 waiting, the
// new poll goes to slot (60 + 10) % 64 = 6.
void BusHealth::polled(QChar address, qint64 nowMs, int limitMs) {
    Entry* e = entry(address);
    if (!e)
        return;
    e->used = true;
    ++e->polls;
    expire(*e, nowMs);
    if (e->waiting == kOutstandingLimit) {
        ++e->timeouts;
        dropOldest(*e);
    }
    const int at = (e->first + e->waiting) % kOutstandingLimit;
    e->outstanding[std::size_t(at)] = {nowMs, nowMs + limitMs};
    ++e->waiting;
}

// Expiry runs first, so the reply goes to the oldest poll still in time. Its time is nowMs minus
// that poll's sentMs, and it enters the figures only for a good reply.
void BusHealth::answered(QChar address, qint64 nowMs, bool good) {
    Entry* e = entry(address);
    if (!e)
        return;
    expire(*e, nowMs);
    if (e->waiting == 0)
        return;
    const qint64 sent = e->outstanding[std::size_t(e->first)].sentMs;
    dropOldest(*e);
    ++e->replies;
    e->lastReplyAtMs = nowMs;
    if (good)
        e->times.add(int(nowMs - sent));
    else
        ++e->badReplies;
}

void BusHealth::timedOut(QChar address) {
    Entry* e = entry(address);
    if (!e || e->waiting == 0)
        return;
    ++e->timeouts;
    dropOldest(*e);
}

void BusHealth::late(QChar address) {
    if (Entry* e = entry(address)) {
        e->used = true;
        ++e->lateReplies;
    }
}

// The poll is taken back out of the poll count, so it counts as neither answered nor timed out.
void BusHealth::withdrawn(QChar address) {
    Entry* e = entry(address);
    if (!e || e->waiting == 0)
        return;
    --e->polls;
    dropOldest(*e);
}

void BusHealth::expire(qint64 nowMs) {
    for (Entry& e : m_entries)
        expire(e, nowMs);
}

// Only the awaited polls are removed; the figures already counted stay.
void BusHealth::forgetOutstanding() {
    for (Entry& e : m_entries) {
        e.polls -= e.waiting;
        e.waiting = 0;
    }
}

// Assigning a fresh Entry also clears used, so rows() shows nothing until the next poll or late
// reply.
void BusHealth::reset() {
    for (Entry& e : m_entries) {
        Entry fresh;
        e = fresh;
    }
}

// Walking the codes in order gives the rows in character order; entries never used are skipped.
QList<BusHealth::Row> BusHealth::rows() const {
    QList<Row> out;
    for (int code = 0; code < kCodes; ++code) {
        const Entry& e = m_entries[std::size_t(code)];
        if (!e.used)
            continue;
        Row r;
        r.address = QChar(code);
        r.polls = e.polls;
        r.replies = e.replies;
        r.timeouts = e.timeouts;
        r.badReplies = e.badReplies;
        r.lateReplies = e.lateReplies;
        r.timed = e.times.count();
        r.lastMs = e.times.last();
        r.meanMs = e.times.mean();
        r.p95Ms = e.times.percentile95();
        r.maxMs = e.times.max();
        r.lastReplyAtMs = e.lastReplyAtMs;
        out << r;
    }
    return out;
}
