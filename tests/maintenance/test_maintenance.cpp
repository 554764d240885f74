// Calibration and device programming on the whole window with the scripted line: confirmation, the mode
// the window is in while the device talks, the end markers, Cancel, and what the window looks like after.
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "TestWindow.h"

#include "LocalWait.h"
#include "PortConnection.h"

#include <QTest>
#include <QTimer>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");
const QString kCalQuestion =
    QStringLiteral("Warning! Calibration data will be changed.\rDo you want to calibrate the device?");
const QString kProgQuestion =
    QStringLiteral("Do you want to program the device? \rAll setting will be changed!");
const QString kCalibrated =
    QStringLiteral("Device has been calibrated. Cycle the power on the Device.\r"
                   "New calibration constants will be loaded at powerup.  Click [OK] button when doen!");
const QString kInterrupted =
    QStringLiteral("Calibration was interrupted! Cycle the power on the Device.\r"
                   "Old calibration constants will be loaded at powerup.  Click [OK] button when doen!");
const QString kPreparation = QStringLiteral(
    "Turn OFF the power on the Device.\r Install JP1 in position 2-3. Click [OK] button when doen!");
const QString kProgClosing =
    QStringLiteral("Turn OFF the power on the Device. Install JP1 in position 1-2. \r"
                   "Turn ON the power on the Device. Click [OK] button when doen!");

const QStringList kProcedureButtons = {"OpenLogFile", "ALogO",      "DialPhoneNumber",
                                       "HangUpPhone", "Properties", "TransmitTextFile",
                                       "StartAS",     "StartAM"};

// What the window looks like at one moment.
struct Snapshot {
    QString caption;
    bool portOpen = false;
    bool fraSendR = false, fraCD = false, txtTerm = false, cmdPCancel = false;
    QString cancelCaption;
    QString term;
    QMap<QString, bool> menus;
    QMap<QString, bool> buttons;
    bool calibrationActive = false, programmingActive = false;

    static Snapshot of(TestWindow& t) {
        frmTerminal& w = t.win();
        Snapshot s;
        s.caption = w.windowTitle();
        s.portOpen = t.comm.PortOpen();
        s.fraSendR = w.fraSendR->isVisibleTo(&w);
        s.fraCD = w.fraCD->isVisibleTo(&w);
        s.txtTerm = w.txtTerm->isVisibleTo(&w);
        s.cmdPCancel = w.cmdPCancel->isVisibleTo(&w);
        s.cancelCaption = w.cmdPCancel->text();
        s.term = w.txtTerm->toPlainText();
        for (QMenu* m : {w.mnuFile, w.mnuCommands, w.mnuPort, w.Device, w.mnuMSComm, w.mnuCall, w.mnuHelp})
            s.menus[m->objectName()] = m->menuAction()->isEnabled();
        for (const QString& key : w.buttonKeys())
            s.buttons[key] = w.button(key)->isEnabled();
        s.calibrationActive = t.state.calibrationActive;
        s.programmingActive = t.state.programmingActive;
        return s;
    }
};

// Ends a procedure that is still waiting after a few seconds, so a fault fails the test instead of hanging
// it.
class Watchdog {
public:
    explicit Watchdog(TestWindow& t) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [&t, this] {
            if (t.state.calibrationActive || t.state.programmingActive) {
                fired = true;
                t.win().cmdPCancel->click();
            }
        });
        m_timer.start(5000);
    }
    bool fired = false;

private:
    QTimer m_timer;
};

