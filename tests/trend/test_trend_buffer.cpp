// The trend's sample ring and history: growth, the limit and wrap-around, order, time look-up, retention,
// storage that follows what a ring holds, the history's overall sample limit, and the CSV of a history.
#include "ManualClock.h"
#include "SampleRing.h"
#include "TrendHistory.h"
#include "TrendModel.h"

#include <QTest>

using trend::Sample;
using trend::SampleRing;
using trend::TrendHistory;

using Added = QList<QPair<int, qint64>>; // (unit, time)

namespace {
// Times of the held samples, oldest first, as at() indexes them.
QList<qint64> times(const SampleRing& r) {
    QList<qint64> out;
    for (qsizetype i = 0; i < r.size(); ++i)
        out << r.at(i).ms;
    return out;
}
SampleRing ringOf(qsizetype limit, const QList<qint64>& pushed) {
    // Each value is its time divided by 10, so a value shows which push it came from: time 40
    // carries 4.0.
    SampleRing r(limit);
    for (qint64 t : pushed)
        r.push({t, double(t) / 10.0, 0.0});
    return r;
}
// The times 10 * first, 10 * (first + 1), ... up to 10 * (end - 1).
QList<qint64> tenths(int first, int end) {
    // tenths(2, 5) is {20, 30, 40}; the end is excluded.
    QList<qint64> out;
    for (int i = first; i < end; ++i)
        out << qint64(i) * 10;
    return out;
}
ShownDevice device(int unit, const QString& address, const QString& name = QStringLiteral("MFC")) {
    // Unit number, its text, name, address, "SLPM" and a full scale of 100.
    return {unit, QString::number(unit), name, address, QStringLiteral("SLPM"), 100.0};
}
} // namespace

