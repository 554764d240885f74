// The bus health bookkeeping: for every address either monitor polls, the polls, replies, time-outs and bad
// replies, the reply time figures and when the last reply came. The monitors tell it what happens on the
// line; the bus health window reads rows from it. Storage for every address is made once, so a poll costs
// no allocation and no text work.
#pragma once

#include "ReplyTimeStats.h"

#include <QChar>
#include <QList>
#include <QString>

#include <array>
#include <vector>

class BusHealth {
public:
    // Polls of one address still awaiting their reply; an older one is counted as timed out when a new
    // one would not fit.
    static constexpr int kOutstandingLimit = 64;

    BusHealth();

    // A read frame went out to `address` at `nowMs` (monotonic); without a reply within `limitMs` it counts
    // as timed out.
    void polled(QChar address, qint64 nowMs, int limitMs);
    // A reply to the oldest outstanding poll of `address` came at `nowMs`: a reading (`good`), or a bad
    // reply. Without an outstanding poll (a reply after its time-out was counted) nothing is counted.
    void answered(QChar address, qint64 nowMs, bool good);
    // The oldest outstanding poll of `address` got no reply in time.
    void timedOut(QChar address);
    // A reply from `address` came after its request had ended (counted, given to no request).
    void late(QChar address);
    // The oldest outstanding poll's reply was passed over (it answered a set point): the poll is not counted.
    void withdrawn(QChar address);
    // Outstanding polls past their limit count as timed out.
    void expire(qint64 nowMs);
    // A monitor stopped: what it still awaited is not counted either way.
    void forgetOutstanding();
    // Every figure back to nothing.
    void reset();

    struct Row {
        QChar address;
        qint64 polls = 0;
        qint64 replies = 0; // readings and bad replies
        qint64 timeouts = 0;
        qint64 badReplies = 0;
        qint64 lateReplies = 0;
        qint64 timed = 0; // replies whose time is in the figures below
        int lastMs = 0;
        double meanMs = 0.0;
        int p95Ms = 0;
        int maxMs = 0;
        qint64 lastReplyAtMs = -1; // monotonic; -1 before the first reply
    };
    // The addresses polled since the last reset, in character order.
    [[nodiscard]] QList<Row> rows() const;

private:
    struct Outstanding {
        qint64 sentMs = 0;
        qint64 deadlineMs = 0;
    };
    struct Entry {
        bool used = false;
        qint64 polls = 0;
        qint64 replies = 0;
        qint64 timeouts = 0;
        qint64 badReplies = 0;
        qint64 lateReplies = 0;
        qint64 lastReplyAtMs = -1;
        ReplyTimeStats times;
        std::array<Outstanding, kOutstandingLimit> outstanding{};
        int first = 0; // oldest outstanding poll
        int waiting = 0;
    };
    [[nodiscard]] Entry* entry(QChar address);
    static void dropOldest(Entry& e) {
        e.first = (e.first + 1) % kOutstandingLimit;
        --e.waiting;
    }
    static void expire(Entry& e, qint64 nowMs);

    std::vector<Entry> m_entries; // by character code, 7-bit ASCII
};
