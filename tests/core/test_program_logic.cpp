// Program files and the runner's step arithmetic, without a window.
#include "ProgramFile.h"
#include "ProgramRamp.h"

#include <QTest>

using progfile::Column;
using ramp::Direction;

Q_DECLARE_METATYPE(Direction)

namespace {
// Fills the first entries from texts and leaves the rest as a default Column holds them; texts
// past kSteps are dropped.
Column column(const QStringList& texts) {
    Column c;
    for (int i = 0; i < texts.size() && i < progfile::kSteps; ++i)
        c[i] = texts[i];
    return c;
}
// Copies every entry of a Column into a list, so QCOMPARE can report any difference.
QStringList list(const Column& c) {
    return QStringList(c.begin(), c.end());
}
} // namespace

class TestProgramLogic : public QObject {
    Q_OBJECT
private slots:
    void writeGivesTwelveQuotedLines() {
        // The expected bytes show twelve lines, each a quoted set point and time pair ended by CR
        // LF: the two given steps, then ten empty pairs.
        const QByteArray bytes = progfile::write(column({"50", "25.5"}), column({"10", "0"}));
        QByteArray expected = "\"50\",\"10\"\r\n\"25.5\",\"0\"\r\n";
        for (int i = 0; i < 10; ++i)
            expected += "\"\",\"\"\r\n";
        QCOMPARE(bytes, expected);
    }

    void writeKeepsTextsUnchanged() {
        // A quote inside a text is not escaped; characters of the 8-bit code page pass as one byte.
        const QByteArray bytes = progfile::write(column({QStringLiteral("1\"2"), QStringLiteral(" 7 ")}),
                                                 column({QStringLiteral("\u00b05"), QString()}));
        // The expected bytes show the inner quote copied as is and U+00B0 written as the single
        // byte \xb0.
        QVERIFY(bytes.startsWith("\"1\"2\",\"\xb0"
                                 "5\"\r\n\" 7 \",\"\"\r\n"));
    }

