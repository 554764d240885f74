// Fault schedules: reading the text format (good lines, and bad ones with their line number and reason),
// which faults are in force for a device at a time, the line's gaps, and the simulator answering under it.
#include "DeviceSimulator.h"
#include "SimDeviceTable.h"
#include "SimFaultSchedule.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

using Kind = SimFaultRule::Kind;
// Lets Kind be used as a QTest column type in addColumn, QFETCH and QTEST.
Q_DECLARE_METATYPE(SimFaultRule::Kind)

namespace {

// Schedules in these tests are meant to be valid. A parse error stops the whole run with qFatal
// and prints the parser's message.
SimFaultSchedule scheduleOf(const QString& text) {
    const SimFaultSchedule::Parsed p = SimFaultSchedule::parse(text);
    if (!p.ok())
        qFatal("bad schedule in a test: %s", qPrintable(p.error));
    return p.schedule;
}

// Exact readings, 1 ms a character, no turnaround.
DeviceSimulator lineWith(const QString& rules) {
    // At 1 ms a character with no turnaround, an answer's first byte comes 1 ms after its frame,
    // and all times stay whole milliseconds. The one-argument setFaultSchedule is relied on to
    // count windows from time 0.
    DeviceSimulator sim(defaultSimDevices());
    sim.setNoise(0.0);
    sim.setCharTimeMs(1.0);
    sim.setTurnaroundMs(0.0);
    sim.setFaultSchedule(scheduleOf(rules));
    return sim;
}

} // namespace

