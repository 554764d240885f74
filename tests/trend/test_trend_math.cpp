// Decimation of a sample ring (min and max of each pixel column kept, in order; the time range's bounds;
// a ring wrapped round), the vertical axis range and the nearest point to the mouse.
#include "TrendMath.h"

#include <QTest>
#include <cmath>

using trend::Field;
using trend::SampleRing;

namespace {
using Pts = QList<QPointF>;
// A ring of (time, reading) samples; the set point is the reading times ten.
SampleRing ringOf(const Pts& samples, qsizetype limit = 1000) {
    // The limit caps how many samples the ring holds; the rows with a limit of 4 expect only the
    // four newest to remain, oldest first.
    SampleRing r(limit);
    for (const QPointF& p : samples)
        r.push({qint64(p.x()), p.y(), p.y() * 10});
    return r;
}
} // namespace

// A data-driven QTest: each slot ending in _data fills a table of rows, and the slot of the same
// name without the suffix runs once per row, fetching its columns with QFETCH.
class TestTrendMath : public QObject {
    Q_OBJECT
private slots:
    void decimate_data() {
        QTest::addColumn<Pts>("samples");
        QTest::addColumn<int>("limit");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<int>("columns");
        QTest::addColumn<Pts>("expected"); // the index-range form over the whole ring
        QTest::newRow("one sample per column: all, unchanged")
            << Pts{{0, 1}, {10, 2}, {20, 3}} << 1000 << qint64(0) << qint64(100) << 10
            << Pts{{0, 1}, {10, 2}, {20, 3}};
        // Both points come out in time order: the max of 9 at t=1 comes before the min of 1 at
        // t=2, and the other two samples are dropped.
        QTest::newRow("one column: its min and max, max first as it came first")
            << Pts{{0, 5}, {1, 9}, {2, 1}, {3, 4}} << 1000 << qint64(0) << qint64(100) << 1
            << Pts{{1, 9}, {2, 1}};
        QTest::newRow("one column: min first as it came first")
            << Pts{{0, 5}, {1, -3}, {2, 7}, {3, 4}} << 1000 << qint64(0) << qint64(100) << 1
            << Pts{{1, -3}, {2, 7}};
        // When min and max are equal, a single point is kept, here the earliest one at t=0.
        QTest::newRow("a flat column gives one point")
            << Pts{{0, 2}, {1, 2}, {2, 2}} << 1000 << qint64(0) << qint64(100) << 1 << Pts{{0, 2}};
        // With t0=0, t1=100 and 2 columns, each column spans 50 ms. Samples 0, 10 and 20 fall in
        // the first column, giving min 1 at t=0 and max 8 at t=10. Samples 60, 70 and 80 fall in
        // the second, giving min 0 at t=70 and max 6 at t=80.
        QTest::newRow("two columns, each its own pair")
            << Pts{{0, 1}, {10, 8}, {20, 3}, {60, 4}, {70, 0}, {80, 6}} << 1000 << qint64(0) << qint64(100)
            << 2 << Pts{{0, 1}, {10, 8}, {70, 0}, {80, 6}};
        QTest::newRow("bounds: before t0 and after t1 left out, t0 and t1 kept")
            << Pts{{-10, 7}, {0, 1}, {50, 2}, {100, 3}, {150, 9}} << 1000 << qint64(0) << qint64(100) << 100
            << Pts{{0, 1}, {50, 2}, {100, 3}};
        // t1 is inclusive. With 10 columns of 10 ms, t=100 would index an eleventh column, so it
        // is clamped into the last one alongside t=99.
        QTest::newRow("the sample at t1 falls in the last column")
            << Pts{{99, 1}, {100, 5}} << 1000 << qint64(0) << qint64(100) << 10 << Pts{{99, 1}, {100, 5}};
        QTest::newRow("wrap-around: the ring holds the last four, in order")
            << Pts{{0, 50}, {10, 60}, {20, 1}, {30, 2}, {40, 3}, {50, 4}} << 4 << qint64(0) << qint64(100)
            << 100 << Pts{{20, 1}, {30, 2}, {40, 3}, {50, 4}};
        // With a limit of 4 the ring keeps {2,5}, {3,1}, {4,8} and {5,3}. The ±99 samples are
        // gone, so the min is 1 at t=3 and the max is 8 at t=4.
        QTest::newRow("wrap-around within a column: min and max of what is held")
            << Pts{{0, 99}, {1, -99}, {2, 5}, {3, 1}, {4, 8}, {5, 3}} << 4 << qint64(0) << qint64(100) << 1
            << Pts{{3, 1}, {4, 8}};
        // Zero columns is treated as one column over 0..10. Its min of 1 at t=0 and max of 3 at
        // t=5 are the two samples themselves.
        QTest::newRow("no columns count as one")
            << Pts{{0, 1}, {5, 3}} << 1000 << qint64(0) << qint64(10) << 0 << Pts{{0, 1}, {5, 3}};
        QTest::newRow("an empty range draws nothing")
            << Pts{{0, 1}} << 1000 << qint64(10) << qint64(10) << 5 << Pts{};
        QTest::newRow("an empty ring draws nothing")
            << Pts{} << 1000 << qint64(0) << qint64(10) << 5 << Pts{};
    }
    void decimate() {
        QFETCH(Pts, samples);
        QFETCH(int, limit);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        QFETCH(int, columns);
        QFETCH(Pts, expected);
        const SampleRing r = ringOf(samples, limit);
        // Passing the index range 0 to r.size() runs the decimation over every held sample.
        QCOMPARE(trend::decimate(r, 0, r.size(), t0, t1, columns, Field::Reading), expected);
        // The other field, scaled, takes the same samples.
        Pts scaled;
        for (const QPointF& p : expected)
            scaled.append({p.x(), p.y() * 10 * 0.5});
        QCOMPARE(trend::decimate(r, 0, r.size(), t0, t1, columns, Field::SetPoint, 0.5), scaled);
    }

