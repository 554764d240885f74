// The program runner and the rest of the window: the port around a run, a port that will not open, no
// device table, closing the window during a run, and the spacing of real ticks.
#include "RunnerFixture.h"

#include <QTest>

using namespace runnertest;

class TestProgramRunnerWindow : public RunnerTest {
    Q_OBJECT
private slots:
    // The lambda given to drive is guarded by checkedDuringRun, so its checks run on its first
    // call only; the program has one step, {"20", "0.324"}.
    void portOpenedAtTheStartAndClosedHalfASecondAfterTheEnd() {
        TestWindow t;
        startWindow(t, device(0));
        frmTerminal& w = t.win();
        // The port is closed before the run; openCount and closeCount of 1 at the end show that
        // the run itself opened and closed it, once each.
        QVERIFY(!t.comm.PortOpen());
        program(t, {{"20", "0.324"}});
        bool checkedDuringRun = false;
        drive(t, nullptr, [&] {
            if (checkedDuringRun)
                return;
            checkedDuringRun = true;
            QVERIFY(t.state.programRunning);
            QVERIFY(w.fraProg->isVisible());
            QVERIFY(!w.fraCD->isEnabled());
            QVERIFY(!w.imgConnected->isEnabled());
            // Every menu but Help must be disabled during the run; QVERIFY2 names the menu that
            // failed through its objectName.
            for (QMenu* m :
                 {w.mnuFile, w.mnuCommands, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall, w.Device})
                QVERIFY2(!m->menuAction()->isEnabled(), qPrintable(m->objectName()));
            QVERIFY(!w.mnuDProperties->isEnabled());
            for (const char* key : {"StartAS", "StartAM", "OpenLogFile", "ALogO", "DialPhoneNumber",
                                    "HangUpPhone", "Properties", "TransmitTextFile"})
                QVERIFY2(!t.button(QLatin1String(key))->isEnabled(), key);
            // Help is the one menu left enabled while the rest are locked.
            QVERIFY(w.mnuHelp->menuAction()->isEnabled());
            QVERIFY(pane(t).Command1->isEnabled());
        });
        // During the closing pause the pane is gone and the port still open. Armed now, it fires inside the
        // pause: the ticks on the manual clock take no real time.
        bool pauseChecked = false;
        QTimer::singleShot(200, [&] {
            // A failing QVERIFY only returns from this lambda, so the flag is set first and
            // checked after run() returns.
            pauseChecked = true;
            QVERIFY(t.state.programRunning);
            QVERIFY(!w.fraProg->isVisible());
            QVERIFY(t.comm.PortOpen());
        });
        run(t);
        // Both flags must be true: this proves that both lambdas ran and reached their checks.
        QVERIFY(checkedDuringRun && pauseChecked);
        QCOMPARE(t.comm.openCount, 1);
        QCOMPARE(t.comm.closeCount, 1);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.state.programRunning);
        QVERIFY(w.fraCD->isEnabled());
        QVERIFY(w.imgNotConnected->isEnabled());
        for (QMenu* m : {w.mnuFile, w.mnuCommands, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall, w.Device})
            QVERIFY2(m->menuAction()->isEnabled(), qPrintable(m->objectName()));
        for (const char* key : {"StartAS", "OpenLogFile", "ALogO", "DialPhoneNumber", "Properties"})
            QVERIFY2(t.button(QLatin1String(key))->isEnabled(), key);
        // With the port closed again, these two buttons stay off while the others come back.
        QVERIFY(!t.button("StartAM")->isEnabled());     // RS-232
        QVERIFY(!t.button("HangUpPhone")->isEnabled()); // the port is closed
        t.prompts.verifyAllUsed();
    }

    void portThatCannotOpenEndsTheRunBeforeAnythingIsSent() {
        TestWindow t;
        startWindow(t, device(0));
        program(t, {{"20", "1"}});
        // The next open fails with this text, and the window must show it in a message titled
        // "Dravelo", answered Ok.
        t.comm.failNextOpen = QStringLiteral("Port is busy");
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Port is busy"),
                                OperatorPrompts::Ok);
        drive(t);
        run(t);
        t.prompts.verifyAllUsed();
        // No writes at all shows that the run ended before anything reached the port.
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.state.programRunning);
        QVERIFY(!t.win().fraProg->isVisible());
        QVERIFY(t.win().fraCD->isEnabled());
        QVERIFY(t.win().imgConnected->isEnabled());
        QVERIFY(t.win().mnuFile->menuAction()->isEnabled());
    }

    void noDeviceTableNoRun() {
        TestWindow t;
        // build() without startWindow gives a window with no device table, so the run must refuse
        // to start.
        t.build();
        program(t, {{"20", "1"}});
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        run(t);
        t.prompts.verifyAllUsed();
        // An openCount of 0 shows that the run ended before touching the port.
        QCOMPARE(t.comm.openCount, 0);
        QVERIFY(!t.state.programRunning);
    }

    void closingTheWindowDuringARunStopsItAndClosesThePort() {
        TestWindow t;
        startWindow(t, device(0));
        // Two steps, so the close falls inside the first step and the second never begins.
        program(t, {{"50", "10"}, {"20", "0"}});
        int writesAtClose = -1;
        drive(t, nullptr, [&] {
            // The close happens on the fifth ">At\r" frame; the writesAtClose < 0 guard makes sure
            // the window is closed only once.
            if (writesAtClose < 0 && count(t, ">At\r") == 5) {
                writesAtClose = int(t.comm.writes.size());
                t.win().close();
            }
        });
        run(t);
        // A value above 0 proves that the close was reached; -1 would mean the fifth frame never
        // came.
        QVERIFY(writesAtClose > 0);
        QVERIFY(LocalWait::isCancelled());
        QVERIFY(!t.comm.PortOpen());
        // The write count is the same as at the close, so the run sent nothing once the window was
        // closed.
        QCOMPARE(int(t.comm.writes.size()), writesAtClose); // nothing sent after the close
        QVERIFY(t.state.programQuitRequested);
    }

    void realTicksKeepTheirSpacing() {
        // The default wait on the real clock: ticks no closer than 0.108 s.
        TestWindow t;
        // A SystemClock in place of the manual one, so every wait takes real time.
        SystemClock real;
        t.ctx = std::make_unique<AppContext>(
            AppContext{t.state, *t.settings, t.prompts, real, t.comm, QStringLiteral("Dravelo")});
        t.writeSetup({device(0)});
        t.start();
        t.answerLikeDevice(2500);
        program(t, {{"40", "0.54"}});
        QList<qint64> times;
        QElapsedTimer clock;
        clock.start();
        // The old responder is kept so that the wrapper can stamp the time of each ">At\r" frame
        // and still answer as the device did.
        const auto responder = t.comm.responder;
        t.comm.responder = [&](const QByteArray& frame) {
            if (frame == ">At\r")
                times << clock.nsecsElapsed();
            return responder(frame);
        };
        run(t);
        // At least five ticks: 0.54 s is five spacings of 0.108 s.
        QVERIFY(times.size() >= 5);
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 108'000'000,
                     qPrintable(QString::number(times[i] - times[i - 1])));
    }
};

QTEST_MAIN(TestProgramRunnerWindow)
#include "test_program_runner_window.moc"