class TestTrendBuffer : public QObject {
    Q_OBJECT
private slots:
    void ringPush_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<qint64>>("pushed");
        QTest::addColumn<QList<qint64>>("held");
        QTest::newRow("below the limit: all, oldest first")
            << 100 << QList<qint64>{1, 2, 3} << QList<qint64>{1, 2, 3};
        // With limit 4 and six pushes, 10 and 20 are overwritten and the last four remain.
        QTest::newRow("at the limit: the newest replace the oldest")
            << 4 << QList<qint64>{10, 20, 30, 40, 50, 60} << QList<qint64>{30, 40, 50, 60};
        // Eight pushes into three places wrap round twice and keep 6, 7 and 8.
        QTest::newRow("wrapped more than once")
            << 3 << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8} << QList<qint64>{6, 7, 8};
        // 300 samples under a limit of 1000 all stay, in push order.
        QTest::newRow("grows past its first storage") << 1000 <<
            [] {
                QList<qint64> l;
                for (int i = 0; i < 300; ++i)
                    l << i;
                return l;
            }()
                                                      << [] {
                                                             QList<qint64> l;
                                                             for (int i = 0; i < 300; ++i)
                                                                 l << i;
                                                             return l;
                                                         }();
        // 20 pushed after 30 is stored at time 30, so held times do not go backwards; its value
        // stays 2.0.
        QTest::newRow("a time set back takes the newest time")
            << 8 << QList<qint64>{10, 30, 20, 40} << QList<qint64>{10, 30, 30, 40};
    }
    void ringPush() {
        QFETCH(int, limit);
        QFETCH(QList<qint64>, pushed);
        QFETCH(QList<qint64>, held);
        const SampleRing r = ringOf(limit, pushed);
        QCOMPARE(times(r), held);
        QVERIFY(r.size() <= r.limit());
        // The values travel with their times (a set-back time keeps its own value).
        QCOMPARE(r.newest().reading, double(pushed.last()) / 10.0);
    }

    void ringLookUpAndDrop_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<qint64>>("pushed");
        QTest::addColumn<qint64>("at");
        // lowerBound is the index of the first sample at or after `at`. dropBefore keeps the
        // samples from that index on, and dropFrom keeps those before it.
        QTest::addColumn<int>("lowerBound");
        QTest::addColumn<QList<qint64>>("afterDropBefore");
        QTest::addColumn<QList<qint64>>("afterDropFrom");
        const QList<qint64> wrapped{10, 20, 30, 40, 50, 60}; // limit 4: 30..60, stored across the end
        // 45 lies between 40 and 50, so two samples (30 and 40) come before it.
        QTest::newRow("wrapped, inside")
            << 4 << wrapped << qint64(45) << 2 << QList<qint64>{50, 60} << QList<qint64>{30, 40};
        // On a sample, 40 itself counts as at or after, so dropBefore keeps it and dropFrom
        // removes it.
        QTest::newRow("wrapped, on a sample")
            << 4 << wrapped << qint64(40) << 1 << QList<qint64>{40, 50, 60} << QList<qint64>{30};
        QTest::newRow("before all") << 4 << wrapped << qint64(0) << 0 << QList<qint64>{30, 40, 50, 60}
                                    << QList<qint64>{};
        // Past every sample, the index equals the size, 4.
        QTest::newRow("after all") << 4 << wrapped << qint64(99) << 4 << QList<qint64>{}
                                   << QList<qint64>{30, 40, 50, 60};
        QTest::newRow("empty ring") << 4 << QList<qint64>{} << qint64(5) << 0 << QList<qint64>{}
                                    << QList<qint64>{};
    }
    void ringLookUpAndDrop() {
        QFETCH(int, limit);
        QFETCH(QList<qint64>, pushed);
        QFETCH(qint64, at);
        QFETCH(int, lowerBound);
        QFETCH(QList<qint64>, afterDropBefore);
        QFETCH(QList<qint64>, afterDropFrom);
        SampleRing a = ringOf(limit, pushed);
        QCOMPARE(a.lowerBound(at), qsizetype(lowerBound));
        // The copy gives dropFrom the same starting content as dropBefore.
        SampleRing b = a;
        a.dropBefore(at);
        QCOMPARE(times(a), afterDropBefore);
        b.dropFrom(at);
        QCOMPARE(times(b), afterDropFrom);
        // The ring goes on taking samples in order after a drop, across its end.
        a.push({1000, 0, 0});
        b.push({1000, 0, 0});
        // A ring still full after the drop loses its oldest sample to the new one. In "before
        // all", 30..60 becomes 40, 50, 60, 1000; a shorter ring simply grows.
        QCOMPARE(times(a), afterDropBefore.mid(afterDropBefore.size() >= limit ? 1 : 0) << 1000);
        QCOMPARE(times(b).last(), qint64(1000));
    }

    // Rings of several blocks of storage: what they hold after each kind of drop (across the blocks' ends),
    // and their storage following what they hold rather than what they once held.
    void ringStorage_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("pushed"); // samples at 0, 10, 20...
        QTest::addColumn<QString>("drop");
        QTest::addColumn<qint64>("arg"); // a time, or how many to drop one by one
        QTest::addColumn<QList<qint64>>("held");
        // Sizes are given in blocks, so every row crosses block ends whatever kBlock is.
        constexpr int B = int(SampleRing::kBlock);
        QTest::newRow("many blocks, trimmed by time to the middle of one")
            << 100000 << 12 * B << "before" << qint64(10 * (5 * B + 7)) << tenths(5 * B + 7, 12 * B);
        QTest::newRow("trimmed by time to a block's start")
            << 100000 << 6 * B << "before" << qint64(10 * 3 * B) << tenths(3 * B, 6 * B);
        // Limit 2B+10 over 9B+3 pushes keeps the last 2B+10 indices, from 9B+3-(2B+10) = 7B-7 on.
        QTest::newRow("at its limit round several blocks")
            << 2 * B + 10 << 9 * B + 3 << "" << qint64(0) << tenths(7 * B - 7, 9 * B + 3);
        // B+1 single drops take the ring one sample past the end of its first block.
        QTest::newRow("one by one past a block's end")
            << 100000 << 3 * B << "oldest" << qint64(B + 1) << tenths(B + 1, 3 * B);
        // Dropping from time 10(B-3) keeps indices 0 to B-4.
        QTest::newRow("the newest dropped back over blocks")
            << 100000 << 5 * B << "from" << qint64(10 * (B - 3)) << tenths(0, B - 3);
        // 1 << 30 lies past every time pushed; the newest is 10(4B-1).
        QTest::newRow("emptied by time") << 100000 << 4 * B << "before" << qint64(1 << 30) << QList<qint64>{};
        QTest::newRow("emptied one by one")
            << 100000 << B + 5 << "oldest" << qint64(B + 5) << QList<qint64>{};
        QTest::newRow("cleared") << 100000 << 4 * B << "clear" << qint64(0) << QList<qint64>{};
    }
    void ringStorage() {
        QFETCH(int, limit);
        QFETCH(int, pushed);
        QFETCH(QString, drop);
        QFETCH(qint64, arg);
        QFETCH(QList<qint64>, held);
        SampleRing r(limit);
        // Sample i has time 10i and reading i, so the check below catches any sample whose value
        // has parted from its time.
        for (int i = 0; i < pushed; ++i)
            r.push({qint64(i) * 10, double(i), -double(i)});
        if (drop == QLatin1String("before"))
            r.dropBefore(arg);
        else if (drop == QLatin1String("from"))
            r.dropFrom(arg);
        else if (drop == QLatin1String("oldest"))
            for (qint64 i = 0; i < arg; ++i)
                r.dropOldest();
        else if (drop == QLatin1String("clear"))
            r.clear();
        QCOMPARE(times(r), held);
        for (qsizetype i = 0; i < r.size(); ++i)
            QCOMPARE(r.at(i).reading, double(r.at(i).ms / 10));
        // Beside the samples held, no more than the two part-filled blocks at the ends and the blocks'
        // index; nothing at all once empty.
        const size_t bound = sizeof(Sample) * size_t(r.size() + 2 * SampleRing::kBlock) + 1024;
        QVERIFY2(r.bytes() <= bound,
                 qPrintable(QStringLiteral("%1 bytes for %2 samples").arg(r.bytes()).arg(r.size())));
        if (r.isEmpty())
            QCOMPARE(r.bytes(), size_t(0));
        // It goes on taking samples after the drop, in order.
        const qint64 next = r.isEmpty() ? 1 << 30 : r.newest().ms + 10;
        for (int i = 0; i < 2 * int(SampleRing::kBlock); ++i)
            r.push({next + i, 0.5, 0.5});
        // The 2B new samples add up only to the limit: in the at-limit row the size stays at
        // 2B+10.
        QCOMPARE(r.size(), std::min<qsizetype>(held.size() + 2 * SampleRing::kBlock, limit));
        QCOMPARE(r.newest().ms, next + 2 * SampleRing::kBlock - 1);
        // The old newest sample must sit just before the 2B new ones, so nothing held was lost or
        // reordered.
        if (!held.isEmpty() && r.size() > 2 * SampleRing::kBlock)
            QCOMPARE(r.at(r.size() - 2 * SampleRing::kBlock - 1).ms, held.last());
    }

    void historyBounds_data() {
        QTest::addColumn<qint64>("retention");
        QTest::addColumn<int>("limit");
        QTest::addColumn<Added>("added");
        QTest::addColumn<QList<qint64>>("unit1");
        QTest::addColumn<QList<qint64>>("unit2");
        using P = QPair<int, qint64>;
        // With retention 100, the 0 sample is too old once 120 arrives, and the 50 sample once 151
        // arrives (more than 100 before it), so 120 and 151 remain.
        QTest::newRow("retention drops what is older than it")
            << qint64(100) << 100 << QList<P>{{1, 0}, {1, 50}, {1, 120}, {1, 151}} << QList<qint64>{120, 151}
            << QList<qint64>{};
        // With limit 3, the fourth sample drops unit 1's 10 and the fifth drops unit 2's 20: the
        // oldest of all devices goes each time.
        QTest::newRow("the overall limit drops the oldest of any device")
            << qint64(10000) << 3 << QList<P>{{1, 10}, {2, 20}, {1, 30}, {2, 40}, {2, 50}}
            << QList<qint64>{30} << QList<qint64>{40, 50};
        // Unit 2's single sample at 5 is the oldest, yet it stays, because 4 samples fit within
        // the limit of 10.
        QTest::newRow("a quiet device keeps its samples within the limit")
            << qint64(10000) << 10 << QList<P>{{2, 5}, {1, 10}, {1, 20}, {1, 30}} << QList<qint64>{10, 20, 30}
            << QList<qint64>{5};
    }
    void historyBounds() {
        QFETCH(qint64, retention);
        QFETCH(int, limit);
        QFETCH(Added, added);
        QFETCH(QList<qint64>, unit1);
        QFETCH(QList<qint64>, unit2);
        TrendHistory h(retention, limit);
        for (const auto& [unit, t] : added)
            h.add(unit, {t, 1.0, 2.0});
        QCOMPARE(times(h.samples(1)), unit1);
        QCOMPARE(times(h.samples(2)), unit2);
        QCOMPARE(h.totalSamples(), qsizetype(unit1.size() + unit2.size()));
        QVERIFY(h.totalSamples() <= limit);
    }

    void historyDropOldAndDescribe() {
        TrendHistory h(100, 1000);
        h.describe(device(1, QStringLiteral("A")));
        h.add(1, {0, 1, 1});
        h.add(1, {90, 1, 1});
        h.add(2, {95, 1, 1});
        // With retention 100, dropOld(150) removes what is older than 150 - 100 = 50: unit 1's 0
        // goes, while its 90 and unit 2's 95 stay.
        h.dropOld(150);
        QCOMPARE(times(h.samples(1)), QList<qint64>{90});
        // Unit 2 keeps its sample even though it was never described.
        QCOMPARE(h.totalSamples(), 2);
        // Same address: the same device, renamed; its samples stay.
        h.describe(device(1, QStringLiteral("A"), QStringLiteral("Renamed")));
        QCOMPARE(h.samples(1).size(), 1);
        QCOMPARE(h.device(1).name, QStringLiteral("Renamed"));
        // Another address: another device at that place of the table.
        h.describe(device(1, QStringLiteral("Q")));
        QCOMPARE(h.samples(1).size(), 0);
        // Only unit 1's samples go; unit 2's 95 is left.
        QCOMPARE(h.totalSamples(), 1);
    }

    void csvRows_data() {
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<QList<int>>("units");
        QTest::addColumn<QByteArray>("expected");
        // Each row holds a sample's time, unit number, address, reading, set point and unit text.
        const QByteArray header = "time,device,address,reading,set_point,unit\r\n";
        // 2026-01-15T10:00:00Z is 1768471200000.
        QTest::newRow("two devices merged by time, ties in the order asked")
            << qint64(1768471200000) << qint64(1768471200500) << QList<int>{1, 2}
            << header + "2026-01-15T10:00:00.000Z,1,A,2.5,3,SLPM\r\n"
                        "2026-01-15T10:00:00.100Z,2,\"B,x\",-0.125,0,\"sl\"\"m\"\r\n"
                        "2026-01-15T10:00:00.250Z,1,A,12345.678,3,SLPM\r\n"
                        "2026-01-15T10:00:00.250Z,2,\"B,x\",100,0,\"sl\"\"m\"\r\n";
        // The range includes its end: base+50 to base+250 takes the 250 sample but not the 0 one.
        QTest::newRow("only what lies in the range, only the devices asked")
            << qint64(1768471200050) << qint64(1768471200250) << QList<int>{1}
            << header + "2026-01-15T10:00:00.250Z,1,A,12345.678,3,SLPM\r\n";
        // A range holding no samples yields only the header line.
        QTest::newRow("nothing in range: the header alone")
            << qint64(1768471300000) << qint64(1768471400000) << QList<int>{1, 2} << header;
    }
    void csvRows() {
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        QFETCH(QList<int>, units);
        QFETCH(QByteArray, expected);
        TrendHistory h;
        h.describe(device(1, QStringLiteral("A")));
        h.describe({2, QStringLiteral("2"), QStringLiteral("N2"), QStringLiteral("B,x"),
                    QStringLiteral("sl\"m"), 50});
        const qint64 base = 1768471200000;
        h.add(1, {base, 2.5, 3});
        h.add(2, {base + 100, -0.125, 0});
        h.add(1, {base + 250, 12345.678, 3});
        h.add(2, {base + 250, 100, 0});
        QCOMPARE(h.csv(units, t0, t1), expected);
    }

    // Alarm marks and limits belong to the device they were raised on: another device's plot shows none of
    // them, and they are there again when its device is shown again.
    void alarmMarksAndLimitsBelongToOneDevice() {
        ManualClock clock;
        trend::TrendModel model(clock);
        const ShownDevice a{
            1, QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("SLPM"), 100};
        const ShownDevice b{
            2, QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("SLPM"), 100};
        model.showSingle(a);
        // These alarm settings are set once and still apply to b after it is shown.
        model.singleAlarmSettings(true, 5, 5);
        model.singleReading(60, 50);
        model.singleAlarm(true, 60);
        QCOMPARE(model.alarms().size(), 1);
        QCOMPARE(model.limits().size(), 1);
        clock.advanceMs(1000);
        model.showSingle(b);
        QCOMPARE(model.alarms().size(), 0);
        QCOMPARE(model.limits().size(), 0);
        model.singleReading(40, 50);
        // b's limit follows its own set point: 50 plus 5 gives 55.
        QCOMPARE(model.limits().size(), 1);
        QCOMPARE(model.limits().at(0).reading, 55.0);
        model.modeEnded();
        // After the mode ends, showing a again brings back its alarm at 60.
        model.showSingle(a);
        QCOMPARE(model.alarms().size(), 1);
        QCOMPARE(model.alarms().at(0).reading, 60.0);
    }

    // A device whose unit or range changed starts a new series: no sample taken in SLPM is exported as SCCM.
    void unitChangeStartsANewSeries_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("fullScale");
        QTest::addColumn<bool>("kept");
        // The same unit and range keep the two samples already held.
        QTest::newRow("same") << "SLPM" << 100.0 << true;
        QTest::newRow("other unit") << "SCCM" << 100000.0 << false;
        QTest::newRow("other range") << "SLPM" << 50.0 << false;
    }
    void unitChangeStartsANewSeries() {
        QFETCH(QString, unit);
        QFETCH(double, fullScale);
        QFETCH(bool, kept);
        TrendHistory h(60000, 1000);
        h.describe({1, QStringLiteral("1"), QStringLiteral("Air"), QStringLiteral("A"),
                    QStringLiteral("SLPM"), 100});
        h.add(1, {1000, 50, 50});
        h.add(1, {2000, 51, 50});
        // Describing the device again with another unit or full scale clears its samples, and then
        // the export lists none.
        h.describe({1, QStringLiteral("1"), QStringLiteral("Air"), QStringLiteral("A"), unit, fullScale});
        QCOMPARE(h.samples(1).size(), kept ? 2 : 0);
        const QByteArray csv = h.csv({1}, 0, 10000);
        // Rows are counted by their CRLF endings, minus the header's own.
        QCOMPARE(csv.count("\r\n") - 1, kept ? 2 : 0); // rows below the header
    }
};

int main(int argc, char** argv) {
    // The CSV writes local time with its offset: the test stands in UTC.
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    TestTrendBuffer t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_trend_buffer.moc"