    void decimateWholeRingLeadsInFromBeforeT0_data() {
        QTest::addColumn<Pts>("samples");
        QTest::addColumn<Pts>("expected");
        QTest::newRow("the last sample before t0 leads in")
            << Pts{{-30, 9}, {-10, 7}, {50, 2}, {150, 3}} << Pts{{-10, 7}, {50, 2}};
        QTest::newRow("nothing before t0") << Pts{{0, 1}, {50, 2}} << Pts{{0, 1}, {50, 2}};
        QTest::newRow("only before t0: the lead-in alone") << Pts{{-30, 9}, {-10, 7}} << Pts{{-10, 7}};
    }
    void decimateWholeRingLeadsInFromBeforeT0() {
        QFETCH(Pts, samples);
        QFETCH(Pts, expected);
        // This overload takes no index range. With t0=0, t1=100 and 100 columns, the newest sample
        // before t0 is kept as a lead-in so the line enters from the left edge. Older samples and
        // those after t1 are dropped, e.g. -30 and 150 in the first row.
        QCOMPARE(trend::decimate(ringOf(samples), 0, 100, 100, Field::Reading), expected);
    }

    // A missed poll (a NaN sample) breaks the line: the stretches either side of it are drawn apart, and a
    // gap just before t0 leads nothing in.
    void stretchesBreakAtGaps_data() {
        // A quiet NaN reading stands for a poll with no reading.
        const double gap = qQNaN();
        QTest::addColumn<Pts>("samples");
        QTest::addColumn<QList<Pts>>("expected");
        QTest::newRow("no gap") << Pts{{10, 1}, {20, 2}} << QList<Pts>{Pts{{10, 1}, {20, 2}}};
        QTest::newRow("one gap") << Pts{{10, 1}, {20, 2}, {30, gap}, {40, 3}, {50, 4}}
                                 << QList<Pts>{Pts{{10, 1}, {20, 2}}, Pts{{40, 3}, {50, 4}}};
        QTest::newRow("gaps in a row")
            << Pts{{10, 1}, {20, gap}, {30, gap}, {40, 3}} << QList<Pts>{Pts{{10, 1}}, Pts{{40, 3}}};
        QTest::newRow("lead-in kept") << Pts{{-10, 7}, {50, 2}} << QList<Pts>{Pts{{-10, 7}, {50, 2}}};
        // The newest sample before t0 is the gap at -10, so no lead-in is drawn, and the earlier
        // sample at -20 is not used in its place.
        QTest::newRow("gap before t0: no lead-in")
            << Pts{{-20, 7}, {-10, gap}, {50, 2}} << QList<Pts>{Pts{{50, 2}}};
        QTest::newRow("ends in a gap") << Pts{{10, 1}, {20, gap}} << QList<Pts>{Pts{{10, 1}}};
    }
    void stretchesBreakAtGaps() {
        QFETCH(Pts, samples);
        QFETCH(QList<Pts>, expected);
        // The result is a list of point lists, one per unbroken run of readings between gaps.
        QCOMPARE(trend::decimateStretches(ringOf(samples), 0, 100, 100, Field::Reading), expected);
    }