// Runs `action` once the procedure waits (the wait processes events, so a zero timer runs inside it).
void whileWaiting(TestWindow& t, int delayMs, std::function<void()> action) {
    QTimer::singleShot(delayMs, &t.comm, std::move(action));
}
} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT
private slots:
    void init() { LocalWait::resetCancelled(); }

    // Answering No hides and shows again the two frames and changes nothing else.
    void noChangesNothingButTheFrames_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("question");
        QTest::newRow("calibration") << "mnuDCal" << kCalQuestion;
        QTest::newRow("programming") << "mnuDProg" << kProgQuestion;
    }
    void noChangesNothingButTheFrames() {
        QFETCH(QString, command);
        QFETCH(QString, question);
        TestWindow t;
        t.start();
        t.win().txtTerm->setPlainText("kept");
        const Snapshot before = Snapshot::of(t);
        Snapshot atQuestion;
        t.prompts.expectMessage(kSystemMonitor, question, OperatorPrompts::No).then([&] {
            atQuestion = Snapshot::of(t);
        });
        t.win().runCommand(command);
        t.prompts.verifyAllUsed();

        const auto& asked = t.prompts.asked().constLast();
        QCOMPARE(asked.icon, OperatorPrompts::Icon::Warning);
        QCOMPARE(asked.buttons, OperatorPrompts::Yes | OperatorPrompts::No);
        QCOMPARE(asked.defaultButton, int(OperatorPrompts::No));
        QVERIFY(!atQuestion.fraSendR && !atQuestion.fraCD);
        QCOMPARE(atQuestion.menus, before.menus);
        QCOMPARE(atQuestion.buttons, before.buttons);

        const Snapshot after = Snapshot::of(t);
        QVERIFY(after.fraSendR && after.fraCD);
        QCOMPARE(after.caption, before.caption);
        QCOMPARE(after.menus, before.menus);
        QCOMPARE(after.buttons, before.buttons);
        QCOMPARE(after.term, QStringLiteral("kept"));
        QVERIFY(!after.portOpen && !after.txtTerm && !after.cmdPCancel);
        QCOMPARE(t.comm.openCount, 0);
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.state.calibrationActive && !t.state.programmingActive && !t.state.calibrationCancelled);
    }

    // A whole calibration: the window's mode during the wait, the frame sent, and the window after the
    // device's "U" line. The port was closed before and is closed again.
    void calibrationRunsUntilTheDeviceEnds() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        w.txtTerm->setPlainText("old terminal text");
        w.lblTr->setText(">At");
        const Snapshot before = Snapshot::of(t);
        Watchdog dog(t);
        Snapshot waiting, afterPrompt;
        bool stillWaitingAfterPrompt = false;
        whileWaiting(t, 0, [&] {
            waiting = Snapshot::of(t);
            t.comm.feed("Calibration mode\r\nSet zero flow, then press ENTER\r\n");
        });
        whileWaiting(t, 20, [&] {
            afterPrompt = Snapshot::of(t);
            stillWaitingAfterPrompt = t.state.calibrationActive;
            t.comm.feed("Unit calibrated\r\n");
        });
        t.prompts.expectMessage(kSystemMonitor, kCalQuestion, OperatorPrompts::Yes);
        t.prompts.expectMessage(kSystemMonitor, kCalibrated, OperatorPrompts::Ok);
        w.runCommand("mnuDCal");
        t.prompts.verifyAllUsed();
        QVERIFY(!dog.fired);

        // During the wait.
        QCOMPARE(waiting.caption, QStringLiteral("Dravelo - Calibration Mode "));
        QVERIFY(waiting.portOpen);
        QVERIFY(waiting.txtTerm && !waiting.fraSendR && !waiting.fraCD);
        QVERIFY(waiting.cmdPCancel);
        QCOMPARE(waiting.cancelCaption, QStringLiteral("Cancel"));
        QCOMPARE(waiting.term, QString()); // cleared before the device speaks
        QVERIFY(waiting.calibrationActive);
        for (const char* m : {"mnuFile", "mnuCommands", "mnuPort", "Device", "mnuMSComm", "mnuCall"})
            QVERIFY2(!waiting.menus.value(QLatin1String(m)), m);
        QVERIFY(waiting.menus.value("mnuHelp"));
        for (const QString& key : kProcedureButtons)
            QVERIFY2(!waiting.buttons.value(key), qPrintable(key));
        QVERIFY(stillWaitingAfterPrompt);
        QVERIFY(afterPrompt.cmdPCancel);

        // The frame went straight to the port: nothing else, no reply awaited, lblTr untouched.
        QCOMPARE(t.comm.writes, QByteArrayList{">Ac\r"});
        QVERIFY(!t.app->dispatch->conversation().busy());
        QCOMPARE(w.lblTr->text(), QStringLiteral(">At"));

        // After the device's end.
        const Snapshot after = Snapshot::of(t);
        QCOMPARE(after.caption, QStringLiteral("Dravelo"));
        QVERIFY(!after.portOpen);
        QCOMPARE(t.comm.openCount, 1);
        QCOMPARE(t.comm.closeCount, 1);
        QVERIFY(after.fraSendR && after.fraCD && !after.txtTerm && !after.cmdPCancel);
        QCOMPARE(after.menus, before.menus);
        QCOMPARE(after.buttons,
                 before.buttons); // RS-232: StartAM stays off; HangUp and Transmit off, port closed
        QCOMPARE(w.lblRs->text(), QString());
        QVERIFY(!t.state.calibrationActive && !t.state.calibrationCancelled);
    }

    // Which received texts end which procedure: calibration on a line whose first character is "U",
    // programming on a text whose last character is "." when the line falls quiet.
    void endMarkers_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ends");
        QTest::newRow("cal: U line") << "mnuDCal" << QByteArray("Unit calibrated\r\n") << true;
        QTest::newRow("cal: U alone") << "mnuDCal" << QByteArray("U") << true;
        QTest::newRow("cal: U inside the dialogue") << "mnuDCal" << QByteArray("Use full flow.") << true;
        QTest::newRow("cal: lower u") << "mnuDCal" << QByteArray("unit\r\n") << false;
        QTest::newRow("cal: U not first") << "mnuDCal" << QByteArray(" Unit\r\n") << false;
        QTest::newRow("cal: ends in dot") << "mnuDCal" << QByteArray("Zero set.") << false;
        QTest::newRow("prog: sentence") << "mnuDProg" << QByteArray("Enter new address.") << true;
        QTest::newRow("prog: dot alone") << "mnuDProg" << QByteArray(".") << true;
        QTest::newRow("prog: dot inside") << "mnuDProg" << QByteArray("Ver 1.2 ready\r\n") << false;
        QTest::newRow("prog: dot then CR LF") << "mnuDProg" << QByteArray("Done.\r\n") << false;
        QTest::newRow("prog: U") << "mnuDProg" << QByteArray("Unit calibrated\r\n") << false;
    }
    void endMarkers() {
        QFETCH(QString, command);
        QFETCH(QByteArray, text);
        QFETCH(bool, ends);
        const bool calibration = command == "mnuDCal";
        TestWindow t;
        t.start();
        Watchdog dog(t);
        bool activeAfterText = true;
        bool judged = false;
        whileWaiting(t, 0, [&] {
            t.comm.feed(text);
            // A text is judged whole: at its line end, or once the line has fallen quiet after it.
            QTimer::singleShot(150, &t.comm, [&t, &activeAfterText, &judged, calibration] {
                judged = true;
                activeAfterText = calibration ? t.state.calibrationActive : t.state.programmingActive;
                // Then the device's own end marker, which ends the wait in any case.
                if (activeAfterText)
                    t.comm.feed(calibration ? "U\r\n" : "Bye.");
            });
        });
        t.prompts.expectMessage(kSystemMonitor, calibration ? kCalQuestion : kProgQuestion,
                                OperatorPrompts::Yes);
        if (!calibration)
            t.prompts.expectMessage(kSystemMonitor, kPreparation, OperatorPrompts::Ok);
        t.prompts.expectMessage(kSystemMonitor, calibration ? kCalibrated : kProgClosing,
                                OperatorPrompts::Ok);
        t.win().runCommand(command);
        QTRY_VERIFY(judged);
        t.prompts.verifyAllUsed();
        QVERIFY(!dog.fired);
        QCOMPARE(activeAfterText, !ends);
        QVERIFY(!t.comm.PortOpen());
        QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
    }

    // Cancel reports an interrupted calibration and clears calibrationCancelled, so the next calibration that
    // the device ends reports success.
    void cancelInterruptsCalibrationOnce() {
        TestWindow t;
        t.start();
        Watchdog dog(t);
        whileWaiting(t, 0, [&] { t.win().cmdPCancel->click(); });
        t.prompts.expectMessage(kSystemMonitor, kCalQuestion, OperatorPrompts::Yes);
        t.prompts.expectMessage(kSystemMonitor, kInterrupted, OperatorPrompts::Ok);
        t.win().runCommand("mnuDCal");
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().constLast().icon, OperatorPrompts::Icon::Information);
        QVERIFY(!t.state.calibrationCancelled);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.win().cmdPCancel->isVisibleTo(&t.win()));
        QVERIFY(t.win().fraSendR->isVisibleTo(&t.win()));

        whileWaiting(t, 0, [&] { t.comm.feed("Unit calibrated\r\n"); });
        t.prompts.expectMessage(kSystemMonitor, kCalQuestion, OperatorPrompts::Yes);
        t.prompts.expectMessage(kSystemMonitor, kCalibrated, OperatorPrompts::Ok);
        t.win().runCommand("mnuDCal");
        t.prompts.verifyAllUsed();
        QVERIFY(!dog.fired);
        QCOMPARE(t.comm.writes, (QByteArrayList{">Ac\r", ">Ac\r"}));
        QCOMPARE(t.comm.openCount, 2);
        QVERIFY(!t.comm.PortOpen());
    }

    // Programming: the preparation message comes before the port opens, the terminal then holds exactly the
    // start text and a line break, nothing is sent, and Cancel gives the same closing message as the device.
    void programmingWaitsForTheDevice_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("device ends") << false;
        QTest::newRow("cancel") << true;
    }
    void programmingWaitsForTheDevice() {
        QFETCH(bool, cancel);
        TestWindow t;
        t.settings->write("Interface", "False"); // RS-485: StartAM comes back on
        t.start();
        frmTerminal& w = t.win();
        w.txtTerm->setPlainText("line one\nline two");
        const Snapshot before = Snapshot::of(t);
        QVERIFY(before.buttons.value("StartAM"));
        Watchdog dog(t);
        Snapshot atPreparation, waiting;
        whileWaiting(t, 0, [&] {
            waiting = Snapshot::of(t);
            if (cancel)
                w.cmdPCancel->click();
            else
                t.comm.feed("Programming done, power off.");
        });
        t.prompts.expectMessage(kSystemMonitor, kProgQuestion, OperatorPrompts::Yes);
        t.prompts.expectMessage(kSystemMonitor, kPreparation, OperatorPrompts::Ok).then([&] {
            atPreparation = Snapshot::of(t);
        });
        t.prompts.expectMessage(kSystemMonitor, kProgClosing, OperatorPrompts::Ok);
        w.runCommand("mnuDProg");
        t.prompts.verifyAllUsed();
        QVERIFY(!dog.fired);

        QCOMPARE(atPreparation.caption, QStringLiteral("Dravelo - Programming Device"));
        QVERIFY(!atPreparation.portOpen);
        QVERIFY(!atPreparation.programmingActive);
        QVERIFY(!atPreparation.menus.value("Device"));
        QCOMPARE(t.prompts.asked().at(1).icon, OperatorPrompts::Icon::Information);

        QVERIFY(waiting.portOpen && waiting.txtTerm && waiting.cmdPCancel && waiting.programmingActive);
        QCOMPARE(waiting.term,
                 QStringLiteral("Upply power to the device and follow on screen inctruction.\n"));
        QCOMPARE(w.txtTerm->document()->blockCount(), 2);
        for (const QString& key : kProcedureButtons)
            QVERIFY2(!waiting.buttons.value(key), qPrintable(key));

        QVERIFY(t.comm.writes.isEmpty());
        const Snapshot after = Snapshot::of(t);
        QCOMPARE(after.caption, QStringLiteral("Dravelo"));
        QVERIFY(!after.portOpen && !after.txtTerm && !after.cmdPCancel);
        QVERIFY(after.fraSendR && after.fraCD);
        QCOMPARE(after.menus, before.menus);
        QCOMPARE(after.buttons, before.buttons);
        QVERIFY(!t.state.programmingActive && !t.state.calibrationCancelled);
    }

    // A port that was already open is used as it is and closed at the end like any other.
    void openPortIsUsedAndClosed() {
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        Watchdog dog(t);
        whileWaiting(t, 0, [&] { t.comm.feed("U"); });
        t.prompts.expectMessage(kSystemMonitor, kCalQuestion, OperatorPrompts::Yes);
        t.prompts.expectMessage(kSystemMonitor, kCalibrated, OperatorPrompts::Ok);
        t.win().runCommand("mnuDCal");
        t.prompts.verifyAllUsed();
        QCOMPARE(t.comm.openCount, 1);
        QCOMPARE(t.comm.closeCount, 1);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.button("HangUpPhone")->isEnabled());
        QVERIFY(!t.button("TransmitTextFile")->isEnabled());
    }

    // When the port cannot be opened the procedure ends at once: the failure's text, no closing message,
    // and the window as before.
    void portThatCannotOpenEndsAtOnce_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("calibration") << "mnuDCal";
        QTest::newRow("programming") << "mnuDProg";
    }
    void portThatCannotOpenEndsAtOnce() {
        QFETCH(QString, command);
        TestWindow t;
        t.start();
        const Snapshot before = Snapshot::of(t);
        Watchdog dog(t);
        t.comm.failNextOpen = QStringLiteral("Port already in use");
        t.prompts.expectMessage(kSystemMonitor, command == "mnuDCal" ? kCalQuestion : kProgQuestion,
                                OperatorPrompts::Yes);
        if (command == "mnuDProg")
            t.prompts.expectMessage(kSystemMonitor, kPreparation, OperatorPrompts::Ok);
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Port already in use"),
                                OperatorPrompts::Ok);
        t.win().runCommand(command);
        t.prompts.verifyAllUsed();

        const Snapshot after = Snapshot::of(t);
        QCOMPARE(after.caption, QStringLiteral("Dravelo"));
        QCOMPARE(after.menus, before.menus);
        QCOMPARE(after.buttons, before.buttons);
        QVERIFY(after.fraSendR && after.fraCD && !after.cmdPCancel && !after.portOpen);
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.state.calibrationActive && !t.state.programmingActive);
        QCOMPARE(LocalWait::activeCount(), 0);
        QVERIFY(!dog.fired);
    }

    // Closing the window while the device talks ends the procedure first and the command returns without
    // another message; aborting the close instead reports an interrupted calibration.
    void closingTheWindowEndsTheWait() {
        TestWindow t;
        t.start();
        whileWaiting(t, 0, [&] { t.win().close(); });
        t.prompts.expectMessage(kSystemMonitor, kCalQuestion, OperatorPrompts::Yes);
        t.win().runCommand("mnuDCal");
        t.prompts.verifyAllUsed();
        QVERIFY(!t.win().isVisible());
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.state.calibrationActive);
        QVERIFY(LocalWait::isCancelled());
    }
    void abortedCloseReportsAnInterruptedCalibration() {
        TestWindow t;
        t.start();
        whileWaiting(t, 0, [&] {
            t.comm.setOutBufferCount(5); // the calibration's answers are still queued
            QTimer::singleShot(30, &t.comm, [&] { t.clock.advanceMs(10500); });
            t.win().close();
        });
        t.prompts.expectMessage(kSystemMonitor, kCalQuestion, OperatorPrompts::Yes);
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Data cannot be sent"),
                                OperatorPrompts::Abort);
        t.prompts.expectMessage(kSystemMonitor, kInterrupted, OperatorPrompts::Ok);
        t.win().runCommand("mnuDCal");
        t.prompts.verifyAllUsed();
        QVERIFY(t.win().isVisible());
        QVERIFY(!t.state.calibrationActive && !t.state.calibrationCancelled);
        QCOMPARE(t.win().windowTitle(), QStringLiteral("Dravelo"));
        QVERIFY(t.win().mnuFile->menuAction()->isEnabled());
    }

    // Without a device table (start-up ended early) the commands say so and do nothing.
    void needsADevice() {
        TestWindow t;
        t.build();
        t.win().show();
        t.prompts.expectMessage(kSystemMonitor, QString(), OperatorPrompts::Ok);
        t.win().runCommand("mnuDCal");
        t.prompts.expectMessage(kSystemMonitor, QString(), OperatorPrompts::Ok);
        t.win().runCommand("mnuDProg");
        t.prompts.verifyAllUsed();
        QVERIFY(t.prompts.asked().at(0).text != kCalQuestion);
        QCOMPARE(t.comm.openCount, 0);
        QVERIFY(t.win().fraSendR->isVisibleTo(&t.win()));
    }
};

QTEST_MAIN(TestMaintenance)
#include "test_maintenance.moc"
