// setup.dat: the exact line format, round trips, and every kind of damaged file.
#include "DeviceTableFile.h"
#include "GermanLocale.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// The line newDevice("1", "A") must produce: sixteen comma-separated fields ending in CRLF, with
// Number, Address and Name quoted and the rest bare numbers.
const QByteArray kNewDeviceLine = "\"1\",\"A\",\"Dravelo\",100,3,0,0,0,10,100,0,0,0,1,1,0\r\n";
// The byte form of the record built in exampleLinesByteForByte, whose assignments follow the field
// order from FlowRange through AlarmAction, e.g. 37.25 is TotalizerReading in the twelfth field.
const QByteArray kConfiguredLine = "\"2\",\"B\",\"Dravelo\",5,0,1,1,1,2.5,1000,1,37.25,1,0.5,0.5,1\r\n";
} // namespace

class TestDeviceTableFile : public QObject {
    Q_OBJECT
    // Under a German locale (Qt's and the C library's) the file keeps '.'.
    std::unique_ptr<GermanLocale> m_german;
private slots:
    // The locale is switched once for the whole run, and the test fails rather than skips when it
    // is missing, because every decimal check below relies on it.
    void initTestCase() {
        m_german = std::make_unique<GermanLocale>();
        QVERIFY2(m_german->active, GermanLocale::kMissing);
    }
    // Restores the locale that was active before initTestCase.
    void cleanupTestCase() { m_german.reset(); }

    void exampleLinesByteForByte() {
        // The defaults of newDevice are pinned byte for byte, so a changed default breaks this
        // comparison.
        QCOMPARE(formatDeviceLine(DeviceRecord::newDevice("1", "A")), kNewDeviceLine);

        DeviceRecord r = DeviceRecord::newDevice("2", "B");
        r.FlowRange = 5;
        r.EuIndex = 0;
        r.AnalogInterface = 1;
        r.CrcEnabled = 1;
        r.TotalizerEnabled = 1;
        r.TotalizerStartFlow = 2.5;
        r.TotalizerStopTotal = 1000;
        r.TotalizerAction = 1;
        r.TotalizerReading = 37.25;
        r.AlarmEnabled = 1;
        r.AlarmHighDeviation = 0.5;
        r.AlarmLowDeviation = 0.5;
        r.AlarmAction = 1;
        QCOMPARE(formatDeviceLine(r), kConfiguredLine);

        // Parsing the two lines joined shows that a record ends at CRLF and that the parser
        // restores every stored field of r.
        const DeviceTableLoad load = parseDeviceTable(kNewDeviceLine + kConfiguredLine);
        QCOMPARE(load.problems, QStringList());
        QCOMPARE(load.records.size(), 2);
        QVERIFY(load.records[1].sameStoredFields(r));
        QCOMPARE(load.records[0].Name, QStringLiteral("Dravelo"));
    }

    void roundTripThroughFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("setup.dat");
        QList<DeviceRecord> recs;
        DeviceRecord a = DeviceRecord::newDevice("10", "x");
        a.Name = "Line 3, north"; // a comma inside a quoted name survives
        // 0.1 + 0.2 is not exactly 0.3 as a double; the readback below passes under QCOMPARE's
        // fuzzy double comparison.
        a.FlowRange = 0.1 + 0.2;
        a.TotalizerReading = 123456.789;
        a.AlarmHighDeviation = 1e-7;
        // A negative stop total is written and read back without raising a problem.
        a.TotalizerStopTotal = -3;
        recs << a << DeviceRecord::newDevice("11", "y") << DeviceRecord::newDevice("12", "z");
        QCOMPARE(writeDeviceTableFile(path, recs), QString());

