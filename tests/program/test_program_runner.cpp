// The program runner through the window, its ticks driven on the manual clock: ramps, holds and jumps and
// the frames they send, the #OK bookkeeping, Quit and loop mode, and recording.
#include "RunnerFixture.h"

#include <QTest>

using namespace runnertest;

class TestProgramRunner : public RunnerTest {
    Q_OBJECT
private slots:
    void onlyStepOneFilledRampsBeepsAndJumpsToZeroEleventimes() {
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"50", "10"}});
        drive(t);
        run(t);
        // 10 s in ticks of 0.108 s: 92.6, so the ramp reaches 50 % on the 93rd tick.
        QCOMPARE(count(t, ">At\r"), 93);
        QCOMPARE(t.prompts.beeps(), 1); // the end of step 1 only
        const QStringList sp = frames(t, 'r');
        QVERIFY(sp.size() > 11);
        QCOMPARE(sp.mid(sp.size() - 11), QStringList(11, QStringLiteral("0.00")));
        // The ramp: rising values up to 2.50 V, all before the jumps.
        double last = 0;
        for (const QString& v : sp.mid(0, sp.size() - 11)) {
            const double volts = v.toDouble();
            QVERIFY2(volts > last && volts <= 2.5, qPrintable(v));
            last = volts;
        }
        QVERIFY(last >= 2.4);
        // The jumps come after the last read frame.
        QCOMPARE(t.comm.writes.last(), QByteArray(">Ar0.00\r"));
        QCOMPARE(t.comm.writes.mid(t.comm.writes.size() - 11), QByteArrayList(11, ">Ar0.00\r"));
        QCOMPARE(pane(t).lblTest->text(), QStringLiteral("0"));
        QCOMPARE(pane(t).lblStep->text(), QStringLiteral("12"));
        t.prompts.verifyAllUsed();
    }

    void acknowledgementsAreNeverReadings() {
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"50", "1.08"}, {"50", "0"}});
        QList<Seen> seen;
        QStringList readings;
        drive(t, &seen, [&] { readings << pane(t).lblRe->text(); });
        run(t);
        // Ten ticks of 5 %: every change goes out as its own request (one waiting behind another is
        // replaced by the newer), each #OK answers its own set point frame, and every reading shown is the
        // reply to a read frame.
        const QStringList sent = frames(t, 'r');
        QCOMPARE(sent.mid(0, 11), (QStringList{"0.25", "0.50", "0.75", "1.00", "1.25", "1.50", "1.75", "2.00",
                                               "2.25", "2.50", "2.50"})); // step 2: a jump, always sent
        QVERIFY(readings.contains(QStringLiteral("50"))); // #2500 of 5000 mV on a range of 100
        for (const QString& r : readings)
            QVERIFY2(r.isEmpty() || r == QStringLiteral("50"), qPrintable(r));
    }

    // Each #OK makes one change go without a frame; when that change is the last of a ramp, its frame goes
    // out as the step ends, so the device reaches the step's set point (the last frame of the ramp is the
    // target, whichever way the acknowledgements fall).
    void rampReachesItsTarget_data() {
        QTest::addColumn<QString>("seconds");
        for (const char* d : {"1.08", "2", "2.16", "10"})
            QTest::newRow(d) << QString::fromLatin1(d);
    }
    void rampReachesItsTarget() {
        QFETCH(QString, seconds);
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"50", seconds}, {"50", "0.216"}}); // a short hold: its frames would hide the ramp's end
        int framesAtStepTwo = -1;
        drive(t, nullptr, [&] {
            if (framesAtStepTwo < 0 && pane(t).lblStep->text() == QStringLiteral("2"))
                framesAtStepTwo = int(frames(t, 'r').size());
        });
        run(t);
        QVERIFY(framesAtStepTwo > 0);
        const QStringList ramp = frames(t, 'r').mid(0, framesAtStepTwo);
        QCOMPARE(ramp.last(), QStringLiteral("2.50"));
        QCOMPARE(ramp.count(QStringLiteral("2.50")), 1);
    }

    // What the line brought before the run (here the terminal's last text) is not read as a reading: until
    // the device answers, the pane shows no reading and the recorder writes nothing.
    void firstTicksReadNoOldReply() {
        TestWindow t;
        startWindow(t, device(0));
        t.comm.responder = nullptr; // the device stays silent
        t.win().runCommand(QStringLiteral("mnuOpen"));
        t.comm.feed("#4000\r");
        QCoreApplication::processEvents();
        QCOMPARE(t.win().lblRs->text(), QStringLiteral("#4000\r"));
        program(t, {{"0", "0.54"}});
        QStringList readings;
        drive(t, nullptr, [&] { readings << pane(t).lblRe->text(); });
        run(t);
        QVERIFY(readings.size() >= 4);
        QCOMPARE(readings, QStringList(readings.size(), QString()));
    }

    void holdStepSendsOnlyReadFramesAndBeepsAtItsEnd() {
        TestWindow t;
        startWindow(t, device(0, 40));
        program(t, {{"40", "2.16"}, {"40", "2.16"}});
        drive(t);
        run(t);
        // 2.16 s of 0.108 s ticks each: 20, or 21 when the subtraction leaves a crumb above 0.
        const int reads = count(t, ">At\r");
        QVERIFY2(reads >= 40 && reads <= 42, qPrintable(QString::number(reads)));
        QCOMPARE(t.prompts.beeps(), 2);
        // Only the ten empty steps send: jumps to 0.
        QCOMPARE(frames(t, 'r'), QStringList(10, QStringLiteral("0.00")));
        QCOMPARE(t.comm.writes.first(), QByteArray(">At\r"));
    }

    void fourToTwentyMilliampEncodings() {
        TestWindow t;
        startWindow(t, device(1));
        program(t, {{"50", "0.108"}, {"50", "0"}, {"30", "0"}});
        drive(t);
        run(t);
        const QStringList sp = frames(t, 'r');
        QCOMPARE(sp.mid(0, 3), (QStringList{"12.00", "12000", "8800"}));
        QCOMPARE(sp.mid(3), QStringList(9, QStringLiteral("4000")));
    }

    void rampValueBelowOneTenthIsSentAsZero_data() {
        QTest::addColumn<int>("analogInterface");
        QTest::addColumn<QString>("zero");
        QTest::newRow("0 to 5 V") << 0 << QStringLiteral("0.00");
        QTest::newRow("4 to 20 mA") << 1 << QStringLiteral("4.000");
    }
    void rampValueBelowOneTenthIsSentAsZero() {
        QFETCH(int, analogInterface);
        QFETCH(QString, zero);
        TestWindow t;
        startWindow(t, device(analogInterface, 0.3));
        // Down from 0.3 % to 0.05 % in one tick, then a hold of one tick at 0.05 %.
        program(t, {{"0.05", "0.108"}, {"0.05", "0.108"}});
        QString shown;
        double fraction = -1;
        drive(t, nullptr, [&] {
            if (pane(t).ProgressBar1->value() == 2) {
                shown = pane(t).lblTest->text();
                fraction = t.state.DeviceTable(1).SetPointFraction;
            }
        });
        run(t);
        QCOMPARE(frames(t, 'r').first(), zero);
        QCOMPARE(shown, QStringLiteral("0.00"));
        QCOMPARE(fraction, 0.0);
    }

    void setPointAboveFullScaleShowsTheBarFull() {
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"150", "0.108"}, {"150", "0.216"}});
        int bar = -1;
        drive(t, nullptr, [&] { bar = pane(t).ProgressBar2->value(); });
        run(t);
        QCOMPARE(bar, 100);
        QCOMPARE(frames(t, 'r').first(), QStringLiteral("7.50")); // sent as given
    }

    void negativeApproachTimeIsAJump() {
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"20", "-5"}});
        drive(t);
        run(t);
        QCOMPARE(count(t, ">At\r"), 0);
        QCOMPARE(frames(t, 'r').first(), QStringLiteral("1.00"));
        QVERIFY(!t.state.programRunning);
    }

    void quitDuringStepThreePassesTheRestAtOnceAndEndsDespiteLoop() {
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"10", "1"}, {"20", "1"}, {"30", "1"}, {"40", "1"}, {"70", "0"}, {"80", "1"}});
        t.state.programLoop = true;
        QList<Seen> seen;
        int readsAtQuit = -1;
        drive(t, &seen, [&] {
            if (pane(t).ProgressBar1->value() == 3 && readsAtQuit < 0 && count(t, ">At\r") >= 22) {
                QVERIFY(pane(t).chkLoop->isChecked());
                readsAtQuit = count(t, ">At\r");
                pane(t).Command1->click();
            }
        });
        run(t);
        QVERIFY(readsAtQuit > 0);
        QVERIFY(t.state.programQuitRequested);
        QVERIFY(!t.state.programLoop);
        // No further tick after Quit, no further wait, no further pass.
        QCOMPARE(count(t, ">At\r"), readsAtQuit);
        QCOMPARE(seen.last().step, 3);
        // Steps 4 to 12: the jumps (step 5 and the empty ones) still go out, in order.
        const QStringList sp = frames(t, 'r');
        QCOMPARE(sp.mid(sp.size() - 7), (QStringList{"3.50"} + QStringList(6, QStringLiteral("0.00"))));
        QCOMPARE(t.prompts.beeps(), 2); // steps 1 and 2 reached their set points
        QVERIFY(!t.win().fraProg->isVisible());
        QVERIFY(!pane(t).chkLoop->isVisible());
    }

    void loopTickedDuringTheLastStepStartsAgainAtStepOne() {
        TestWindow t;
        startWindow(t, device(0));
        QList<std::pair<QString, QString>> steps;
        for (int i = 1; i <= 12; ++i)
            steps << std::pair{QStringLiteral("30"),
                               i == 1 || i == 12 ? QStringLiteral("0.54") : QStringLiteral("0")};
        program(t, steps);
        QList<Seen> seen;
        int pass = 1;
        int sentAtSecondPass = -1;
        drive(t, &seen, [&] {
            const int step = pane(t).ProgressBar1->value();
            if (step == 12 && pass == 1 && !pane(t).chkLoop->isChecked())
                pane(t).chkLoop->click();
            if (pass == 1 && step == 1 && seen.size() > 1 && seen[seen.size() - 2].step == 12) {
                pass = 2;
                sentAtSecondPass = int(frames(t, 'r').size());
            }
            if (pass == 2 && step == 12)
                pane(t).Command1->click();
        });
        run(t);
        QCOMPARE(pass, 2);
        QVERIFY(!t.state.programLoop); // Quit cleared it
        // Pass 1: step 1 ramps up from 0 %, steps 2 to 11 jump to 30 %.
        QVERIFY(sentAtSecondPass > 10);
        // Pass 2: step 1 compares with step 12's 30 %, a hold: no set point frame while it waited; then only
        // the ten jumps of steps 2 to 11.
        QCOMPARE(frames(t, 'r').mid(sentAtSecondPass), QStringList(10, QStringLiteral("1.50")));
        // Beeps: the ramp of pass 1, its hold at step 12, the hold of pass 2's step 1.
        QCOMPARE(t.prompts.beeps(), 3);
    }

    void recordingWritesOneLinePerDueInterval() {
        TestWindow t;
        startWindow(t, device(0));
        const QString logPath = t.dir.filePath(QStringLiteral("run.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), logPath);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        t.win().runCommand(QStringLiteral("mnuDRecStart"));
        t.app->autoLog->Timer5->stop(); // the test marks lines due itself
        QVERIFY(t.state.recorderOn);
        program(t, {{"40", "2"}});
        int waits = 0;
        int marked = 0;
        QString reading;
        drive(t, nullptr, [&] {
            // A record line falls due every fifth tick.
            if (++waits % 5 == 0) {
                reading = pane(t).lblRe->text();
                t.app->autoLog->onTimer5();
                ++marked;
            }
        });
        run(t);
        QVERIFY(marked >= 3);
        QFile f(logPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        int records = 0;
        QVERIFY(!reading.isEmpty());
        for (const QByteArray& l : lines)
            if (l.endsWith("," + reading.toLatin1() + "\r"))
                ++records;
        // Each due mark is written by the next tick; a mark after the last tick stays due.
        QVERIFY2(records == marked || records == marked - 1, qPrintable(QString::number(records)));
        QCOMPARE(t.state.recordDue, records == marked - 1);
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestProgramRunner)
#include "test_program_runner.moc"
