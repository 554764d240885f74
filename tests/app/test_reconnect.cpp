// A line that goes away and comes back, with reconnection on (the default): no box, the status bar says what
// the program waits for, nothing is measured in the gap, and the monitor or terminal that ran goes on once
// the same device is back; a program run or a procedure ends at the loss and says so.
#include "BusScan.h"
#include "LocalWait.h"
#include "MultiUnitMonitor.h"
#include "PortConnection.h"
#include "ProgramRunner.h"
#include "ReceiveDispatch.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QTest>

namespace {
using testwindow::device;
using testwindow::reads;

const QString kWaiting = QStringLiteral("Waiting for /dev/ttyFAKE to come back.");
} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    // The mode that ran, what the loss does to it, and whether it measures again when the line is back.
    void lostAndBack_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("ended"); // the mode named as stopped, empty when it waits
        QTest::newRow("single-unit monitor") << "single" << QString();
        QTest::newRow("multi-unit monitor") << "multi" << QString();
        QTest::newRow("terminal") << "terminal" << QString();
        QTest::newRow("program run") << "program"
                                     << "program run";
    }
    void lostAndBack() {
        QFETCH(QString, mode);
        QFETCH(QString, ended);
        TestWindow t;
        if (mode == "multi")
            t.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        DeviceRecord a = device(u'A');
        a.TotalizerEnabled = 1;
        t.writeSetup({a, device(u'B')});
        t.start();
        t.answerLikeDevice();
        frmTerminal& w = t.win();

        int ticks = 0;
        if (mode == "single") {
            w.runCommand(QStringLiteral("mnuAutoS"));
            t.app->single->onTimer4();
            QCoreApplication::processEvents();
            t.app->single->onTimer4(); // takes the first reading
            QVERIFY(!t.app->singleView->pane().lblRead->text().isEmpty());
        } else if (mode == "multi") {
            w.runCommand(QStringLiteral("mnuAutoM"));
            t.app->multi->onTimerM();
        } else if (mode == "terminal") {
            w.runCommand(QStringLiteral("mnuStart"));
        } else {
            for (int i = 0; i < 12; ++i) {
                t.state.programSetPoints[i] = i == 0 ? QStringLiteral("50") : QString();
                t.state.programTimes[i] = i == 0 ? QStringLiteral("10") : QString();
            }
            t.app->runner->waitForTick = [&](qint64 ms) {
                t.clock.advanceMs(ms);
                QCoreApplication::processEvents();
                if (++ticks == 3)
                    t.comm.lose(QStringLiteral("the adapter was pulled"));
                return !LocalWait::isCancelled();
            };
            t.app->runner->Timer9->start();
            t.app->runner->onTimer9();
            QVERIFY(ticks < 20); // the run ended at the loss, as after Quit
        }
        QCoreApplication::processEvents();
        if (mode != "program") {
            QVERIFY(t.comm.PortOpen());
            t.comm.lose(QStringLiteral("the adapter was pulled"));
        }
        QCoreApplication::processEvents();

        // No box; the window shows the port closed and says what it waits for.
        QCOMPARE(t.prompts.messagesAsked(), 0);
        QVERIFY(!t.comm.PortOpen());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QVERIFY(w.mnuOpen->isChecked()); // closing the port ends the wait
        const QString status = t.panel(QStringLiteral("Status"));
        QVERIFY2(status.contains(QStringLiteral("the adapter was pulled")), qPrintable(status));
        QVERIFY2(status.contains(kWaiting), qPrintable(status));
        QCOMPARE(status.contains(QStringLiteral("The %1 was stopped.").arg(ended)), !ended.isEmpty());
        QVERIFY(t.app->port->TimerR->isActive());
        QCOMPARE(t.app->port->TimerR->interval(), 500);
        // What was shown before the loss is not shown as measured.
        QVERIFY(t.app->singleView->pane().lblRead->text().isEmpty());

        // In the gap nothing goes out, nothing is totalled, and the device not yet back is not opened.
        const int writesAtLoss = t.comm.outputCalls;
        const double total = t.state.DeviceTable(1).TotalizerReading;
        t.app->single->onTimer4();
        t.app->single->onTimer6();
        t.app->multi->onTimerM();
        t.app->port->onTimerR();
        QCOMPARE(t.comm.outputCalls, writesAtLoss); // not even tried on the closed port
        QCOMPARE(t.state.DeviceTable(1).TotalizerReading, total);
        QVERIFY(!t.comm.PortOpen());

        // The device is back: the port reopens with the same settings and the mode that waited goes on.
        const int opens = t.comm.openCount;
        t.comm.present = true;
        t.app->port->onTimerR();
        QVERIFY(t.comm.PortOpen());
        QCOMPARE(t.comm.openCount, opens + 1);
        QVERIFY(!t.app->port->TimerR->isActive());
        QCOMPARE(w.frontIndicator(), w.imgConnected);
        QVERIFY(t.panel(QStringLiteral("Status")).contains(QStringLiteral("The line is back: /dev/ttyFAKE")));
        // A mode the loss ended stays ended, and the status bar says so.
        QCOMPARE(t.panel(QStringLiteral("Status"))
                     .contains(QStringLiteral("The %1 stopped by the loss is not started again.").arg(ended)),
                 !ended.isEmpty());
        if (mode == "single") {
            QVERIFY(t.state.autoSingleActive);
            t.app->single->onTimer4();
            QCOMPARE(reads(t.comm), 3);
        } else if (mode == "multi") {
            QVERIFY(t.state.autoMultiActive);
            t.app->multi->onTimerM();
            // The pass starts again at the first unit.
            QCOMPARE(t.comm.writes.last(), QByteArray(">At\r"));
        } else if (mode == "terminal") {
            QVERIFY(t.app->port->terminalStarted());
            QTest::keyClick(w.txtTerm, 'x');
            QCOMPARE(t.comm.writes.last(), QByteArray("x"));
        } else {
            QVERIFY(!t.state.programRunning);
            QCOMPARE(t.comm.outputCalls, writesAtLoss); // not even tried on the closed port
        }
        QCOMPARE(t.prompts.messagesAsked(), 0);
    }

    // The operator gives up waiting: closing the port or stopping the monitor ends the wait, and a device
    // that comes back afterwards is left alone.
    void endingTheWait_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("port closed") << "close";
        QTest::newRow("monitor stopped") << "stop";
        QTest::newRow("Cancel in a failure box, terminal only") << "cancel";
        QTest::newRow("Cancel in a failure box, monitor") << "cancel monitor";
    }
    void endingTheWait() {
        QFETCH(QString, how);
        TestWindow t;
        t.writeSetup({device(u'A')});
        t.start();
        t.answerLikeDevice();
        frmTerminal& w = t.win();
        if (how == "stop" || how == "cancel monitor")
            w.runCommand(QStringLiteral("mnuAutoS"));
        else
            QVERIFY(t.app->port->togglePort());
        t.comm.lose(QStringLiteral("gone"));
        QCoreApplication::processEvents();
        QVERIFY(t.app->port->waitingForLine());
        if (how.startsWith(QStringLiteral("cancel"))) {
            // A failure box that stands while the line is away, answered Cancel (quit).
            t.prompts.expectMessage(QStringLiteral("Click Cancel to quit, OK to ignore."), QString(),
                                    OperatorPrompts::Cancel);
            t.app->dispatch->askQuitOrIgnore(QStringLiteral("a bad reply"));
            t.prompts.verifyAllUsed();
        } else {
            w.runCommand(how == "stop" ? QStringLiteral("mnuAutoS") : QStringLiteral("mnuOpen"));
        }
        QVERIFY(!t.app->port->waitingForLine());
        QVERIFY(!t.app->port->TimerR->isActive());
        QVERIFY(!w.mnuOpen->isChecked());
        QVERIFY(!t.state.autoSingleActive);
        t.comm.present = true;
        t.app->port->onTimerR();
        QVERIFY(!t.comm.PortOpen());
        QCOMPARE(t.prompts.messagesAsked(), how.startsWith(QStringLiteral("cancel")) ? 1 : 0);
    }

    // A monitor started while the program waits opens the port itself; the wait ends there.
    void startingAMonitorEndsTheWait() {
        TestWindow t;
        t.writeSetup({device(u'A')});
        t.start();
        t.answerLikeDevice();
        QVERIFY(t.app->port->togglePort());
        t.comm.lose(QStringLiteral("gone"));
        QCoreApplication::processEvents();
        t.comm.present = true;
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.comm.PortOpen());
        QVERIFY(t.state.autoSingleActive);
        QVERIFY(!t.app->port->waitingForLine());
        QVERIFY(!t.app->port->TimerR->isActive());
    }

    // A device that is back but refuses to open (busy, no permission) is named with the reason in the status
    // bar and tried at a slower pace; once it opens, the pace is the usual one again.
    void deviceThatRefusesToOpenIsNamedAndTriedSlower() {
        TestWindow t;
        t.writeSetup({testwindow::device(u'A')});
        t.start();
        QVERIFY(t.app->port->togglePort());
        t.comm.lose(QStringLiteral("the adapter was pulled"));
        QCoreApplication::processEvents();
        PortConnection& port = *t.app->port;
        QVERIFY(port.waitingForLine());
        t.comm.present = true;
        for (int i = 1; i <= PortConnection::kRefusalsBeforeSlowRetry; ++i) {
            t.comm.failNextOpen = QStringLiteral("Permission denied");
            port.onTimerR();
            QVERIFY(!t.comm.PortOpen());
            QCOMPARE(t.panel(QStringLiteral("Status")),
                     QStringLiteral("Status: Waiting for /dev/ttyFAKE: Permission denied"));
            QCOMPARE(port.TimerR->interval(), i < PortConnection::kRefusalsBeforeSlowRetry
                                                  ? PortConnection::kRetryMs
                                                  : PortConnection::kSlowRetryMs);
            QVERIFY(port.waitingForLine());
        }
        port.onTimerR();
        QVERIFY(t.comm.PortOpen());
        QVERIFY(!port.waitingForLine());
        QCOMPARE(port.TimerR->interval(), PortConnection::kRetryMs);
    }

    // The line is lost during a monitor's one-second stop wait: no wait for the line outlives the stopped
    // monitor, and the port does not reopen later.
    void lossDuringTheStopWaitLeavesNoWait() {
        TestWindow t;
        t.writeSetup({testwindow::device(u'A')});
        t.start();
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        QTimer::singleShot(5, [&t] { t.comm.lose(QStringLiteral("the adapter was pulled")); });
        QTimer::singleShot(30, [&t] { t.clock.advanceMs(1500); });
        t.win().runCommand(QStringLiteral("mnuAutoS")); // stop: waits about a second, then closes the port
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!t.app->port->waitingForLine());
        t.comm.present = true;
        t.app->port->onTimerR();
        QVERIFY(!t.comm.PortOpen());
    }

    // The bus scan does not end a wait for a lost line silently: it is refused with the reason while the
    // wait runs.
    void busScanRefusedWhileWaitingForTheLine() {
        TestWindow t;
        t.writeSetup({testwindow::device(u'A')});
        t.start();
        t.state.rs232Selected = false; // an RS-485 line
        QVERIFY(t.app->port->togglePort());
        t.comm.lose(QStringLiteral("the adapter was pulled"));
        QCoreApplication::processEvents();
        QVERIFY(t.app->port->waitingForLine());
        QVERIFY2(t.app->busScan->refusal().contains(QStringLiteral("waits for the lost line")),
                 qPrintable(t.app->busScan->refusal()));
        t.app->port->endLineWait();
        QCOMPARE(t.app->busScan->refusal(), QString());
    }
};

QTEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
