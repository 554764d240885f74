// Failures as the operator meets them, with boxes that stand while timers and the line run on: one failure
// box at a time, the mode held while it stands, a lost line ends the mode that ran on it, and a running
// mode keeps the line's other commands off.
#include "LocalWait.h"
#include "MultiUnitMonitor.h"
#include "PortConnection.h"
#include "ProgramRunner.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace {
const QString kQuitOrIgnore = QStringLiteral("Click Cancel to quit, OK to ignore.");

using testwindow::device;
using testwindow::reads;

// A device that answers reads with 2500 mV and set points with #OK, or answers everything with `bad`.
struct Device {
    QByteArray bad;
    QByteArray operator()(const QByteArray& frame) const {
        if (!bad.isEmpty())
            return bad;
        if (frame.size() >= 3 && frame[2] == 't')
            return "#2500\r";
        if (frame.size() >= 3 && frame[2] == 'r')
            return "#OK\r";
        return {};
    }
};
} // namespace

class TestFailureBoxes : public QObject {
    Q_OBJECT
private slots:
    // While a failure box stands, the single-unit monitor sends no poll and no second box opens, however
    // often its timers fire and whatever the line brings meanwhile. OK resumes polling.
    void oneBoxHoldsTheSingleMonitor_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("bad reply") << "bad reply";
        QTest::newRow("no reply") << "no reply";
        QTest::newRow("line error") << "line error";
    }
    void oneBoxHoldsTheSingleMonitor() {
        QFETCH(QString, fault);
        TestWindow t;
        t.settings->write(QStringLiteral("Time_ss"), QStringLiteral("0")); // the fastest polling
        t.writeSetup({device(u'A')});
        t.start();
        Device dev;
        if (fault == "bad reply")
            dev.bad = "?ERR\r";
        t.comm.responder = [&t, &dev, fault](const QByteArray& frame) {
            if (fault != "no reply")
                return dev(frame);
            // A real port reports its output drained; the reply watchdog starts from there.
            QTimer::singleShot(0, &t.comm, [&t] { t.comm.raise(1); });
            return QByteArray();
        };
        // A line error repeats every 50 ms while the box stands (as a failing port reports on every poll).
        QTimer lineErrors;
        lineErrors.setInterval(50);
        QObject::connect(&lineErrors, &QTimer::timeout, [&t] { t.comm.raise(1004); });

        int readsWhenAsked = -1;
        int readsWhenAnswered = -1;
        int beepsWhenAnswered = -1;
        const QString title = fault == "no reply" ? QStringLiteral("Communication Error") : kQuitOrIgnore;
        t.prompts.expectMessage(title, QString(), OperatorPrompts::Ok)
            .whenAsked([&] {
                readsWhenAsked = reads(t.comm);
                lineErrors.start();
                if (fault == "line error")
                    t.comm.responder = [](const QByteArray&) { return QByteArray("?ERR\r"); };
            })
            .holdOpen(fault == "no reply" ? 2500 : 1000)
            .then([&] {
                readsWhenAnswered = reads(t.comm);
                beepsWhenAnswered = t.prompts.beeps();
                lineErrors.stop();
                dev.bad.clear();
                t.comm.responder = std::ref(dev);
            });
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        if (fault == "line error")
            QTimer::singleShot(150, [&t] { t.comm.raise(1004); });
        QTRY_COMPARE_WITH_TIMEOUT(t.prompts.pending(), 0, 10000);
        QCOMPARE(t.prompts.maxOpen(), 1);
        QVERIFY(readsWhenAsked > 0);
        QCOMPARE(readsWhenAnswered, readsWhenAsked); // held: not one poll while the box stood
        QCOMPARE(beepsWhenAnswered, fault == "no reply" ? 0 : 1);
        QVERIFY(t.state.autoSingleActive);
        // OK: polling goes on, and the device's reading is shown again.
        QTRY_VERIFY_WITH_TIMEOUT(reads(t.comm) > readsWhenAnswered + 2, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(t.app->singleView->pane().lblRead->text(), QStringLiteral("50.000"), 2000);
        QCOMPARE(t.prompts.messagesAsked(), 1);
        t.app->single->stopNow();
        t.prompts.verifyAllUsed();
    }

    // Cancel in a failure box closes the port and ends the mode that polled, as its own stop does.
    void cancelEndsTheMode() {
        TestWindow t;
        t.writeSetup({device(u'A')});
        t.start();
        t.comm.responder = [](const QByteArray&) { return QByteArray("?ERR\r"); };
        t.prompts.expectMessage(kQuitOrIgnore, QString(), OperatorPrompts::Cancel);
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        t.app->single->onTimer4();
        QTRY_COMPARE_WITH_TIMEOUT(t.prompts.pending(), 0, 2000);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!t.win().mnuAutoS->isChecked());
        QVERIFY(t.win().mnuDial->isEnabled());
        QVERIFY(t.button(QStringLiteral("Properties"))->isEnabled());
        const int sent = int(t.comm.writes.size());
        t.app->single->onTimer4(); // the tick that ends the timer
        QCOMPARE(int(t.comm.writes.size()), sent);
        QVERIFY(!t.win().fraSD->isVisible());
        QCOMPARE(t.prompts.messagesAsked(), 1);
        t.prompts.verifyAllUsed();
    }

    // The device vanishes under a running mode: the mode stops as its own stop command stops it, one box
    // says that the line was lost and names the mode, and nothing goes out after the loss.
    void lineLostEndsTheMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("named");
        QTest::newRow("single-unit monitor") << "single"
                                             << "single-unit monitor";
        QTest::newRow("multi-unit monitor") << "multi"
                                            << "multi-unit monitor";
        QTest::newRow("program run") << "program"
                                     << "program run";
        QTest::newRow("calibration") << "calibration"
                                     << "calibration";
    }
    void lineLostEndsTheMode() {
        QFETCH(QString, mode);
        QFETCH(QString, named);
        TestWindow t;
        t.settings->write(QStringLiteral("Reconnect"), QStringLiteral("False"));
        if (mode == "multi")
            t.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        t.writeSetup({device(u'A'), device(u'B')});
        t.start();
        Device dev;
        t.comm.responder = std::ref(dev);
        QString told;
        int writesAtLoss = -1;
        const auto lose = [&] {
            writesAtLoss = t.comm.outputCalls;
            t.comm.lose(QStringLiteral("the adapter was pulled"));
        };
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok).whenAsked([&] {
            told = t.prompts.asked().last().text;
        });

        if (mode == "single") {
            t.win().runCommand(QStringLiteral("mnuAutoS"));
            t.app->single->onTimer4();
            QCoreApplication::processEvents();
            lose();
            QTRY_COMPARE_WITH_TIMEOUT(t.prompts.pending(), 0, 2000);
            QVERIFY(!t.state.autoSingleActive);
            QVERIFY(!t.win().mnuAutoS->isChecked());
            t.app->single->onTimer4();
            t.app->single->onTimer6();
        } else if (mode == "multi") {
            t.win().runCommand(QStringLiteral("mnuAutoM"));
            t.app->multi->onTimerM();
            QCoreApplication::processEvents();
            lose();
            QTRY_COMPARE_WITH_TIMEOUT(t.prompts.pending(), 0, 2000);
            QVERIFY(!t.state.autoMultiActive);
            t.app->multi->onTimerM();
        } else if (mode == "program") {
            for (int i = 0; i < 12; ++i) {
                t.state.programSetPoints[i] = i == 0 ? QStringLiteral("50") : QString();
                t.state.programTimes[i] = i == 0 ? QStringLiteral("10") : QString();
            }
            int ticks = 0;
            t.app->runner->waitForTick = [&](qint64 ms) {
                t.clock.advanceMs(ms);
                QCoreApplication::processEvents();
                if (++ticks == 3)
                    lose();
                return !LocalWait::isCancelled();
            };
            t.app->runner->Timer9->start();
            t.app->runner->onTimer9();
            QVERIFY(!t.state.programRunning);
            QVERIFY(ticks < 20); // the run ended at the loss, as after Quit
            // Quit runs the remaining steps through: their zero-duration frames find no port.
        } else {
            t.prompts.clear();
            t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Yes);
            t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok).whenAsked([&] {
                told = t.prompts.asked().last().text;
            });
            t.prompts.expectMessage(QStringLiteral("System Monitor"),
                                    QStringLiteral("Calibration was interrupted! "
                                                   "Cycle the power on the Device.\r"
                                                   "Old calibration constants will be "
                                                   "loaded at powerup.  Click [OK] "
                                                   "button when doen!"),
                                    OperatorPrompts::Ok);
            QTimer::singleShot(20, lose);
            t.win().runCommand(QStringLiteral("mnuDCal"));
            QVERIFY(!t.state.calibrationActive);
            QVERIFY(!t.win().cmdPCancel->isVisible());
        }
        QVERIFY2(told.contains(QStringLiteral("The line was lost")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("the adapter was pulled")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("The %1 was stopped.").arg(named)), qPrintable(told));
        QCOMPARE(t.comm.outputCalls, writesAtLoss); // not even tried on the closed port
        QCOMPARE(t.prompts.maxOpen(), 1);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.win().mnuOpen->isChecked());
        QVERIFY(t.win().mnuDial->isEnabled());
        QVERIFY(t.button(QStringLiteral("DialPhoneNumber"))->isEnabled());
        QVERIFY(!t.state.anyModeRunning());
        t.prompts.verifyAllUsed();
    }

    // A port state shown while a monitor runs (a failure box's Cancel, a lost line, a reopened port) does
    // not switch the line's other commands back on under it.
    void runningModeKeepsDialOff() {
        TestWindow t;
        t.writeSetup({device(u'A')});
        t.start();
        t.comm.responder = Device{};
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(!t.win().mnuDial->isEnabled() || !t.win().mnuCall->menuAction()->isEnabled());
        t.app->port->showPortState();
        QVERIFY(!t.win().mnuDial->isEnabled());
        QVERIFY(!t.button(QStringLiteral("DialPhoneNumber"))->isEnabled());
        QVERIFY(!t.button(QStringLiteral("HangUpPhone"))->isEnabled());
        t.app->single->stopNow();
        t.app->port->showPortState();
        QVERIFY(t.win().mnuDial->isEnabled());
        QVERIFY(t.button(QStringLiteral("DialPhoneNumber"))->isEnabled());
    }
};

QTEST_MAIN(TestFailureBoxes)
#include "test_failure_boxes.moc"