        const DeviceTableLoad load = readDeviceTableFile(path);
        QVERIFY(!load.fileMissing);
        QCOMPARE(load.problems, QStringList());
        QCOMPARE(load.records.size(), 3);
        QCOMPARE(load.records[0].Name, QStringLiteral("Line 3, north"));
        QCOMPARE(load.records[0].FlowRange, 0.3);
        QCOMPARE(load.records[0].TotalizerReading, 123456.789);
        QCOMPARE(load.records[0].AlarmHighDeviation, 1e-7);
        QCOMPARE(load.records[2].Address, QStringLiteral("z"));
        // Writing what was read gives the same bytes again.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray first = f.readAll();
        // Writing the loaded records must reproduce the first file's bytes, so formatting after
        // parsing adds no drift.
        QCOMPARE(writeDeviceTableFile(path, load.records), QString());
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), first);
        // Three records, each closed by its own CRLF.
        QCOMPARE(first.count("\r\n"), 3);
    }

    void readerForms() {
        // Blanks before fields, .5 without its leading zero, an exponent, no final line end.
        const DeviceTableLoad load =
            parseDeviceTable("\"1\", \"A\" ,\"N\",.5,3,0,0,0,1E+2,100,0,-.25,0,1,1,0");
        QCOMPARE(load.problems, QStringList());
        QCOMPARE(load.records.size(), 1);
        QCOMPARE(load.records[0].FlowRange, 0.5);
        // 1E+2 reads as 100.
        QCOMPARE(load.records[0].TotalizerStartFlow, 100.0);
        QCOMPARE(load.records[0].TotalizerReading, -0.25);
        QCOMPARE(load.records[0].Address, QStringLiteral("A"));
    }

    void writerDropsWhatTheFormatCannotHold() {
        DeviceRecord r = DeviceRecord::newDevice("1", "A");
        // The format has no escape for quotes or line ends, so the writer drops them and the name
        // comes back shortened.
        r.Name = "say \"hi\"\r\nnow";
        const QByteArray line = formatDeviceLine(r);
        QVERIFY(line.startsWith("\"1\",\"A\",\"say hinow\","));
        const DeviceTableLoad load = parseDeviceTable(line);
        QCOMPARE(load.records.size(), 1);
        QCOMPARE(load.records[0].Name, QStringLiteral("say hinow"));
    }

    void damagedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("problems");
        QTest::addColumn<QString>("mentions");
        const QByteArray good = kNewDeviceLine;
        QTest::newRow("too few fields")
            << QByteArray("\"1\",\"A\",\"N\",100\r\n") + kConfiguredLine << 1 << 1 << "Line 1";
        QTest::newRow("number not a number")
            << kNewDeviceLine + "\"2\",\"B\",\"N\",abc,3,0,0,0,10,100,0,0,0,1,1,0\r\n"
            << 1 << 1 << "Line 2";
        // A number must use the whole field, and the problem names the field that failed.
        QTest::newRow("number with junk")
            << QByteArray("\"2\",\"B\",\"N\",12abc,3,0,0,0,10,100,0,0,0,1,1,0\r\n") << 0 << 1 << "FlowRange";
        // The second line with the same address is rejected, so only the first record is kept.
        QTest::newRow("duplicate address") << kNewDeviceLine + kNewDeviceLine << 1 << 1 << "already used";
        QTest::newRow("empty address")
            << QByteArray("\"1\",\"\",\"N\",100,3,0,0,0,10,100,0,0,0,1,1,0\r\n") << 0 << 1 << "address";
        QTest::newRow("quote as address")
            << QByteArray("\"1\",\r\" ,\"N\",100,3,0,0,0,10,100,0,0,0,1,1,0\r\n") << 0 << 1 << "address";
        // An out-of-range unit keeps the record but reports one problem;
        // outOfRangeFieldsBroughtToNearest shows the value it gets.
        QTest::newRow("unit out of range")
            << QByteArray("\"1\",\"A\",\"N\",100,14,0,0,0,10,100,0,0,0,1,1,0\r\n") << 1 << 1 << "EuIndex";
        // Two action fields are out of range, -1 and 7, giving two problems for one kept record.
        QTest::newRow("action out of range")
            << QByteArray("\"1\",\"A\",\"N\",100,3,0,0,0,10,100,-1,0,0,1,1,7\r\n") << 1 << 2 << "Action";
        // Blank lines give neither a record nor a problem.
        QTest::newRow("blank lines skipped") << "\r\n" + kNewDeviceLine + "\r\n\r\n" << 1 << 0 << "";
        QTest::newRow("empty file") << QByteArray() << 0 << 0 << "";
        // The explicit length 9 keeps all the bytes, including \xff.
        QTest::newRow("binary junk") << QByteArray("\x01\x02\xff,,,\"\r\n", 9) << 0 << 1 << "Line 1";
    }
    void damagedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, records);
        QFETCH(int, problems);
        QFETCH(QString, mentions);
        const DeviceTableLoad load = parseDeviceTable(bytes);
        QCOMPARE(load.records.size(), records);
        QCOMPARE(load.problems.size(), problems);
        // An empty mentions column means only the counts are checked.
        if (!mentions.isEmpty())
            QVERIFY2(load.problems.join('\n').contains(mentions), qPrintable(load.problems.join('\n')));
    }

    void outOfRangeFieldsBroughtToNearest() {
        const DeviceTableLoad load =
            parseDeviceTable("\"1\",\"A\",\"N\",100,14,-3,0,0,10,100,0,0,5,1,1,0\r\n");
        QCOMPARE(load.records.size(), 1);
        QCOMPARE(load.records[0].EuIndex, 10);
        QCOMPARE(load.records[0].AnalogInterface, 0);
        QCOMPARE(load.records[0].AlarmEnabled, 1);
    }

    void moreThan64Records() {
        QByteArray bytes;
        for (int i = 0; i < 70; ++i)
            bytes +=
                formatDeviceLine(DeviceRecord::newDevice(QString::number(i + 1), QString(QChar(u'0' + i))));
        const DeviceTableLoad load = parseDeviceTable(bytes);
        QCOMPARE(load.records.size(), 64);
        QCOMPARE(load.records.last().Number, QStringLiteral("64"));
        QCOMPARE(load.problems.size(), 1);
        QVERIFY(load.problems[0].startsWith("Line 65"));
    }

    void missingFileIsQuiet() {
        QTemporaryDir dir;
        // A missing file is flagged, not reported as a problem.
        const DeviceTableLoad load = readDeviceTableFile(dir.filePath("setup.dat"));
        QVERIFY(load.fileMissing);
        QVERIFY(load.problems.isEmpty());
        QVERIFY(load.records.isEmpty());
    }

    void unwritablePathReportsFailure() {
        const QString err =
            writeDeviceTableFile("/proc/dravelo-no-such/setup.dat", {DeviceRecord::newDevice("1", "A")});
        QVERIFY(!err.isEmpty());
        QVERIFY(err.contains("cannot be written"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceTableFile)
#include "test_devicetablefile.moc"