class TestSimFaultSchedule : public QObject {
    Q_OBJECT
private slots:
    // Rows that give no number for late or split expect the defaults: 2500 ms delay and 40 ms gap.
    // lineNumber is the 1-based line in the text, counting comments and blank lines.
    void goodLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("fromS");
        QTest::addColumn<double>("toS");
        QTest::addColumn<QString>("device");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("splitGapMs");
        QTest::addColumn<int>("lineNumber");
        QTest::newRow("silent") << "10 20 A silent" << 1 << 10.0 << 20.0 << "A" << Kind::Silent << 2500 << 40
                                << 1;
        QTest::newRow("garble") << "30 40 B garble" << 1 << 30.0 << 40.0 << "B" << Kind::Garble << 2500 << 40
                                << 1;
        QTest::newRow("late with its delay and a comment")
            << "50 60 C late 300      # answers 300 ms late" << 1 << 50.0 << 60.0 << "C" << Kind::Late << 300
            << 40 << 1;
        QTest::newRow("late without a delay")
            << "0 1 A late" << 1 << 0.0 << 1.0 << "A" << Kind::Late << 2500 << 40 << 1;
        QTest::newRow("split for every device")
            << "70 80 * split" << 1 << 70.0 << 80.0 << "*" << Kind::Split << 2500 << 40 << 1;
        QTest::newRow("split with its gap, decimal seconds")
            << "1.5 2.25 D split 100" << 1 << 1.5 << 2.25 << "D" << Kind::Split << 2500 << 100 << 1;
        QTest::newRow("framing") << "5 6 A framing" << 1 << 5.0 << 6.0 << "A" << Kind::Framing << 2500 << 40
                                 << 1;
        // "line" rules carry the device '*'.
        QTest::newRow("the line vanishes") << "90 95 line vanish     # the pty goes away" << 1 << 90.0 << 95.0
                                           << "*" << Kind::LineVanish << 2500 << 40 << 1;
        QTest::newRow("fault words in capitals")
            << "10 20 A SILENT" << 1 << 10.0 << 20.0 << "A" << Kind::Silent << 2500 << 40 << 1;
        // The rule sits on the fourth line, after a comment and two blank or blank-looking lines.
        // Tabs separate words, and CR LF ends lines.
        QTest::newRow("comments, blank lines, tabs and CR LF")
            << "# from second t1 to t2\r\n\r\n   \r\n\t3\t4\tB\tgarble\r\n# end\r\n"
            << 1 << 3.0 << 4.0 << "B" << Kind::Garble << 2500 << 40 << 4;
        QTest::newRow("several rules: the first")
            << "# faults\n10 20 A silent\n30 40 B garble\n50 60 C late 300\n70 80 * split\n90 95 line "
               "vanish\n"
            << 5 << 10.0 << 20.0 << "A" << Kind::Silent << 2500 << 40 << 2;
        // With no rules the test returns early, so the remaining columns are placeholders.
        QTest::newRow("nothing but comments") << "# nothing\n\n"
                                              << 0 << 0.0 << 0.0 << "" << Kind::Silent << 0 << 0 << 0;
    }
    // QTEST compares each field with the named column of the current row.
    void goodLines() {
        QFETCH(QString, text);
        QFETCH(int, count);
        const SimFaultSchedule::Parsed p = SimFaultSchedule::parse(text);
        QVERIFY2(p.ok(), qPrintable(p.error));
        QCOMPARE(p.schedule.rules().size(), count);
        QCOMPARE(p.schedule.isEmpty(), count == 0);
        if (count == 0)
            return;
        const SimFaultRule& r = p.schedule.rules().first();
        QTEST(r.fromS, "fromS");
        QTEST(r.toS, "toS");
        QTEST(QString(r.device), "device");
        QTEST(r.kind, "kind");
        QTEST(r.lateMs, "lateMs");
        QTEST(r.splitGapMs, "splitGapMs");
        QTEST(r.lineNumber, "lineNumber");
    }

    void badLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("too few words")
            << "10 20 A"
            << "line 1: expected '<from s> <to s> <address> <fault>', found '10 20 A'";
        QTest::newRow("start not a number, after a comment") << "# faults\nten 20 A silent"
                                                             << "line 2: 'ten' is not a time in seconds";
        QTest::newRow("end not a number") << "10 x A silent"
                                          << "line 1: 'x' is not a time in seconds";
        // Negative and infinite times are both refused with the plain 'not a time' message.
        QTest::newRow("negative time") << "-1 20 A silent"
                                       << "line 1: '-1' is not a time in seconds";
        QTest::newRow("infinite time") << "0 inf A silent"
                                       << "line 1: 'inf' is not a time in seconds";
        QTest::newRow("ends before it begins") << "20 10 A silent"
                                               << "line 1: the window ends (10 s) before it begins (20 s)";
        // A window whose end equals its start is refused with the same message, so every window
        // must have a positive length.
        QTest::newRow("empty window") << "10 10 A silent"
                                      << "line 1: the window ends (10 s) before it begins (10 s)";
        QTest::newRow("address of two characters")
            << "10 20 AB silent"
            << "line 1: 'AB' is not a device address (one character, * for every device, or 'line')";
        QTest::newRow("unknown fault")
            << "10 20 A sleepy"
            << "line 1: unknown fault 'sleepy' (silent, late, garble, split, framing or vanish)";
        QTest::newRow("late delay not a number")
            << "10 20 A late soon"
            << "line 1: 'late' takes a delay in whole milliseconds, not 'soon'";
        QTest::newRow("late delay with decimals")
            << "10 20 A late 2.5"
            << "line 1: 'late' takes a delay in whole milliseconds, not '2.5'";
        QTest::newRow("negative split gap") << "10 20 A split -5"
                                            << "line 1: 'split' takes a gap in whole milliseconds, not '-5'";
        QTest::newRow("garble takes nothing") << "10 20 A garble 3"
                                              << "line 1: unexpected '3' after 'garble'";
        QTest::newRow("late takes one number") << "10 20 A late 300 400"
                                               << "line 1: unexpected '400' after 'late'";
        QTest::newRow("a device cannot vanish")
            << "10 20 A vanish"
            << "line 1: only the whole line can vanish: write '10 20 line vanish'";
        QTest::newRow("the line can only vanish") << "10 20 line silent"
                                                  << "line 1: the line can only vanish, not 'silent'";
        QTest::newRow("vanish takes nothing") << "10 20 line vanish now"
                                              << "line 1: unexpected 'now' after 'vanish'";
        // Parsing stops at the first bad line and reports its number, here 3, after two good
        // lines.
        QTest::newRow("bad third line after good ones") << "1 2 A silent\n3 4 B garble\n5 x C late"
                                                        << "line 3: 'x' is not a time in seconds";
    }
    void badLines() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const SimFaultSchedule::Parsed p = SimFaultSchedule::parse(text);
        QVERIFY(!p.ok());
        QCOMPARE(p.error, error);
        // Even with good lines before the error, the failed result holds no rules.
        QVERIFY(p.schedule.isEmpty()); // nothing half read
    }

    void readsAFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("faults.txt"));
        // The file does not exist yet, so the error begins with "cannot read " and the path.
        const SimFaultSchedule::Parsed missing = SimFaultSchedule::readFile(path);
        QVERIFY(!missing.ok());
        QVERIFY2(missing.error.startsWith(QStringLiteral("cannot read ") + path), qPrintable(missing.error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("10 20 A silent\n30 x B garble\n");
        f.close();
        const SimFaultSchedule::Parsed bad = SimFaultSchedule::readFile(path);
        // Parse errors from a file are the text's own messages, prefixed with the path and ": ".
        QCOMPARE(bad.error, path + QStringLiteral(": line 2: 'x' is not a time in seconds"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("10 20 A silent\n30 40 B garble\n");
        f.close();
        const SimFaultSchedule::Parsed good = SimFaultSchedule::readFile(path);
        QVERIFY2(good.ok(), qPrintable(good.error));
        QCOMPARE(good.schedule.rules().size(), 2);
    }

    // The faults in force for a device at a time: the device's own plus every rule whose window covers it.
    void faultsInForce_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("address");
        QTest::addColumn<double>("atMs");
        QTest::addColumn<bool>("ownGarble"); // the device's own fault
        QTest::addColumn<QString>(
            "expected"); // faults in force, "late:<ms>" and "split:<gap>" with their numbers
        const QString rules =
            QStringLiteral("10 20 A silent\n30 40 B garble\n50 60 C late 300\n70 80 * split\n"
                           "75 76 D split 90\n90 95 line vanish\n");
        QTest::newRow("before the window") << rules << "A" << 9999.0 << false << "";
        QTest::newRow("at its start") << rules << "A" << 10000.0 << false << "silent";
        QTest::newRow("inside") << rules << "A" << 15000.0 << false << "silent";
        QTest::newRow("at its end: over") << rules << "A" << 20000.0 << false << "";
        QTest::newRow("another device's window") << rules << "B" << 15000.0 << false << "";
        QTest::newRow("garble") << rules << "B" << 39999.0 << false << "garble";
        QTest::newRow("late by its delay") << rules << "C" << 55000.0 << false << "late:300";
        // The '*' rule gives B a split with the default 40 ms gap.
        QTest::newRow("every device") << rules << "B" << 70500.0 << false << "split:40";
        // At 75.5 s, D is covered by both the '*' split (40 ms) and its own (90 ms). The wider gap
        // wins.
        QTest::newRow("two splits: the wider gap") << rules << "D" << 75500.0 << false << "split:90";
        // A line vanish window adds no fault to any device.
        QTest::newRow("the line's gap is no device fault") << rules << "A" << 92000.0 << false << "";
        // The device's own fault is kept alongside the scheduled late fault.
        QTest::newRow("own fault kept") << rules << "C" << 55000.0 << true << "late:300 garble";
        QTest::newRow("own fault outside any window") << rules << "C" << 0.0 << true << "garble";
    }
    // got lists faults in a fixed order (silent, late, garble, split, framing), so the expected
    // string lists them in that order.
    void faultsInForce() {
        QFETCH(QString, rules);
        QFETCH(QString, address);
        QFETCH(double, atMs);
        QFETCH(bool, ownGarble);
        QFETCH(QString, expected);
        SimFaults own;
        own.garble = ownGarble;
        const SimFaults f = scheduleOf(rules).faultsAt(address[0], atMs, own);
        QStringList got;
        if (f.silent)
            got << QStringLiteral("silent");
        if (f.late)
            got << QStringLiteral("late:%1").arg(f.lateMs);
        if (f.garble)
            got << QStringLiteral("garble");
        if (f.split)
            got << QStringLiteral("split:%1").arg(f.splitGapMs);
        if (f.framing)
            got << QStringLiteral("framing");
        QCOMPARE(got.join(u' '), expected);
    }

    // Gaps are sorted by start. The overlapping windows 5-8 s and 7-9.5 s merge into 5000-9500 ms,
    // and the device rule is left out.
    void lineGapsSortedAndMerged() {
        const SimFaultSchedule s = scheduleOf(QStringLiteral("90 95 line vanish\n10 20 A silent\n"
                                                             "5 8 line vanish\n7 9.5 line vanish\n"));
        const QList<SimLineGap> gaps = s.lineGaps();
        QCOMPARE(gaps.size(), 2);
        QCOMPARE(gaps[0].fromMs, 5000.0);
        QCOMPARE(gaps[0].toMs, 9500.0);
        QCOMPARE(gaps[1].fromMs, 90000.0);
        QCOMPARE(gaps[1].toMs, 95000.0);
        QVERIFY(scheduleOf(QStringLiteral("10 20 A silent")).lineGaps().isEmpty());
    }

    // The simulator applies the faults in force when the frame is received. `firstByteMs` is when the
    // answer's first byte arrives after the frame (-1: no answer); `widestGapMs` the longest pause between
    // two of its bytes (1 ms a character).
    void simulatorAnswersUnderTheSchedule_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<double>("atS");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<double>("firstByteMs");
        QTest::addColumn<double>("widestGapMs");
        QTest::newRow("silent: before")
            << "10 20 A silent" << QByteArray(">At\r") << 9.9 << QByteArray("#0\r") << 1.0 << 1.0;
        // The window's start at exactly 10.0 s counts as inside, while 20.0 s is already after it.
        QTest::newRow("silent: inside")
            << "10 20 A silent" << QByteArray(">At\r") << 10.0 << QByteArray() << -1.0 << 0.0;
        QTest::newRow("silent: after")
            << "10 20 A silent" << QByteArray(">At\r") << 20.0 << QByteArray("#0\r") << 1.0 << 1.0;
        QTest::newRow("silent: other devices answer")
            << "10 20 A silent" << QByteArray(">Ct\r") << 15.0 << QByteArray("#4000\r") << 1.0 << 1.0;
        QTest::newRow("silent for every device")
            << "10 20 * silent" << QByteArray(">Ct\r") << 15.0 << QByteArray() << -1.0 << 0.0;
        // 301 = 300 ms late + 1 ms for the first character.
        QTest::newRow("late by 300 ms inside")
            << "50 60 C late 300" << QByteArray(">Ct\r") << 55.0 << QByteArray("#4000\r") << 301.0 << 1.0;
        // At 60.5 s the window has ended, so the answer comes on time.
        QTest::newRow("late: on time outside")
            << "50 60 C late 300" << QByteArray(">Ct\r") << 60.5 << QByteArray("#4000\r") << 1.0 << 1.0;
        QTest::newRow("garble inside")
            << "30 40 B garble" << QByteArray(">Bt\r") << 30.0 << QByteArray("?0\r") << 1.0 << 1.0;
        QTest::newRow("garble: clean outside")
            << "30 40 B garble" << QByteArray(">Bt\r") << 29.0 << QByteArray("#0\r") << 1.0 << 1.0;
        // "#4000\r" splits after "#40": the second half starts 40 ms after the first has arrived.
        QTest::newRow("split inside")
            << "70 80 * split" << QByteArray(">Dt\r") << 75.0 << QByteArray("#4000\r") << 1.0 << 41.0;
        QTest::newRow("split with its own gap")
            << "70 80 D split 100" << QByteArray(">Dt\r") << 75.0 << QByteArray("#4000\r") << 1.0 << 101.0;
        QTest::newRow("split: whole outside")
            << "70 80 * split" << QByteArray(">Dt\r") << 80.0 << QByteArray("#4000\r") << 1.0 << 1.0;
    }
    void simulatorAnswersUnderTheSchedule() {
        QFETCH(QString, rules);
        QFETCH(QByteArray, frame);
        QFETCH(double, atS);
        QFETCH(QByteArray, answer);
        QFETCH(double, firstByteMs);
        QFETCH(double, widestGapMs);
        DeviceSimulator sim = lineWith(rules);
        // Seconds in the table become the simulator's milliseconds.
        const double t = atS * 1000.0;
        sim.receive(frame, t);
        const QList<SimEmission> got = sim.takeDue(t + 100000.0);
        QByteArray all;
        double widest = 0.0;
        for (int i = 0; i < got.size(); ++i) {
            all += got[i].bytes;
            if (i > 0)
                widest = std::max(widest, got[i].atMs - got[i - 1].atMs);
        }
        QCOMPARE(all, answer);
        if (firstByteMs < 0.0) {
            QVERIFY(got.isEmpty());
            return;
        }
        // With 1 ms characters and whole-millisecond delays, times compare exactly.
        QCOMPARE(got.first().atMs - t, firstByteMs);
        QCOMPARE(widest, widestGapMs);
    }

    void framingInsideItsWindow() {
        DeviceSimulator sim = lineWith(QStringLiteral("1 2 A framing"));
        // At 500 ms the 1-2 s window has not yet begun, so no byte may carry a framing error.
        sim.receive(">At\r", 500.0);
        const QList<SimEmission> before = sim.takeDue(1000.0);
        QVERIFY(
            std::none_of(before.begin(), before.end(), [](const SimEmission& e) { return e.framingError; }));
        sim.receive(">At\r", 1500.0);
        const QList<SimEmission> inside = sim.takeDue(2000.0);
        // "#0\r" gives three one-byte emissions, and only the first carries the framing error.
        QCOMPARE(inside.size(), 3);
        QVERIFY(inside[0].framingError);
    }

    // The schedule's time zero is where the driver says the simulator started.
    void windowsCountFromTheOrigin() {
        DeviceSimulator sim = lineWith(QString());
        // With the origin at 5000 ms, the 1-2 s window covers 6000 up to 7000 ms of simulator
        // time.
        sim.setFaultSchedule(scheduleOf(QStringLiteral("1 2 A silent")), 5000.0);
        // 1500 ms is before the shifted window, so A answers with its three bytes.
        sim.receive(">At\r", 1500.0);
        QCOMPARE(sim.takeDue(2000.0).size(), 3);
        sim.receive(">At\r", 6500.0);
        QVERIFY(sim.takeDue(7000.0).isEmpty());
        // 7000 ms is the window's end, which is no longer inside, so A answers again.
        sim.receive(">At\r", 7000.0);
        QCOMPARE(sim.takeDue(8000.0).size(), 3);
    }

    // Calibration is started with a frame too: a device silent by the schedule does not start it.
    void silentDeviceStartsNoCalibration() {
        DeviceSimulator sim = lineWith(QStringLiteral("0 1 A silent"));
        // At 500 ms A is silent, so the frame neither gets an answer nor opens the dialogue.
        sim.receive(">Ac\r", 500.0);
        QVERIFY(sim.takeDue(10000.0).isEmpty());
        QVERIFY(!sim.device(u'A')->inDialogue());
        // At 1500 ms the window is over, and the same frame starts calibration with a prompt.
        sim.receive(">Ac\r", 1500.0);
        QVERIFY(!sim.takeDue(10000.0).isEmpty());
        QVERIFY(sim.device(u'A')->inDialogue());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSimFaultSchedule)
#include "test_simfaultschedule.moc"
