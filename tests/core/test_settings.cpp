// The settings store: keys and their conversions, and the interval tables.
#include "AppSettings.h"
#include "IntervalTables.h"

#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void emptyStoreGivesDefaults()
    {
        QTemporaryDir dir;
        AppSettings s(dir.filePath("store.ini"));
        QCOMPARE(s.read("Settings"), QString());
        QCOMPARE(s.read("Interface", "True"), QStringLiteral("True"));
        QCOMPARE(AppSettings::toBool(s.read("Echo"), false), false);
        QCOMPARE(AppSettings::toWholeNumber(s.read("Time_ss", "1")), 1);
        QCOMPARE(samplingIntervalMs(AppSettings::toWholeNumber(s.read("Time_ss", "1"))), 100);
        QCOMPARE(recordingIntervalMs(AppSettings::toWholeNumber(s.read("Time_sr", "4"))), 6000);
    }

    void writeAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("store.ini");
        {
            AppSettings s(path);
            s.write("Echo", AppSettings::fromBool(true));
            s.write("Cur_unit", "3");
            s.setPortPath(1, "/dev/ttyUSB0");
            s.sync();
        }
        AppSettings s(path);
        QCOMPARE(s.read("Echo"), QStringLiteral("True"));
        QCOMPARE(AppSettings::toWholeNumber(s.read("Cur_unit")), 3);
        QCOMPARE(s.portPath(1), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(s.portPath(2), QString());
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("whole");
        QTest::newRow("digits then text") << "7ms" << 7;
        QTest::newRow("leading blanks") << "  5" << 5;
        QTest::newRow("fraction rounds half to even") << "2.5" << 2;
        QTest::newRow("not a number") << "fast" << 0;
        QTest::newRow("negative") << "-3" << -3;
    }
    void conversions()
    {
        QFETCH(QString, text);
        QFETCH(int, whole);
        QCOMPARE(AppSettings::toWholeNumber(text), whole);
    }

    void booleans()
    {
        QCOMPARE(AppSettings::toBool("True", false), true);
        QCOMPARE(AppSettings::toBool("False", true), false);
        QCOMPARE(AppSettings::toBool("true", false), false); // only the exact words count
        QCOMPARE(AppSettings::toBool("yes", true), true);
    }

    void intervalIndexesClamped()
    {
        QCOMPARE(AppSettings::clampIntervalIndex(-4), 0);
        QCOMPARE(AppSettings::clampIntervalIndex(13), 12);
        QCOMPARE(AppSettings::clampIntervalIndex(7), 7);
    }

    void tables_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("sampling");
        QTest::addColumn<QString>("recording");
        QTest::newRow("first") << 1 << "50" << "1000";
        QTest::newRow("third") << 3 << "200" << "3000";
        QTest::newRow("no 4000") << 4 << "300" << "5000";
        QTest::newRow("fifth") << 5 << "400" << "6000";
        QTest::newRow("twelfth") << 12 << "1500" << "40000";
        QTest::newRow("last") << 13 << "2000" << "60000";
    }
    void tables()
    {
        QFETCH(int, row);
        QFETCH(QString, sampling);
        QFETCH(QString, recording);
        QString s, m, r;
        singleSamplingIntervalText(row, s);
        multiSamplingIntervalText(row, m);
        recordingIntervalText(row, r);
        QCOMPARE(s, sampling);
        QCOMPARE(m, sampling);
        QCOMPARE(r, recording);
    }

    void rowOutsideTableLeavesText()
    {
        QString s = "keep", r = "keep";
        singleSamplingIntervalText(0, s);
        recordingIntervalText(14, r);
        QCOMPARE(s, QStringLiteral("keep"));
        QCOMPARE(r, QStringLiteral("keep"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