    void fields_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected");
        // Across the rows, commas split fields, quotes keep commas and blanks in a field, blanks
        // around a bare field are trimmed, and CR, LF or CR LF end a line.
        QTest::newRow("quoted") << QByteArray("\"50\",\"10\"\r\n") << QStringList{"50", "10"};
        QTest::newRow("empty quoted") << QByteArray("\"\",\"\"\r\n") << QStringList{"", ""};
        QTest::newRow("bare numbers") << QByteArray("50,10\r\n") << QStringList{"50", "10"};
        QTest::newRow("blanks around bare") << QByteArray("  50 ,\t10  \r\n") << QStringList{"50", "10"};
        QTest::newRow("blanks inside quotes kept")
            << QByteArray("\" 5 \",\"1 0\"") << QStringList{" 5 ", "1 0"};
        QTest::newRow("comma inside quotes") << QByteArray("\"5,5\",3") << QStringList{"5,5", "3"};
        // After a closing quote the rest up to the next comma is dropped, so "5"x gives 5.
        QTest::newRow("text after closing quote dropped") << QByteArray("\"5\"x,3") << QStringList{"5", "3"};
        QTest::newRow("mixed") << QByteArray("\"5\", 3\n7,\"8\"") << QStringList{"5", "3", "7", "8"};
        QTest::newRow("LF and CR line ends")
            << QByteArray("1,2\n3,4\r5,6") << QStringList{"1", "2", "3", "4", "5", "6"};
        // Empty lines add no fields at all, unlike a trailing comma, which adds one empty field.
        QTest::newRow("empty lines hold nothing")
            << QByteArray("1,2\r\n\r\n\r\n3,4\r\n") << QStringList{"1", "2", "3", "4"};
        QTest::newRow("trailing comma gives an empty field") << QByteArray("1,\r\n") << QStringList{"1", ""};
        // An unclosed quote ends at the line end: the comma inside stays in the field, and the
        // next line splits as usual.
        QTest::newRow("unclosed quote runs to the line end")
            << QByteArray("\"12,3\r\n4,5") << QStringList{"12,3", "4", "5"};
        QTest::newRow("one field per line") << QByteArray("1\r\n2\r\n") << QStringList{"1", "2"};
        // Empty input gives an empty list.
        QTest::newRow("nothing") << QByteArray() << QStringList{};
    }
    void fields() {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, expected);
        QCOMPARE(QStringList(progfile::fields(data)), expected);
    }

    void readFillsFromEntryOne_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QStringList>("setPoints");
        QTest::addColumn<QStringList>("times");
        // The columns' starting texts, so each row can tell which entries read overwrote and which
        // it kept.
        const QStringList oldSp{"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12"};
        const QStringList oldT{"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12"};
        // Three lines, the empty pair included, overwrite entries 1 to 3; entries 4 to 12 keep
        // their old texts and read returns 3.
        QTest::newRow("three lines keep the rest")
            << QByteArray("\"10\",\"5\"\r\n\"20\",\"6\"\r\n\"\",\"\"\r\n") << 3
            << (QStringList{"10", "20", ""} + oldSp.mid(3)) << (QStringList{"5", "6", ""} + oldT.mid(3));
        QByteArray fifteen;
        QStringList sp, t;
        for (int i = 1; i <= 15; ++i) {
            fifteen += QByteArray::number(i * 5) + "," + QByteArray::number(i) + "\r\n";
            if (i <= 12) {
                sp << QString::number(i * 5);
                t << QString::number(i);
            }
        }
        QTest::newRow("fifteen lines: the first twelve") << fifteen << 12 << sp << t;
        // A line with one field sets its set point, leaves that step's time at "t2" and still
        // counts as a step.
        QTest::newRow("a set point without its time")
            << QByteArray("1,2\r\n3\r\n") << 2 << (QStringList{"1", "3"} + oldSp.mid(2))
            << (QStringList{"2", "t2"} + oldT.mid(2));
        // No lines: read returns 0 and both columns keep every old text.
        QTest::newRow("empty file changes nothing") << QByteArray() << 0 << oldSp << oldT;
    }
    void readFillsFromEntryOne() {
        QFETCH(QByteArray, data);
        QFETCH(int, steps);
        QFETCH(QStringList, setPoints);
        QFETCH(QStringList, times);
        // Same starting texts as oldSp and oldT in readFillsFromEntryOne_data.
        Column sp = column({"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12"});
        Column t = column({"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12"});
        QCOMPARE(progfile::read(data, sp, t), steps);
        QCOMPARE(list(sp), setPoints);
        QCOMPARE(list(t), times);
    }

    void writeThenReadGivesTheTableBack() {
        // Non-numeric text, leading blanks and empty entries all come back unchanged through write
        // and read; since write emits twelve lines, read returns 12.
        const Column sp = column({"50", "", "abc", "-3", "1e2", "12", "", "", "", "", "", "99.5"});
        const Column t = column({"10", "", "", "4", " 5", "", "", "", "", "", "", "0"});
        Column sp2, t2;
        QCOMPARE(progfile::read(progfile::write(sp, t), sp2, t2), 12);
        QCOMPARE(list(sp2), list(sp));
        QCOMPARE(list(t2), list(t));
    }

    void stepStart_data() {
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("applied");
        QTest::addColumn<double>("duration");
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<double>("increment");
        QTest::addColumn<double>("ramp");
        // Columns are previous set point, target, applied value and duration. With the 0.108 s
        // tick from holdEndsWhenItsTimeIsUsed, 10.8 s is 100 ticks, so the increment is (50 - 0) /
        // 100 = 0.5 and the ramp starts at the applied 0.
        QTest::newRow("up over 10.8 s: 100 ticks")
            << 0.0 << 50.0 << 0.0 << 10.8 << Direction::Up << 0.5 << 0.0;
        // Down measures from the applied value: 1.08 s is 10 ticks, and (79.95 - 20) / 10 = 5.995.
        QTest::newRow("down from the applied value")
            << 80.0 << 20.0 << 79.95 << 1.08 << Direction::Down << 5.995 << 79.95;
        // Equal previous and target give Hold with an increment of 0, whatever the applied value.
        QTest::newRow("hold: same set point as before")
            << 40.0 << 40.0 << 39.95 << 20.0 << Direction::Hold << 0.0 << 39.95;
        // The direction comes from the previous step's set point, not from the applied value.
        QTest::newRow("up although applied is above")
            << 10.0 << 20.0 << 30.0 << 1.08 << Direction::Up << -1.0 << 30.0;
        // A duration of 0 counts as one tick: the whole gap 50 - 10 = 40 is the increment, and the
        // ramp already sits at the target.
        QTest::newRow("zero duration: one tick, ramp at the target")
            << 0.0 << 50.0 << 10.0 << 0.0 << Direction::Up << 40.0 << 50.0;
    }
    void stepStart() {
        QFETCH(double, previous);
        QFETCH(double, target);
        QFETCH(double, applied);
        QFETCH(double, duration);
        QFETCH(Direction, direction);
        QFETCH(double, increment);
        QFETCH(double, ramp);
        const ramp::Step s = ramp::Step::start(previous, target, applied, duration);
        QCOMPARE(s.direction, direction);
        // Compared with a tolerance, because a quotient such as 59.95 / 10 may differ from the
        // written literal in its last bits; the message prints 17 digits on failure.
        QVERIFY2(qAbs(s.increment - increment) < 1e-9, qPrintable(QString::number(s.increment, 'g', 17)));
        QCOMPARE(s.rampPct, ramp);
        // remainingSec starts at the full duration.
        QCOMPARE(s.remainingSec, duration);
    }

    void rampReachesItsTargetInAboutTheDuration_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("duration");
        QTest::newRow("up 0 to 50 in 10 s") << 0.0 << 50.0 << 10.0;
        QTest::newRow("down 80 to 20 in 3 s") << 80.0 << 20.0 << 3.0;
        QTest::newRow("up a little in a long time") << 10.0 << 10.5 << 60.0;
        // 0.05 s is less than one 0.108 s tick, so a single tick should reach the target.
        QTest::newRow("shorter than a tick") << 0.0 << 100.0 << 0.05;
    }
    void rampReachesItsTargetInAboutTheDuration() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, duration);
        ramp::Step s = ramp::Step::start(from, to, from, duration);
        int ticks = 0;
        double previous = s.rampPct;
        // The 100000 cap ends the loop if done() stays false, so the test fails instead of
        // hanging.
        while (!s.done() && ticks < 100000) {
            s.tick();
            ++ticks;
            // Monotonic towards the target, never past it.
            QVERIFY(to > from ? (s.rampPct >= previous && s.rampPct <= to)
                              : (s.rampPct <= previous && s.rampPct >= to));
            previous = s.rampPct;
        }
        QCOMPARE(s.rampPct, to);
        // Expected ticks are duration over tick rounded up; the 1e-9 keeps a quotient a hair above
        // a whole number, as 10.8 / 0.108 can be, from adding a tick. One tick more than that is
        // accepted.
        const int expected = int(std::ceil(duration / ramp::kTickSec - 1e-9));
        QVERIFY2(ticks >= expected && ticks <= expected + 1, qPrintable(QString::number(ticks)));
    }

    void holdEndsWhenItsTimeIsUsed() {
        // A hold at 40 for 1 s: the ramp stays at 40 on every tick, and the step ends when the
        // remaining time is used up.
        ramp::Step s = ramp::Step::start(40, 40, 40, 1.0);
        int ticks = 0;
        while (!s.done()) {
            s.tick();
            ++ticks;
            QCOMPARE(s.rampPct, 40.0);
        }
        QCOMPARE(ticks, 10); // 1.0 / 0.108 = 9.26
    }

    void candidate_data() {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<double>("ramp");
        QTest::addColumn<double>("applied");
        QTest::addColumn<double>("expected");
        // candidate gives the ramp value only when it is at least 0.1 past the applied value in
        // the step's direction: up 10.15 vs 10.0 is 0.15 and taken, 10.09 is 0.09 and not.
        QTest::newRow("up 0.1 or more away") << Direction::Up << 10.15 << 10.0 << 10.15;
        QTest::newRow("up less than 0.1") << Direction::Up << 10.09 << 10.0 << 10.0;
        QTest::newRow("down 0.1 or more away") << Direction::Down << 9.7 << 9.85 << 9.7;
        QTest::newRow("down less than 0.1") << Direction::Down << 9.8 << 9.85 << 9.85;
        // A ramp behind the applied value in the Up direction changes nothing.
        QTest::newRow("up but ramp below applied") << Direction::Up << 9.0 << 10.0 << 10.0;
        // Hold keeps the applied value even when the ramp differs from it.
        QTest::newRow("hold never changes") << Direction::Hold << 50.0 << 10.0 << 10.0;
    }
    void candidate() {
        QFETCH(Direction, direction);
        QFETCH(double, ramp);
        QFETCH(double, applied);
        QFETCH(double, expected);
        ramp::Step s;
        s.direction = direction;
        s.rampPct = ramp;
        QCOMPARE(s.candidate(applied), expected);
    }

    void appliedValueAndBar_data() {
        QTest::addColumn<double>("pct");
        QTest::addColumn<double>("applied");
        QTest::addColumn<int>("bar");
        // appliedValue turns values under 0.1, negatives included, into 0 and keeps 0.1 and above;
        // the bar rounds to a whole number, 49.6 to 50, and stops at 100.
        QTest::newRow("0.05 becomes 0") << 0.05 << 0.0 << 0;
        QTest::newRow("negative becomes 0") << -3.0 << 0.0 << 0;
        QTest::newRow("0.1 stays") << 0.1 << 0.1 << 0;
        QTest::newRow("49.6") << 49.6 << 49.6 << 50;
        QTest::newRow("100") << 100.0 << 100.0 << 100;
        QTest::newRow("above full scale: the bar full") << 150.0 << 150.0 << 100;
    }
    void appliedValueAndBar() {
        QFETCH(double, pct);
        QFETCH(double, applied);
        QFETCH(int, bar);
        QCOMPARE(ramp::appliedValue(pct), applied);
        QCOMPARE(ramp::setPointBarValue(applied), bar);
    }

    void negativeDurationIsAZeroDurationStep() {
        // effectiveDuration turns a negative time into 0 and keeps any other time.
        QCOMPARE(ramp::effectiveDuration(-5), 0.0);
        QCOMPARE(ramp::effectiveDuration(2.5), 2.5);
        // Taken as given, a negative time would ramp away from the target and never end.
        const ramp::Step s = ramp::Step::start(0, 50, 0, ramp::effectiveDuration(-5));
        // A zero-duration step is done at once with the ramp at the target, as in stepStart's
        // zero-duration row.
        QVERIFY(s.done());
        QCOMPARE(s.rampPct, 50.0);
    }

    void passProfile_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<QList<double>>("targets");
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<QList<QPointF>>("corners");
        // Corners are (time, value) points: (0, start) first, then one point per step at its end
        // time and target. Here 20 s to 50 gives (20, 50), and the 5 s hold then gives (25, 50).
        QTest::newRow("ramp then hold") << 10.0 << QList<double>{50, 50} << QList<double>{20, 5}
                                        << QList<QPointF>{{0, 10}, {20, 50}, {25, 50}};
        // Zero-time steps put every corner at time 0, so the profile jumps straight up and down.
        QTest::newRow("a step of time 0 jumps")
            << 0.0 << QList<double>{80, 0} << QList<double>{0, 0} << QList<QPointF>{{0, 0}, {0, 80}, {0, 0}};
        // -3 counts as 0, so the step to 40 lands at time 0 and the next 4 s step ends at (4, 10).
        QTest::newRow("a negative time counts as 0") << 20.0 << QList<double>{40, 10} << QList<double>{-3, 4}
                                                     << QList<QPointF>{{0, 20}, {0, 40}, {4, 10}};
        // With no steps only the start point remains.
        QTest::newRow("no steps: the start alone")
            << 5.0 << QList<double>{} << QList<double>{} << QList<QPointF>{{0, 5}};
    }
    void passProfile() {
        QFETCH(double, start);
        QFETCH(QList<double>, targets);
        QFETCH(QList<double>, durations);
        QFETCH(QList<QPointF>, corners);
        QCOMPARE(ramp::passProfile(start, targets, durations), corners);
    }
};

QTEST_GUILESS_MAIN(TestProgramLogic)
#include "test_program_logic.moc"
