// Modem line change detection: which events a sequence of line readings raises.
#include "LineStateWatcher.h"

#include <QTest>

namespace {

// A reading written as the letters of the lines that are on: c CD, t CTS, d DSR, r RI; "-" none on;
// "!" unreadable (no modem lines); "x" the device is gone.
PinRead reading(const QString& s) {
    // Unreadable and gone readings return early with only an error text (and gone set for "x").
    // The line flags are filled only for an ordinary reading.
    PinRead r;
    if (s == u"!") {
        r.error = QStringLiteral("Inappropriate ioctl for device");
        return r;
    }
    if (s == u"x") {
        r.gone = true;
        r.error = QStringLiteral("Input/output error");
        return r;
    }
    // Any other text, "-" included, is a readable reading. Each flag follows whether its letter
    // appears anywhere, so "tc" and "ct" give the same reading.
    r.ok = true;
    r.cd = s.contains(u'c');
    r.cts = s.contains(u't');
    r.dsr = s.contains(u'd');
    r.ri = s.contains(u'r');
    return r;
}

} // namespace

class TestLineStateWatcher : public QObject {
    Q_OBJECT
private slots:
    void events_data() {
        QTest::addColumn<QStringList>("readings");
        QTest::addColumn<QList<int>>("events");
        // Each row lists readings in order and the events expected from all of them joined. Going
        // by the rows, a CTS change gives 3, DSR 4, CD 5 and a ring 6.
        QTest::newRow("first reading is the baseline") << QStringList{"ctd"} << QList<int>{};
        QTest::newRow("no change") << QStringList{"td", "td", "td"} << QList<int>{};
        QTest::newRow("CTS drops") << QStringList{"td", "d"} << QList<int>{3};
        QTest::newRow("CTS comes and goes") << QStringList{"-", "t", "-"} << QList<int>{3, 3};
        QTest::newRow("DSR") << QStringList{"t", "td"} << QList<int>{4};
        QTest::newRow("CD") << QStringList{"t", "tc"} << QList<int>{5};
        // Three lines changing in one reading give one event each, in the order CTS, DSR, CD,
        // whatever the order of the letters.
        QTest::newRow("three lines at once") << QStringList{"-", "ctd"} << QList<int>{3, 4, 5};
        // Only a rising RI rings. "d" to "dr" gives 6, "dr" to "dr" nothing, "dr" to "d" nothing,
        // then "d" to "dr" gives 6 again.
        QTest::newRow("ring when RI comes on, not when it goes")
            << QStringList{"d", "dr", "dr", "d", "dr"} << QList<int>{6, 6};
        QTest::newRow("unreadable lines are quiet") << QStringList{"!", "!", "!"} << QList<int>{};
        // After "!" the old baseline "t" is not compared against. "d" becomes the new baseline,
        // with no event although CTS went off and DSR on. Then "-" drops DSR, giving the single 4.
        QTest::newRow("unreadable, then a new baseline") << QStringList{"t", "!", "d", "-"} << QList<int>{4};
    }
    void events() {
        QFETCH(QStringList, readings);
        QFETCH(QList<int>, events);
        LineStateWatcher w;
        QList<int> got;
        for (const QString& r : readings) {
            const LineStateWatcher::Result res = w.update(reading(r));
            // None of these rows uses "x", so no reading may report the device gone.
            QVERIFY(!res.gone);
            // Events from every reading are appended, so the comparison also checks their order
            // across readings.
            got += res.events;
        }
        QCOMPARE(got, events);
    }

    void goneIsReportedWithItsReason() {
        LineStateWatcher w;
        // The first reading only sets the baseline.
        QVERIFY(w.update(reading("t")).events.isEmpty());
        // A gone reading carries its error text as the reason and raises no line events, although
        // CTS was on before.
        const LineStateWatcher::Result r = w.update(reading("x"));
        QVERIFY(r.gone);
        QVERIFY(r.events.isEmpty());
        QCOMPARE(r.reason, QStringLiteral("Input/output error"));
    }

    void resetTakesANewBaseline() {
        LineStateWatcher w;
        (void)w.update(reading("t"));
        // reset forgets the baseline, so "-" is taken as the new baseline rather than as a CTS
        // drop. "c" then raises CD's 5.
        w.reset();
        QVERIFY(w.update(reading("-")).events.isEmpty());
        QCOMPARE(w.update(reading("c")).events, QList<int>{5});
    }
};

QTEST_GUILESS_MAIN(TestLineStateWatcher)
#include "test_linestatewatcher.moc"
