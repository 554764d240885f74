// The bus health arithmetic: reply time figures (last, mean, 95th percentile over the recent window, max)
// and the bookkeeping of polls, replies, time-outs and bad replies per address.
#include "BusHealth.h"
#include "ReplyTimeStats.h"

#include <QTest>

class TestBusHealth : public QObject {
    Q_OBJECT
private slots:
    void replyTimeFigures_data() {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<int>("last");
        QTest::addColumn<double>("mean");
        QTest::addColumn<int>("p95");
        QTest::addColumn<int>("max");
        QTest::newRow("nothing timed") << QList<int>{} << 0 << 0.0 << 0 << 0;
        QTest::newRow("one reply") << QList<int>{17} << 17 << 17.0 << 17 << 17;
        // Nearest rank: ceil(0.95 * 20) = 19th of 1..20.
        QList<int> ramp;
        for (int i = 20; i >= 1; --i)
            ramp << i;
        QTest::newRow("twenty, out of order") << ramp << 1 << 10.5 << 19 << 20;
        // ceil(0.95 * 10) = 10th: the one slow reply of ten is the percentile.
        QTest::newRow("one slow of ten")
            << QList<int>{5, 5, 5, 5, 5, 5, 5, 5, 5, 400} << 400 << 44.5 << 400 << 400;
        // ceil(0.95 * 100) = 95th: five slow replies of a hundred stay above it.
        QList<int> fewSlow(95, 10);
        fewSlow << QList<int>(5, 300);
        QTest::newRow("five slow of a hundred") << fewSlow << 300 << 24.5 << 10 << 300;
        QTest::newRow("a negative time counts as 0") << QList<int>{-3, 4} << 4 << 2.0 << 4 << 4;
    }
    void replyTimeFigures() {
        QFETCH(QList<int>, times);
        ReplyTimeStats stats;
        for (int ms : times)
            stats.add(ms);
        QCOMPARE(stats.count(), times.size());
        QTEST(stats.last(), "last");
        QTEST(stats.mean(), "mean");
        QTEST(stats.percentile95(), "p95");
        QTEST(stats.max(), "max");
    }

    void percentileLooksAtTheRecentWindowOnly() {
        ReplyTimeStats stats;
        // A slow start, then a full window of quick replies: the percentile forgets the slow ones, the mean
        // and the maximum keep them.
        for (int i = 0; i < 50; ++i)
            stats.add(900);
        for (int i = 0; i < ReplyTimeStats::kWindow; ++i)
            stats.add(20);
        QCOMPARE(stats.percentile95(), 20);
        QCOMPARE(stats.max(), 900);
        QCOMPARE(stats.mean(),
                 (50.0 * 900 + ReplyTimeStats::kWindow * 20.0) / (50 + ReplyTimeStats::kWindow));
        stats.reset();
        QCOMPARE(stats.count(), 0);
        QCOMPARE(stats.max(), 0);
        QCOMPARE(stats.percentile95(), 0);
    }

    void pollsRepliesTimeoutsAndBadReplies() {
        BusHealth h;
        h.polled(u'A', 1000, 500);
        h.answered(u'A', 1012, true); // 12 ms
        h.polled(u'A', 1100, 500);
        h.answered(u'A', 1130, false); // a bad reply: counted, not timed
        h.polled(u'A', 1200, 500);
        h.timedOut(u'A');
        h.polled(u'B', 1300, 500);
        h.answered(u'B', 1308, true);
        h.answered(u'B', 1309, true); // nothing outstanding: not counted
        const QList<BusHealth::Row> rows = h.rows();
        QCOMPARE(rows.size(), 2);
        const BusHealth::Row& a = rows[0];
        QCOMPARE(a.address, QChar(u'A'));
        QCOMPARE(a.polls, 3);
        QCOMPARE(a.replies, 2);
        QCOMPARE(a.badReplies, 1);
        QCOMPARE(a.timeouts, 1);
        QCOMPARE(a.timed, 1);
        QCOMPARE(a.lastMs, 12);
        QCOMPARE(a.lastReplyAtMs, 1130);
        QCOMPARE(rows[1].address, QChar(u'B'));
        QCOMPARE(rows[1].replies, 1);
        QCOMPARE(rows[1].lastMs, 8);
    }

    void repliesPairWithTheOldestOutstandingPoll() {
        BusHealth h;
        // Two polls out before the first reply (a fast sampling interval): each reply is timed from its own
        // poll.
        h.polled(u'C', 0, 2000);
        h.polled(u'C', 100, 2000);
        h.answered(u'C', 130, true);
        h.answered(u'C', 160, true);
        const BusHealth::Row r = h.rows().first();
        QCOMPARE(r.timed, 2);
        QCOMPARE(r.maxMs, 130);
        QCOMPARE(r.lastMs, 60);
    }

    void outstandingPollsExpireAtTheirLimit() {
        BusHealth h;
        h.polled(u'D', 0, 2000);
        h.polled(u'D', 100, 2000);
        h.expire(2000); // not past the first limit yet
        QCOMPARE(h.rows().first().timeouts, 0);
        h.expire(2001);
        QCOMPARE(h.rows().first().timeouts, 1);
        // A reply after the first one timed out answers the second poll.
        h.answered(u'D', 2050, true);
        QCOMPARE(h.rows().first().lastMs, 1950);
        QCOMPARE(h.rows().first().replies, 1);
    }

    void aFullQueueCountsTheOldestAsTimedOut() {
        BusHealth h;
        for (int i = 0; i <= BusHealth::kOutstandingLimit; ++i)
            h.polled(u'E', i, 1000000);
        QCOMPARE(h.rows().first().polls, BusHealth::kOutstandingLimit + 1);
        QCOMPARE(h.rows().first().timeouts, 1);
    }

    void withdrawnForgottenAndReset() {
        BusHealth h;
        h.polled(u'F', 0, 500);
        h.withdrawn(u'F'); // its reply was passed over: the poll does not count
        QCOMPARE(h.rows().first().polls, 0);
        h.polled(u'F', 10, 500);
        h.polled(u'G', 10, 500);
        h.forgetOutstanding(); // the monitor stopped
        h.expire(10000);
        QCOMPARE(h.rows().first().polls, 0);
        QCOMPARE(h.rows().first().timeouts, 0);
        h.answered(u'F', 20, true);
        QCOMPARE(h.rows().first().replies, 0);
        h.reset();
        QVERIFY(h.rows().isEmpty());
        // Addresses outside 7-bit ASCII are no device addresses: ignored.
        h.polled(QChar(0xE9), 0, 500);
        QVERIFY(h.rows().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBusHealth)
#include "test_bus_health.moc"