    void decimationIsBoundedAndKeepsTheExtremes_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("columns");
        QTest::newRow("an hour at 50 ms on 800 columns") << 72000 << 800;
        QTest::newRow("ten times the columns") << 8000 << 800;
        QTest::newRow("fewer samples than columns") << 300 << 800;
    }
    void decimationIsBoundedAndKeepsTheExtremes() {
        QFETCH(int, samples);
        QFETCH(int, columns);
        // The ring's capacity equals the sample count, so no sample is dropped before decimating.
        SampleRing r(samples);
        double lo = 1e9;
        double hi = -1e9;
        for (int i = 0; i < samples; ++i) {
            const double v =
                std::sin(i * 0.37) * 40 + std::cos(i * 0.011) * 10 + (i == samples / 3 ? 500 : 0);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            r.push({qint64(i) * 50, v, 0});
        }
        // Samples are pushed 50 ms apart from t=0, so the range 0 to samples*50 covers all of
        // them.
        const Pts points = trend::decimate(r, 0, qint64(samples) * 50, columns, Field::Reading);
        // At most a min and a max per column, and never more points than samples. For 72000
        // samples on 800 columns that is at most 1600.
        QVERIFY(points.size() <= std::min(samples, 2 * columns));
        double plo = 1e9;
        double phi = -1e9;
        for (qsizetype i = 0; i < points.size(); ++i) {
            plo = std::min(plo, points[i].y());
            phi = std::max(phi, points[i].y());
            if (i > 0)
                QVERIFY(points[i].x() > points[i - 1].x()); // in time order, no sample twice
        }
        // An exact comparison holds because decimated points carry the sample values unchanged.
        QCOMPARE(plo, lo);
        QCOMPARE(phi, hi); // the one spike survives
    }

    void axisRange_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<double>("fullScale");
        QTest::addColumn<bool>("toFullScale");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // The span is 20, and 5 % of it is 1, giving 39 to 61.
        QTest::newRow("data with 5 % margin") << 40.0 << 60.0 << true << 100.0 << false << 39.0 << 61.0;
        QTest::newRow("full scale") << 40.0 << 60.0 << true << 100.0 << true << 0.0 << 100.0;
        // A full scale of 0 means the full-scale request cannot be met, so the data range with
        // margin is used.
        QTest::newRow("full scale unknown: the data") << 40.0 << 60.0 << true << 0.0 << true << 39.0 << 61.0;
        // A zero span gets 1 % of full scale on each side: 1 % of 200 is 2, giving 48 to 52.
        QTest::newRow("flat line: 1 % of full scale around it")
            << 50.0 << 50.0 << true << 200.0 << false << 48.0 << 52.0;
        QTest::newRow("flat line, no full scale: 1 around it")
            << 5.0 << 5.0 << true << 0.0 << false << 4.0 << 6.0;
        QTest::newRow("no data: the full scale") << 0.0 << 0.0 << false << 20.0 << false << 0.0 << 20.0;
        QTest::newRow("no data, no full scale: 0 to 1") << 0.0 << 0.0 << false << 0.0 << false << 0.0 << 1.0;
        QTest::newRow("negative data") << -10.0 << 10.0 << true << 100.0 << false << -11.0 << 11.0;
    }
    void axisRange() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, hasData);
        QFETCH(double, fullScale);
        QFETCH(bool, toFullScale);
        QFETCH(double, low);
        QFETCH(double, high);
        const trend::AxisRange r = trend::axisRange(min, max, hasData, fullScale, toFullScale);
        QCOMPARE(r.low, low);
        QCOMPARE(r.high, high);
    }

    void nearestPoint_data() {
        QTest::addColumn<Pts>("points");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<double>("pxPerX");
        QTest::addColumn<double>("pxPerY");
        QTest::addColumn<int>("index");
        const Pts line{{0, 0}, {1000, 10}, {2000, 0}};
        // Distances are in pixels: dx*pxPerX and dy*pxPerY. From (900,3), the point at 1000 is 10
        // px across and 70 px down, about 71 px. The point at 0 is about 95 px away, and the one
        // at 2000 about 114 px, so index 1 wins.
        QTest::newRow("nearest in time") << line << QPointF(900, 3) << 0.1 << 10.0 << 1;
        // Measured in pixels: 1 unit of value is 10 px, 1 ms is 0.1 px: the point at 2000 ms is nearer
        // on screen than the one at 1000 ms for a mouse at (1600, 0).
        QTest::newRow("weighed by pixels") << line << QPointF(1600, 0) << 0.1 << 10.0 << 2;
        // From (1400,0), the point at 1000 is 40 px across and 100 px down, about 108 px. The one
        // at 2000 is 60 px across and level, so index 2 wins.
        QTest::newRow("a tall value axis favours the flat neighbour")
            << line << QPointF(1400, 0) << 0.1 << 10.0 << 2;
        // With 0.001 px per unit, the 10-unit rise is only 0.01 px. Time alone decides: 40 px
        // beats 60 px, so index 1 wins.
        QTest::newRow("a flat value axis: time decides") << line << QPointF(1400, 0) << 0.1 << 0.001 << 1;
        // An empty point list yields -1.
        QTest::newRow("no points") << Pts{} << QPointF(0, 0) << 1.0 << 1.0 << -1;
    }
    void nearestPoint() {
        QFETCH(Pts, points);
        QFETCH(QPointF, at);
        QFETCH(double, pxPerX);
        QFETCH(double, pxPerY);
        QFETCH(int, index);
        // The expected int is cast to qsizetype so QCOMPARE sees the same type as the return
        // value.
        QCOMPARE(trend::nearestPoint(points, at, pxPerX, pxPerY), qsizetype(index));
    }
};

// The test needs only a QCoreApplication, not a GUI application.
QTEST_GUILESS_MAIN(TestTrendMath)
#include "test_trend_math.moc"
