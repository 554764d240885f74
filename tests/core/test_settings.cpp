// The settings store: keys and their conversions, and the interval tables.
#include "AppSettings.h"
#include "IntervalTables.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each slot works in its own QTemporaryDir, so every AppSettings opens a file no other test has
// touched, and the directory goes away when the slot ends.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void emptyStoreGivesDefaults() {
        // The file named here does not exist yet, so every read below comes from an empty store.
        QTemporaryDir dir;
        AppSettings s(dir.filePath("store.ini"));
        // With no default given, a missing key reads as a null QString; with one given, that
        // default comes back as it was passed.
        QCOMPARE(s.read("Settings"), QString());
        QCOMPARE(s.read("Interface", "True"), QStringLiteral("True"));
        QCOMPARE(AppSettings::toBool(s.read("Echo"), false), false);
        QCOMPARE(AppSettings::toWholeNumber(s.read("Time_ss", "1")), 1);
        // The millisecond functions take the stored index, which counts from 0: index 1 is the
        // second sampling row and gives 100 ms, between row 1's 50 and row 3's 200 in tables_data.
        QCOMPARE(samplingIntervalMs(AppSettings::toWholeNumber(s.read("Time_ss", "1"))), 100);
        // Likewise index 4 is the fifth recording row: 6000 ms, the figure tables_data gives for
        // row 5.
        QCOMPARE(recordingIntervalMs(AppSettings::toWholeNumber(s.read("Time_sr", "4"))), 6000);
    }

    void writeAndReadBack() {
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
        // A port number never set reads as a null QString, not as another port's path.
        QCOMPARE(s.portPath(2), QString());
    }

    // A file edited by hand: a value with commas and no quotes reads as the text it was, and stays so after
    // the store writes the file again.
    void handWrittenCommasReadAsWritten_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        // Unquoted, an INI value with commas is read by QSettings as a list; the store gives it
        // back as one text, the pieces joined by commas and the blanks around each piece dropped,
        // as the next two rows show.
        QTest::newRow("commas") << QByteArray("Settings=115200,n,8,1") << "115200,n,8,1";
        QTest::newRow("blanks after the commas") << QByteArray("Settings=115200, n, 8, 1") << "115200,n,8,1";
        QTest::newRow("blanks around the pieces") << QByteArray("Settings= 19200 ,e , 7,2 ") << "19200,e,7,2";
        // Quoted, the value is one string already and keeps its commas as written.
        QTest::newRow("quoted") << QByteArray("Settings=\"115200,n,8,1.5\"") << "115200,n,8,1.5";
        QTest::newRow("no comma") << QByteArray("Settings=9600") << "9600";
    }
    void handWrittenCommasReadAsWritten() {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("store.ini");
        {
            // Written by hand and closed before the store opens it; CommPort follows the comma
            // value so the test shows the next key still reads normally.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Properties]\n" + line + "\nCommPort=3\n");
        }
        {
            AppSettings s(path);
            QCOMPARE(s.read("Settings"), text);
            QCOMPARE(s.read("CommPort"), QStringLiteral("3"));
            // Another key written: the whole file is written again.
            s.write("Cur_unit", "2");
            // sync writes the whole file, Settings included, before the scope closes the store.
            s.sync();
        }
        AppSettings again(path);
        QCOMPARE(again.read("Settings"), text);
        QCOMPARE(again.read("Cur_unit"), QStringLiteral("2"));
        // Written again in one form that every reader reads as that text, not as the list it was read as.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        // QSettings writes a string list with a blank after each comma, so no ", " may appear in
        // the rewritten file.
        QVERIFY2(!raw.contains(", "), raw.constData());
        QSettings plain(path, QSettings::IniFormat);
        QCOMPARE(plain.value("Properties/Settings").toString(), text);
    }

    // What the store writes for a text with commas reads back as that text, through any QSettings.
    void textWithCommasWrittenQuoted() {
        QTemporaryDir dir;
        const QString path = dir.filePath("store.ini");
        {
            AppSettings s(path);
            s.write("Settings", "115200,n,8,1");
            s.setPortPath(1, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1,2:1.0");
            s.sync();
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        // The text is written in double quotes on one line, under the Properties group that the
        // plain QSettings below reads it from.
        QVERIFY2(raw.contains("Settings=\"115200,n,8,1\"\n"), raw.constData());
        QSettings plain(path, QSettings::IniFormat);
        // The type check matters: an unquoted value with commas would come back typed as a list,
        // not as a string.
        QCOMPARE(plain.value("Properties/Settings").typeId(), int(QMetaType::QString));
        QCOMPARE(plain.value("Properties/Settings").toString(), QStringLiteral("115200,n,8,1"));
        AppSettings s(path);
        QCOMPARE(s.read("Settings"), QStringLiteral("115200,n,8,1"));
        // A path holding both a comma and colons goes through the same quoting and reads back
        // unchanged.
        QCOMPARE(s.portPath(1), QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1,2:1.0"));
    }

    // toWholeNumber takes leading blanks, a sign and digits, ignores what follows, rounds a
    // fraction half to even (2.5 gives 2) and gives 0 for text that does not start as a number.
    void conversions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("whole");
        QTest::newRow("digits then text") << "7ms" << 7;
        QTest::newRow("leading blanks") << "  5" << 5;
        QTest::newRow("fraction rounds half to even") << "2.5" << 2;
        QTest::newRow("not a number") << "fast" << 0;
        QTest::newRow("negative") << "-3" << -3;
    }
    void conversions() {
        QFETCH(QString, text);
        QFETCH(int, whole);
        QCOMPARE(AppSettings::toWholeNumber(text), whole);
    }

    void booleans() {
        // toBool gives true only for "True" and false only for "False"; any other text returns the
        // default passed second.
        QCOMPARE(AppSettings::toBool("True", false), true);
        QCOMPARE(AppSettings::toBool("False", true), false);
        QCOMPARE(AppSettings::toBool("true", false), false); // only the exact words count
        QCOMPARE(AppSettings::toBool("yes", true), true);
    }

    void intervalIndexesClamped() {
        // Indexes are clamped to 0 through 12, thirteen entries, as many as the rows 1 to 13 in
        // tables_data.
        QCOMPARE(AppSettings::clampIntervalIndex(-4), 0);
        QCOMPARE(AppSettings::clampIntervalIndex(13), 12);
        QCOMPARE(AppSettings::clampIntervalIndex(7), 7);
    }

    // Rows count from 1; both sampling tables give the same text in every row checked here, and
    // the recording table has no 4000 step: row 3 is 3000, row 4 is 5000.
    void tables_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("sampling");
        QTest::addColumn<QString>("recording");
        QTest::newRow("first") << 1 << "50"
                               << "1000";
        QTest::newRow("third") << 3 << "200"
                               << "3000";
        QTest::newRow("no 4000") << 4 << "300"
                                 << "5000";
        QTest::newRow("fifth") << 5 << "400"
                               << "6000";
        QTest::newRow("twelfth") << 12 << "1500"
                                 << "40000";
        QTest::newRow("last") << 13 << "2000"
                              << "60000";
    }
    void tables() {
        QFETCH(int, row);
        QFETCH(QString, sampling);
        QFETCH(QString, recording);
        // The text functions return nothing and write into the QString passed by reference.
        QString s, m, r;
        singleSamplingIntervalText(row, s);
        multiSamplingIntervalText(row, m);
        recordingIntervalText(row, r);
        QCOMPARE(s, sampling);
        QCOMPARE(m, sampling);
        QCOMPARE(r, recording);
    }

    void rowOutsideTableLeavesText() {
        QString s = "keep", r = "keep";
        // Rows 0 and 14 fall outside 1 to 13, so the functions leave the passed text as it was
        // instead of clearing it.
        singleSamplingIntervalText(0, s);
        recordingIntervalText(14, r);
        QCOMPARE(s, QStringLiteral("keep"));
        QCOMPARE(r, QStringLiteral("keep"));
    }
};

// Runs the slots under a QCoreApplication: nothing in this test creates a widget.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
