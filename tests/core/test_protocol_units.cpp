// Device frames, set point encodings, reply reading and the engineering unit table.
#include "AppState.h"
#include "EngineeringUnits.h"
#include "Protocol.h"

#include <QTest>

class TestProtocolUnits : public QObject {
    Q_OBJECT
private slots:
    void frames() {
        // Frames are '>', the address, a command letter and any argument: t for read, s for check
        // line, r plus the value for set point, c for calibrate; the global frame uses address 0
        // and g.
        QCOMPARE(protocol::readFrame(QStringLiteral("A")), QStringLiteral(">At"));
        QCOMPARE(protocol::checkLineFrame(QStringLiteral("B")), QStringLiteral(">Bs"));
        QCOMPARE(protocol::setPointFrame(QStringLiteral("A"), QStringLiteral("2.50")),
                 QStringLiteral(">Ar2.50"));
        QCOMPARE(protocol::globalFrame(QStringLiteral("1.5")), QStringLiteral(">0g1.5"));
        QCOMPARE(protocol::calibrateFrame(QStringLiteral("C")), QStringLiteral(">Cc"));
    }

    void setPointValue_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("analogInterface");
        QTest::addColumn<QString>("value");
        // Interface 0 writes volts as fraction * 5 with two decimals: 0.5 gives 2.50, and 1.1
        // gives 5.50 past full scale.
        QTest::newRow("0-5 V half") << 0.5 << 0 << "2.50";
        QTest::newRow("0-5 V 0.4") << 0.4 << 0 << "2.00";
        QTest::newRow("0-5 V zero") << 0.0 << 0 << "0.00";
        QTest::newRow("0-5 V 110 %") << 1.1 << 0 << "5.50";
        QTest::newRow("0-5 V rounds last digit") << 0.1234 << 0 << "0.62"; // 0.617 V
        // Interface 1 writes milliamps as 4 + fraction * 16: 1.1 gives 21.60. Under 10 mA three
        // decimals are written, from 10 up two, so 0.3 gives 8.800 and 0.4 gives 10.40.
        QTest::newRow("4-20 mA 110 %") << 1.1 << 1 << "21.60";
        QTest::newRow("4-20 mA 0.3, three decimals") << 0.3 << 1 << "8.800";
        QTest::newRow("4-20 mA 0.4, two decimals") << 0.4 << 1 << "10.40";
        QTest::newRow("4-20 mA half") << 0.5 << 1 << "12.00";
        QTest::newRow("4-20 mA zero") << 0.0 << 1 << "4.000";
        QTest::newRow("4-20 mA just below 10") << 0.374 << 1 << "9.984";
        QTest::newRow("4-20 mA exactly 10") << 0.375 << 1 << "10.00";
        // 4 + 0.37499999 * 16 = 9.99999984, which rounds to 10.000 at three decimals; the expected
        // 10.00 shows the form follows the rounded value.
        QTest::newRow("4-20 mA rounding up to 10") << 0.37499999 << 1 << "10.00";
    }
    void setPointValue() {
        QFETCH(double, fraction);
        QFETCH(int, analogInterface);
        QFETCH(QString, value);
        QCOMPARE(protocol::setPointValue(fraction, analogInterface), value);
    }

    void microamps() {
        // The same 4 + 16 * fraction mA, written as whole microamps: 0.5 gives 12000, 1.1 gives
        // 21600.
        QCOMPARE(protocol::setPointMicroamps(0.0), QStringLiteral("4000"));
        QCOMPARE(protocol::setPointMicroamps(0.5), QStringLiteral("12000"));
        QCOMPARE(protocol::setPointMicroamps(1.1), QStringLiteral("21600"));
    }

    void readingFraction_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("analogInterface");
        QTest::addColumn<double>("fraction");
        // Replies start with '#' and carry millivolts or microamps. Interface 0 gives mV / 5000,
        // so 2500 is 0.5; interface 1 gives (uA - 4000) / 16000, so 0 uA is -0.25.
        QTest::newRow("mV half") << "#2500\r" << 0 << 0.5;
        QTest::newRow("mV full") << "#5000" << 0 << 1.0;
        QTest::newRow("mV over range") << "#5500\r\n" << 0 << 1.1;
        QTest::newRow("uA zero") << "#4000\r" << 1 << 0.0;
        QTest::newRow("uA full") << "#20000\r" << 1 << 1.0;
        QTest::newRow("uA half") << "#12000\r" << 1 << 0.5;
        QTest::newRow("uA below 4 mA") << "#0\r" << 1 << -0.25;
        // A reply without a number, or an empty one, reads as 0.
        QTest::newRow("no number") << "#OK\r" << 0 << 0.0;
        QTest::newRow("empty") << "" << 0 << 0.0;
        // Digits are read up to the first non-numeric character, so 1250 mV gives 0.25.
        QTest::newRow("trailing text") << "#1250xyz" << 0 << 0.25;
    }
    void readingFraction() {
        QFETCH(QString, reply);
        QFETCH(int, analogInterface);
        QFETCH(double, fraction);
        QCOMPARE(protocol::readingFraction(reply, analogInterface), fraction);
    }

    void acknowledgement() {
        // The cases expect '#OK' at the very start of the reply, with or without a trailing CR;
        // '#O' and a leading blank fail.
        QVERIFY(protocol::isAcknowledgement(QStringLiteral("#OK\r")));
        QVERIFY(protocol::isAcknowledgement(QStringLiteral("#OK")));
        QVERIFY(!protocol::isAcknowledgement(QStringLiteral("#O")));
        QVERIFY(!protocol::isAcknowledgement(QStringLiteral("#2500")));
        QVERIFY(!protocol::isAcknowledgement(QStringLiteral(" #OK")));
    }

    void unitTable_data() {
        QTest::addColumn<int>("euIndex");
        QTest::addColumn<double>("flowRange");
        QTest::addColumn<QString>("range");
        QTest::addColumn<double>("timeBase");
        // Range text is FlowRange times the unit's factor: 100 SLPM becomes 6000 SLPH and 100000
        // SCCM. %FS shows 100 for range 50, yet 0 for range 0.
        QTest::newRow("VDC") << 0 << 5.0 << "5 VDC" << 60000.0;
        QTest::newRow("mA multiplier 1") << 1 << 20.0 << "20 mA" << 60000.0;
        QTest::newRow("%FS") << 2 << 50.0 << "100 %FS" << 60000.0;
        QTest::newRow("%FS range 0") << 2 << 0.0 << "0 %FS" << 60000.0;
        QTest::newRow("SLPM") << 3 << 100.0 << "100 SLPM" << 60000.0;
        // Per-hour units expect a time base of 3600000 and the others 60000, the bases used in the
        // totalizer step rows.
        QTest::newRow("SLPH") << 4 << 100.0 << "6000 SLPH" << 3600000.0;
        QTest::newRow("SCCM") << 5 << 100.0 << "100000 SCCM" << 60000.0;
        QTest::newRow("SCCH") << 6 << 100.0 << "6000000 SCCH" << 3600000.0;
        QTest::newRow("SCFH") << 7 << 100.0 << "211.86 SCFH" << 3600000.0;
        QTest::newRow("SCFM") << 8 << 100.0 << "3.531 SCFM" << 60000.0;
        QTest::newRow("gal/H") << 9 << 100.0 << "1585 gal/H" << 3600000.0;
        QTest::newRow("gal/M") << 10 << 100.0 << "26.41 gal/M" << 60000.0;
    }
    void unitTable() {
        QFETCH(int, euIndex);
        QFETCH(double, flowRange);
        QFETCH(QString, range);
        QFETCH(double, timeBase);
        AppState s;
        // Starts from 1.0 so the compare below shows that applyEuLabel wrote the time base.
        s.totalizerTimeBase = 1.0;
        DeviceRecord& r = s.DeviceTable(1);
        r.EuIndex = euIndex;
        r.FlowRange = flowRange;
        // The factor is worked out from EuIndex and FlowRange, so both are set before this call.
        setEuFactor(s, 1);
        applyEuLabel(s, euIndex);
        QCOMPARE(rangeText(r, s.currentEuLabel), range);
        QCOMPARE(s.totalizerTimeBase, timeBase);
        QCOMPARE(s.currentEuLabel, units::labels().at(euIndex));
    }

    void displayedValues() {
        AppState s;
        DeviceRecord& r = s.DeviceTable(1);
        r.FlowRange = 100;
        r.EuIndex = 4; // SLPH
        setEuFactor(s, 1);
        r.ReadingFraction = 0.5;
        r.SetPointFraction = 0.25;
        // Displayed values are fraction * FlowRange * factor: 0.5 * 100 * 60 = 3000 for the
        // reading, 0.25 * 100 * 60 = 1500 for the set point.
        QCOMPARE(displayedReading(r), 3000.0);
        QCOMPARE(displayedSetPoint(r), 1500.0);
        r.FlowRange = 50;
        r.EuIndex = 2; // %FS
        // After a change of EuIndex or FlowRange the factor is set again: for %FS it is 100 / 50 =
        // 2, so a half reading shows 50.
        setEuFactor(s, 1);
        QCOMPARE(r.EuFactor, 2.0);
        QCOMPARE(displayedReading(r), 50.0);
    }

    void unitOutsideTableChangesNothing() {
        AppState s;
        DeviceRecord& r = s.DeviceTable(1);
        r.FlowRange = 100;
        // Index 8 sets the factor seen below, and index 6 the per-hour time base.
        r.EuIndex = 8;
        setEuFactor(s, 1);
        applyEuLabel(s, 6); // SCCH
        // Index 11, past the table's last entry 10, leaves the factor at 0.03531 and the time base
        // at 3600000, while the label becomes empty.
        r.EuIndex = 11;
        setEuFactor(s, 1);
        applyEuLabel(s, 11);
        QCOMPARE(r.EuFactor, 0.03531);
        QCOMPARE(s.currentEuLabel, QString());
        QCOMPARE(s.totalizerTimeBase, 3600000.0);
        // A negative index leaves the time base unchanged as well.
        applyEuLabel(s, -1);
        QCOMPARE(s.totalizerTimeBase, 3600000.0);
    }
};

QTEST_GUILESS_MAIN(TestProtocolUnits)
#include "test_protocol_units.moc"
