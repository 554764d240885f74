// The single-unit monitor's deviation alarms and totalizer through the window: the alarm rule on what is
// shown, SHUT DOWN, alarms repeated and logged, the totalizer's growth, stop total and reset.
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "SingleMonitorFixture.h"

#include <QTest>

using namespace singletest;

// Every test here uses a one-device table with range 100, EU index 3 (SLPM) and the 0-5 V
// interface, so a reply of #2500 reads 50.000 and a slider position of 500 is a set point of
// 50.000.
class TestSingleAlarms : public SingleMonitorTest {
    Q_OBJECT
private slots:
    // Each row gives the slider position in tenths of a percent of range, the deviation used for
    // both limits, the reply, which label should flash and its text. Limits are inclusive: with
    // set point 50.000 and deviation 5, 55.000 fires high and 54.999 does not, 45.000 fires low
    // and 45.001 does not.
    void deviationAlarms_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("deviation");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("high");
        QTest::addColumn<bool>("low");
        QTest::addColumn<QString>("shown");
        // #2750 of 5000 is 55 % of 100, exactly set point plus 5; the label shows the reading
        // without trailing zeros, so 55.000 appears as 55.
        QTest::newRow("55.000 fires high") << 500 << 5.0 << QByteArray("#2750\r") << true << false << "55";
        QTest::newRow("54.999 does not") << 500 << 5.0 << QByteArray("#2749.95\r") << false << false << "";
        QTest::newRow("45.000 fires low") << 500 << 5.0 << QByteArray("#2250\r") << false << true << "45";
        QTest::newRow("45.001 does not") << 500 << 5.0 << QByteArray("#2250.05\r") << false << false << "";
        // 50.3 - 50.2 is a hair below 0.1 in binary: what the operator sees decides.
        QTest::newRow("50.300 over 50.200 by 0.1")
            << 502 << 0.1 << QByteArray("#2515\r") << true << false << "50.3";
        // #2505 reads 50.100, which the operator sees as exactly 0.1 under the set point of
        // 50.200, so the low alarm fires.
        QTest::newRow("50.100 under 50.200 by 0.1")
            << 502 << 0.1 << QByteArray("#2505\r") << false << true << "50.1";
    }
    // When neither alarm fires, fired points at lblAL, and the row's empty text checks that this
    // label stays blank.
    void deviationAlarms() {
        QFETCH(int, position);
        QFETCH(double, deviation);
        QFETCH(QByteArray, reply);
        QFETCH(bool, high);
        QFETCH(bool, low);
        QFETCH(QString, shown);
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = deviation;
        d.AlarmLowDeviation = deviation;
        startMonitor(t, {d});
        pane(t).hscSetP->setValue(position);
        // Moving the slider marks the set point pending; clearing the flag keeps a set point frame
        // from following the poll, so only the reading is exchanged.
        t.state.DeviceTable(1).SetPointPending = false;
        read(t, reply);
        QLabel* fired = high ? pane(t).lblAH : pane(t).lblAL;
        QLabel* other = high ? pane(t).lblAL : pane(t).lblAH;
        QCOMPARE(pane(t).isFlashing(fired), high || low);
        QCOMPARE(fired->text(), shown);
        QVERIFY(!pane(t).isFlashing(other));
        // One beep for an alarm that fires, none otherwise.
        QCOMPARE(t.prompts.beeps(), high || low ? 1 : 0);
        // Timer7 runs only while a label flashes, but its 200 ms interval is set whether or not it
        // runs.
        QCOMPARE(t.app->single->Timer7->isActive(), high || low);
        QCOMPARE(t.app->single->Timer7->interval(), 200);
        // One Timer7 tick ends the flashing and stops the timer itself.
        t.app->single->onTimer7();
        QVERIFY(!pane(t).isFlashing(fired));
        QVERIFY(!t.app->single->Timer7->isActive());
    }

    // Two readings of 55.000 a second apart each raise the alarm again. That gives two beeps and
    // two log lines, each holding the reading with three decimals, two spaces and the clock's
    // time.
    void persistingAlarmRepeatsAndIsLogged() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 5;
        t.writeSetup({d});
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("alarms.log"));
        // The Open Alarm Log File dialog is answered with a path in the test's directory;
        // verifyAllUsed at the end checks that it was asked.
        t.prompts.expectOpenFile(QStringLiteral("Open Alarm Log File"), path);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        pane(t).hscSetP->setValue(500);
        t.state.DeviceTable(1).SetPointPending = false;
        t.clock.set(QDateTime(QDate(2026, 1, 15), QTime(14, 3, 22)));
        read(t, "#2750\r");
        t.clock.advanceMs(1000);
        read(t, "#2750\r");
        QCOMPARE(t.prompts.beeps(), 2);
        stopMonitor(t); // closes the alarm log
        QVERIFY(!t.app->alarmLog->isOpen());
        QVERIFY(t.win().mnuOALF->isEnabled());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("55.000  14:03:22 \r\n55.000  14:03:23 \r\n"));
        t.prompts.verifyAllUsed();
    }

    // AlarmAction 1 is SHUT DOWN. The low deviation of 100 keeps the low alarm out. #3000 reads
    // 60.000, which is 10 over the set point of 50.000, so the high alarm fires.
    void shutDownSendsZeroInTheSameTick() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 100;
        d.AlarmAction = 1;
        startMonitor(t, {d});
        pane(t).hscSetP->setValue(500);
        t.state.DeviceTable(1).SetPointPending = false;
        read(t, "#3000\r");
        // The zero set point goes out as >Ar0.00 directly behind the poll that raised the alarm,
        // in the same tick.
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Ar0.00\r"}));
        QCOMPARE(pane(t).hscSetP->value(), 0);
        QCOMPARE(pane(t).lblSetP->text(), QStringLiteral("0.000"));
        QCOMPARE(t.state.DeviceTable(1).SetPointFraction, 0.0);
        // The state records that a set point frame has gone out.
        QVERIFY(t.state.setPointSent);
    }

    // The start flow is 10, the stop total 1.0, and TotalizerAction 1 shuts down on reaching it.
    // Each 250 ms Timer6 tick adds the reading over a quarter second on a minute base: 60 × 0.25 /
    // 60 = 0.25, so four ticks reach 1.00.
    void totalizer() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.TotalizerEnabled = 1;
        d.TotalizerStartFlow = 10;
        d.TotalizerStopTotal = 1.0;
        d.TotalizerAction = 1;
        startMonitor(t, {d});
        SingleUnitMonitor& m = *t.app->single;
        m.setSamplingInterval(3600000); // only the test's ticks poll
        // Position 600 leaves a set point pending as well; the reply #3000 is 60.000 SLPM.
        pane(t).hscSetP->setValue(600);
        read(t, "#3000\r"); // 60.000
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.25"));
        m.onTimer6();
        m.onTimer6();
        QCOMPARE(t.prompts.beeps(), 0);
        m.onTimer6();
        // The fourth tick reaches the stop total. It gives one beep, sets the reached mark, and
        // sends the slider to zero with the zero set point left pending.
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("1.00"));
        QCOMPARE(t.prompts.beeps(), 1);
        QVERIFY(pane(t).totalReached());
        QCOMPARE(pane(t).hscSetP->value(), 0); // "SHUT DOWN"
        QVERIFY(t.state.DeviceTable(1).SetPointPending);
        // The total keeps growing from the last reading after the stop total, but the beep is not
        // repeated.
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("1.25"));
        QCOMPARE(t.prompts.beeps(), 1); // once until RESET

        // RESET clears the shown total, the stored TotalizerReading and the reached mark, so four
        // more ticks reach 1.00 and beep a second time.
        pane(t).cmdTReset->click();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.00"));
        QVERIFY(!pane(t).totalReached());
        QCOMPARE(t.state.DeviceTable(1).TotalizerReading, 0.0);
        for (int i = 0; i < 4; ++i)
            m.onTimer6();
        QCOMPARE(t.prompts.beeps(), 2);

        // Below the start flow nothing is added. (The SHUT DOWN frame found no device to answer it: the
        // next poll goes out when its time has passed.)
        QTRY_VERIFY(!t.app->dispatch->conversation().engaged());
        // #499.95 of 5000 is 9.999, just under the start flow of 10. RESET comes before the tick
        // so that any growth would show against 0.00.
        read(t, "#499.95\r"); // 9.999
        pane(t).cmdTReset->click();
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("9.999"));
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.00"));
    }

    // EU index 4 shows SLPH, so the total's time base is an hour: 3600 SLPH over eight 250 ms
    // ticks gives 3600 × 2 / 3600 = 2.00. A stop total of 0 never triggers, so there is no beep
    // even past it.
    void totalizerPerHourAndStopTotalZero() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 4, 0); // SLPH: the time base is an hour
        d.TotalizerEnabled = 1;
        d.TotalizerStopTotal = 0;
        startMonitor(t, {d});
        read(t, "#3000\r"); // 60 % of 100 SLPM is 3600 SLPH
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("3600.000"));
        for (int i = 0; i < 8; ++i)
            t.app->single->onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("2.00"));
        QCOMPARE(t.prompts.beeps(), 0);
    }
};

QTEST_MAIN(TestSingleAlarms)
#include "test_single_alarms.moc"
