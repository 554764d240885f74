// The single-unit monitor's deviation alarm rule and totalizer step, without a window.
#include "MonitorRules.h"

#include <QTest>

class TestMonitorRules : public QObject {
    Q_OBJECT
private slots:
    // The expectations amount to rounding to three decimals: 54.9996 gains 0.0004 and shows as
    // 55.000, 54.9994 loses it and shows as 54.999.
    void shown_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("three decimals stay") << 54.999 << 54.999;
        QTest::newRow("rounds down") << 54.9994 << 54.999;
        QTest::newRow("rounds up to the next whole") << 54.9996 << 55.0;
        QTest::newRow("whole") << 50.0 << 50.0;
        QTest::newRow("negative") << -12.3456 << -12.346;
    }
    void shown() {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(rules::shown(value), expected);
    }

    void deviationAlarms_data() {
        QTest::addColumn<double>("reading");
        QTest::addColumn<double>("setPoint");
        QTest::addColumn<double>("highDeviation");
        QTest::addColumn<double>("lowDeviation");
        QTest::addColumn<bool>("high");
        QTest::addColumn<bool>("low");
        // The rows expect the compare on shown values, inclusive of the limit: shown reading minus
        // shown set point 55.000 - 50 = 5 reaches highDeviation 5 and fires, while 54.999 - 50
        // does not.
        QTest::newRow("55.000 over 50 reaches 5") << 55.0 << 50.0 << 5.0 << 5.0 << true << false;
        QTest::newRow("54.999 over 50 does not") << 54.999 << 50.0 << 5.0 << 5.0 << false << false;
        // This row and the next two tie the alarm to rules::shown: the reading 54.9996 and the set
        // point 50.0004 are compared as 55.000 and 50.000.
        QTest::newRow("reading shown as 55.000") << 54.9996 << 50.0 << 5.0 << 5.0 << true << false;
        QTest::newRow("reading shown as 54.999") << 54.9994 << 50.0 << 5.0 << 5.0 << false << false;
        QTest::newRow("set point shown as 50.000") << 55.0 << 50.0004 << 5.0 << 5.0 << true << false;
        // 50.3 - 50.2 is not exactly 0.1 as a double, yet the row expects the gap to count as
        // reaching 0.1.
        QTest::newRow("50.3 over 50.2 reaches 0.1") << 50.3 << 50.2 << 0.1 << 0.1 << true << false;
        QTest::newRow("50.299 over 50.2 does not") << 50.299 << 50.2 << 0.1 << 0.1 << false << false;
        QTest::newRow("45.000 under 50 reaches 5") << 45.0 << 50.0 << 5.0 << 5.0 << false << true;
        QTest::newRow("45.001 under 50 does not") << 45.001 << 50.0 << 5.0 << 5.0 << false << false;
        QTest::newRow("50.1 under 50.2 reaches 0.1") << 50.1 << 50.2 << 0.1 << 0.1 << false << true;
        // High and low use separate limits: 3 above 50 passes highDeviation 2, but in the next row
        // 3 below 50 does not reach lowDeviation 4.
        QTest::newRow("each side its own limit") << 53.0 << 50.0 << 2.0 << 4.0 << true << false;
        QTest::newRow("low limit larger than the gap") << 47.0 << 50.0 << 2.0 << 4.0 << false << false;
        // With both deviations 0, a reading on the set point fires high and low together, because
        // a gap of 0 reaches 0 on each side.
        QTest::newRow("deviation 0 fires at the set point") << 50.0 << 50.0 << 0.0 << 0.0 << true << true;
        QTest::newRow("negative reading under 0") << -5.0 << 0.0 << 5.0 << 5.0 << false << true;
        QTest::newRow("large values") << 100005.0 << 100000.0 << 5.0 << 5.0 << true << false;
        // At 100000 one step of 0.001 still separates firing from not firing, so three decimals
        // hold at this size.
        QTest::newRow("large values a step short") << 100004.999 << 100000.0 << 5.0 << 5.0 << false << false;
    }
    void deviationAlarms() {
        QFETCH(double, reading);
        QFETCH(double, setPoint);
        QFETCH(double, highDeviation);
        QFETCH(double, lowDeviation);
        QFETCH(bool, high);
        QFETCH(bool, low);
        QCOMPARE(rules::highAlarm(reading, setPoint, highDeviation), high);
        QCOMPARE(rules::lowAlarm(reading, setPoint, lowDeviation), low);
    }

    void totalizerStep_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("reading");
        QTest::addColumn<double>("startFlow");
        QTest::addColumn<double>("timeBase");
        QTest::addColumn<double>("expected");
        // Each expected total fits one 250 ms step, total + reading * 250 / timeBase: 60 * 250 /
        // 60000 = 0.25, and 36 * 250 / 3600000 = 0.0025 for the per-hour row.
        QTest::newRow("SLPM at 60 grows 0.25") << 0.0 << 60.0 << 0.0 << 60000.0 << 0.25;
        QTest::newRow("adds to the total") << 10.0 << 60.0 << 0.0 << 60000.0 << 10.25;
        QTest::newRow("per hour unit") << 0.0 << 36.0 << 0.0 << 3600000.0 << 0.0025;
        // Growth needs the reading at or above startFlow: 12 at 12 adds 12 * 250 / 60000 = 0.05,
        // while 11.999 adds nothing.
        QTest::newRow("at the start flow grows") << 1.0 << 12.0 << 12.0 << 60000.0 << 1.05;
        QTest::newRow("below the start flow no growth") << 5.0 << 11.999 << 12.0 << 60000.0 << 5.0;
        // A time base of 0 or below leaves the total unchanged in the expected values.
        QTest::newRow("time base 0 no growth") << 5.0 << 60.0 << 0.0 << 0.0 << 5.0;
        QTest::newRow("negative time base no growth") << 5.0 << 60.0 << 0.0 << -60000.0 << 5.0;
        // The startFlow compare holds for negatives: -6 is above -10, so the step adds -6 * 250 /
        // 60000 = -0.025 and the total falls to 4.975.
        QTest::newRow("negative reading at a negative start") << 5.0 << -6.0 << -10.0 << 60000.0 << 4.975;
    }
    void totalizerStep() {
        QFETCH(double, total);
        QFETCH(double, reading);
        QFETCH(double, startFlow);
        QFETCH(double, timeBase);
        QFETCH(double, expected);
        QCOMPARE(rules::totalizerStep(total, reading, startFlow, timeBase), expected);
    }

    void totalizerGrowsByTheReadingPerMinute() {
        double total = 0.0;
        for (int step = 0; step < 4 * 60; ++step) // one minute of 250 ms steps
            total = rules::totalizerStep(total, 60.0, 10.0, 60000.0);
        QCOMPARE(total, 60.0);
    }

    void totalizerStopDue_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("stopTotal");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("due");
        // Due once the total reaches or passes stopTotal, but only while handled is false; the
        // handled row shows the flag suppresses it.
        QTest::newRow("reached") << 100.0 << 100.0 << false << true;
        QTest::newRow("passed") << 100.25 << 100.0 << false << true;
        QTest::newRow("not yet") << 99.99 << 100.0 << false << false;
        QTest::newRow("already handled") << 100.25 << 100.0 << true << false;
        // A stopTotal of 0 or below disables the stop: neither a large total nor a total equal to
        // 0 is due.
        QTest::newRow("stop total 0 never fires") << 1000.0 << 0.0 << false << false;
        QTest::newRow("stop total 0 with total 0") << 0.0 << 0.0 << false << false;
        QTest::newRow("negative stop total never fires") << 5.0 << -1.0 << false << false;
    }
    void totalizerStopDue() {
        QFETCH(double, total);
        QFETCH(double, stopTotal);
        QFETCH(bool, handled);
        QFETCH(bool, due);
        QCOMPARE(rules::totalizerStopDue(total, stopTotal, handled), due);
    }
};

QTEST_GUILESS_MAIN(TestMonitorRules)
#include "test_monitor_rules.moc"
