// The main window: inventory, toolbar routing, resize rule, line events, reply watchdog, port connection
// and terminal mode.
#include "LineConversation.h"
#include "MultiUnitMonitor.h"
#include "TestWindow.h"

#include "PortConnection.h"
#include "ReceiveDispatch.h"
#include "Terminal.h"

#include <QMenuBar>
#include <QTest>
#include <QTimer>

class TestWindowShell : public QObject {
    Q_OBJECT
private slots:
    // Checks, right after start, each named action's caption, shortcut and enabled state, the
    // menu-bar order, the toolbar keys, idle timers and which frames are visible.
    void inventory() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        struct Item {
            const char* name;
            const char* caption;
            QKeySequence shortcut;
            bool enabled;
        };
        // Captions are compared exactly, including the & mnemonics. An empty braced QKeySequence
        // means the action has no shortcut.
        const Item items[] = {
            {"mnuOpenLog", "&Open Log File...", {}, true},
            {"mnuCloseLog", "&Close Log File", {}, false},
            {"mnuFileALogO", "Open A&utoLog File", QKeySequence("Ctrl+O"), true},
            {"mnuFileALogC", "CloseAu&toLog File", QKeySequence("Ctrl+C"), false},
            {"mnuSendText", "&Transmit Text File...", {}, false},
            {"mnuCommandsCheck", "&Check Line", QKeySequence("Ctrl+S"), true},
            {"mnuAutoS", "Auto&Singl", QKeySequence("Ctrl+A"), true},
            {"mnuCommProg", "Program Mode", QKeySequence("F9"), true},
            {"mnuOpen", "Port &Open", {}, true},
            {"mnuDRecStart", "St&art", {}, false},
            {"mnuVM16", "Sixteen[16]", QKeySequence("Shift+F6"), false},
            {"mnuDProperties", "Properties...", QKeySequence("Ctrl+D"), true},
            {"mnuDCal", "&Calibrate", QKeySequence("Ctrl+L"), true},
            {"mnuStart", "&Start", QKeySequence("F1"), true},
            {"mnuStop", "&Stop", QKeySequence("Ctrl+Q"), false}, // disabled by start-up
            {"mnuHangUp", "&Hang Up Phone", {}, false},
        };
        for (const Item& i : items) {
            // Actions are found by object name. QVERIFY2 prints the missing name before any member
            // check runs on a null pointer.
            auto* a = w.findChild<QAction*>(i.name);
            QVERIFY2(a, i.name);
            QCOMPARE(a->text(), QString::fromUtf8(i.caption));
            QCOMPARE(a->shortcut(), i.shortcut);
            QCOMPARE(a->isEnabled(), i.enabled);
        }
        QStringList menus;
        for (QAction* a : w.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus,
                 QStringList({"&File", "&Commands", "&CommPort", "&Device", "&Terminal", "C&all", "&Help"}));
        // buttonKeys lists the toolbar keys in button order, and routeToolbarButton uses these
        // same keys.
        QCOMPARE(w.buttonKeys(), QStringList({"OpenLogFile", "CloseLogFile", "ALogO", "ALogC", "StartAS",
                                              "StartAM", "DialPhoneNumber", "HangUpPhone", "Properties",
                                              "TransmitTextFile", "RStart", "RStop"}));
        QCOMPARE(t.button("StartAS")->toolTip(), QStringLiteral("Start / StopAutoSingl Unit Mode"));
        QCOMPARE(t.button("RStop")->text(), QStringLiteral("Stop Recorder "));
        // None of these timers is running right after start.
        for (const char* timer :
             {"Timer1", "Timer2", "Timer3", "Timer6", "Timer7", "Timer8", "Timer9", "TimerM"})
            QVERIFY(!w.findChild<QTimer*>(timer)->isActive());
        // TimerM's interval is fixed at 108 ms, whether or not it is running.
        QCOMPARE(t.app->multi->TimerM->interval(), 108);
        QCOMPARE(w.lblSend->text(), QStringLiteral("Transmited"));
        QCOMPARE(w.imgConnected->toolTip(), QStringLiteral("Toggles Port"));
        // The command frame and the send/receive frame show at start, while the terminal text,
        // fraSD and the Cancel button stay hidden.
        QVERIFY(w.fraCD->isVisible() && w.fraSendR->isVisible());
        QVERIFY(!w.txtTerm->isVisible() && !w.fraSD->isVisible() && !w.cmdPCancel->isVisible());
        QVERIFY(!w.cmdLeftSh->isEnabled() && !w.cmdRightSh->isEnabled());
    }

    // registerCommand replaces each command with a recorder, so only routing is observed. The five
    // known keys run their commands in call order, and the other two run nothing.
    void toolbarRouting() {
        TestWindow t;
        t.start();
        QStringList ran;
        for (const char* item : {"mnuOpenLog", "mnuAutoS", "mnuSendText", "mnuProperties", "mnuDRecStart"})
            t.win().registerCommand(item, [&ran, item] { ran << item; });
        t.win().routeToolbarButton("OpenLogFile");
        t.win().routeToolbarButton("StartAS");
        t.win().routeToolbarButton("TransmitTextFile"); // routed even though the button is disabled here
        t.win().routeToolbarButton("Properties");
        t.win().routeToolbarButton("RStart");
        // An unknown key is ignored, with no command run and no box.
        t.win().routeToolbarButton("NoSuchKey");
        t.win().routeToolbarButton("startas"); // keys compare exactly
        QCOMPARE(ran,
                 QStringList({"mnuOpenLog", "mnuAutoS", "mnuSendText", "mnuProperties", "mnuDRecStart"}));
    }

    // The rows cover sizes below, above and at the window's design size.
    void resizeRule_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(200, 150);
        QTest::newRow("large") << QSize(1400, 1000);
        QTest::newRow("design") << QSize(820, 580);
    }
    void resizeRule() {
        QFETCH(QSize, size);
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        w.resize(size);
        QCoreApplication::processEvents();
        w.applyResizeRule(); // offscreen windows take their size at once; apply for certainty
        const int cw = w.clientArea->width();
        const int ch = w.clientArea->height();
        // Frame1's left edge lies 1.5 Frame1 widths in from the client's right edge. For example,
        // cw 800 and width 100 give x 650.
        QCOMPARE(w.Frame1->mapTo(w.clientArea, QPoint(0, 0)).x(), int(cw - 1.5 * w.Frame1->width()));
        // fraCD's left edge is cw minus its own width minus half of Frame1's width, truncated to
        // int. For example, 800 - 200 - 50 gives 550, so the right edge is at 750.
        QCOMPARE(w.fraCD->x() + w.fraCD->width(),
                 int(cw - w.fraCD->width() - 0.5 * w.Frame1->width()) + w.fraCD->width());
        // fraSendR's bottom meets the top of the two stacked status bars.
        QCOMPARE(w.fraSendR->y() + w.fraSendR->height(), ch - w.sbrStatus->height() - w.sbrStatus1->height());
        // sbrStatus sits on the client's bottom edge, and sbrStatus1 sits directly above it.
        QCOMPARE(w.sbrStatus->y() + w.sbrStatus->height(), ch);
        QCOMPARE(w.sbrStatus1->y() + w.sbrStatus1->height(), w.sbrStatus->y());
    }

    // Codes below 1000 are line events that only set the status panel. Codes from 1001 up also
    // beep and ask. Code 1005 has no name of its own and reads "Unknown error or event".
    void eventCodes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("boxed");
        QTest::newRow("CTS") << 3 << "Change in CTS Detected" << false;
        QTest::newRow("DSR") << 4 << "Change in DSR Detected" << false;
        QTest::newRow("CD") << 5 << "Change in CD Detected" << false;
        QTest::newRow("ring") << 6 << "The Phone is Ringing" << false;
        QTest::newRow("EOF") << 7 << "End of File Detected" << false;
        QTest::newRow("break") << 1001 << "Break Received" << true;
        QTest::newRow("CTS timeout") << 1002 << "CTS Timeout" << true;
        QTest::newRow("DSR timeout") << 1003 << "DSR Timeout" << true;
        QTest::newRow("framing") << 1004 << "Framing Error" << true;
        QTest::newRow("unknown 1005") << 1005 << "Unknown error or event" << true;
        QTest::newRow("overrun") << 1006 << "Overrun Error" << true;
        QTest::newRow("CD timeout") << 1007 << "Carrier Detect Timeout" << true;
        QTest::newRow("overflow") << 1008 << "Receive Buffer Overflow" << true;
        QTest::newRow("parity") << 1009 << "Parity Error" << true;
        QTest::newRow("tx full") << 1010 << "Transmit Buffer Full" << true;
        QTest::newRow("DCB") << 1011 << "Error retrieving DCB" << true;
    }
    // Every code writes its text to the Status panel and starts Timer2. Firing Timer2 clears the
    // panel and stops the timer.
    void eventCodes() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, boxed);
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        // Only boxed codes queue an expectation, so an unboxed code that asked would leave a
        // prompt with no expectation behind it.
        if (boxed)
            t.prompts.expectMessage("Click Cancel to quit, OK to ignore.", text, OperatorPrompts::Ok);
        t.comm.raise(code);
        QCOMPARE(t.panel("Status"), "Status: " + text);
        QCOMPARE(t.prompts.beeps(), boxed ? 1 : 0);
        QVERIFY(t.app->dispatch->Timer2->isActive());
        // onTimer2 is called directly instead of waiting for the timer to fire.
        t.app->dispatch->onTimer2();
        QCOMPARE(t.panel("Status"), QStringLiteral("Status: "));
        QVERIFY(!t.app->dispatch->Timer2->isActive());
        QVERIFY(t.comm.PortOpen()); // OK leaves the port open
        t.prompts.verifyAllUsed();
    }

    // Cancel in the error box closes the port and resets every connected-state control: indicator,
    // Port Open check, Transmit, Hang Up, Settings panel and Timer1.
    void lineErrorCancelClosesPortAndShowsIt() {
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        t.prompts.expectMessage("Click Cancel to quit, OK to ignore.", "Framing Error",
                                OperatorPrompts::Cancel);
        t.comm.raise(1004);
        QVERIFY(!t.comm.PortOpen());
        frmTerminal& w = t.win();
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QVERIFY(!w.mnuOpen->isChecked());
        QVERIFY(!w.mnuSendText->isEnabled());
        QVERIFY(!w.mnuHangUp->isEnabled());
        QCOMPARE(t.panel("Settings"), QStringLiteral("Settings: "));
        QVERIFY(!t.app->port->Timer1->isActive());
        // The next Port Open opens the port again.
        QVERIFY(t.app->port->togglePort());
        QVERIFY(t.comm.PortOpen());
    }

    void vanishedDeviceShowsPortClosed() {
        TestWindow t;
        // Reconnect is stored as False before start, so the loss below leaves the port closed.
        t.settings->write(QStringLiteral("Reconnect"), QStringLiteral("False"));
        t.start();
        QVERIFY(t.app->port->togglePort());
        // The box text joins the DCB error name and the loss reason with a newline, while the
        // Status panel shows only the error name.
        t.prompts.expectMessage("Click Cancel to quit, OK to ignore.",
                                "Error retrieving DCB\nThe device was removed", OperatorPrompts::Ok);
        t.comm.lose("The device was removed");
        frmTerminal& w = t.win();
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QVERIFY(!w.mnuOpen->isChecked());
        QVERIFY(!t.app->port->Timer1->isActive());
        QCOMPARE(t.panel("Status"), QStringLiteral("Status: Error retrieving DCB"));
        // Opening again works once the device is back.
        QVERIFY(t.app->port->togglePort());
        t.prompts.verifyAllUsed();
    }

    // sendCommand appends CR, marks the conversation busy and arms Timer3. A reply starting with
    // "#" ends the wait, stops Timer3 and is shown in lblRs.
    void replyHandling() {
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        ReceiveDispatch& d = *t.app->dispatch;
        LineConversation& line = d.conversation();

        // Closed port: nothing sent, nothing awaited.
        QVERIFY(t.app->port->togglePort());
        d.sendCommand(">At");
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!line.busy());
        QVERIFY(t.app->port->togglePort());

        d.sendCommand(">At");
        QCOMPARE(t.comm.writes.last(), QByteArray(">At\r"));
        QVERIFY(line.busy());
        QVERIFY(d.Timer3->isActive());
        t.comm.feed("#2500\r");
        QVERIFY(!line.busy());
        QVERIFY(!d.Timer3->isActive());
        QCOMPARE(t.win().lblRs->text(), QStringLiteral("#2500\r"));

        // A reply not beginning with "#": beep and ask; OK ends that request.
        d.sendCommand(">At");
        // A reply that does not start with "#" beeps once, and answering OK ends that request.
        t.prompts.expectMessage("Click Cancel to quit, OK to ignore.", "", OperatorPrompts::Ok);
        t.comm.feed("?err\r");
        QCOMPARE(t.prompts.beeps(), 1);
        QVERIFY(!line.busy());

        // No reply: the watchdog reports once.
        QTRY_VERIFY(!line.engaged()); // the pause after a missed reply is not this one's
        d.sendCommand(">At");
        t.prompts.expectMessage("Communication Error", "No connection!", OperatorPrompts::Ok);
        // onTimeout is called directly, as if Timer3 had expired. The first call reports "No
        // connection!" with the Information icon and ends the request.
        line.onTimeout();
        QVERIFY(!line.busy());
        line.onTimeout(); // nothing awaited: no second box
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Information);

        // Cancel on a bad reply (one without CR, ended by the quiet line) closes the port and the window
        // shows it closed.
        QTRY_VERIFY(!line.engaged());
        d.sendCommand(">At");
        t.prompts.expectMessage("Click Cancel to quit, OK to ignore.", "", OperatorPrompts::Cancel);
        // "junk" has no CR, so the reply only ends when the line goes quiet, which happens on a
        // timer. That is why QTRY_VERIFY waits for the port to close.
        t.comm.feed("junk");
        QTRY_VERIFY(!t.comm.PortOpen());
        QCOMPARE(t.win().frontIndicator(), t.win().imgNotConnected);
        t.prompts.verifyAllUsed();
    }

    // terminalText is emitted once per arriving chunk, with no line assembly: "ab" and "c\r"
    // arrive as two separate strings.
    void freeTextPassesAsItArrives() {
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        // Outside polling and with nothing asked, text goes on as it arrives, in pieces.
        QStringList seen;
        QObject::connect(t.app->dispatch, &ReceiveDispatch::terminalText,
                         [&](const QString& s) { seen << s; });
        t.comm.feed("ab");
        t.comm.feed("c\r");
        QCOMPARE(seen, QStringList({"ab", "c\r"}));
    }

    // Before polling starts, "hello" goes to the terminal. With autoSingleActive set, "#1\r" goes
    // only to lblRs and never to terminalText.
    void receivedTextGoesToTerminalUnlessMonitoring() {
        TestWindow t;
        t.start();
        QStringList seen;
        QObject::connect(t.app->dispatch, &ReceiveDispatch::terminalText,
                         [&](const QString& s) { seen << s; });
        QVERIFY(t.app->port->togglePort());
        t.comm.feed("hello");
        t.state.autoSingleActive = true;
        t.comm.feed("#1\r");
        QCOMPARE(seen, QStringList({"hello"}));
        QCOMPARE(t.win().lblRs->text(), QStringLiteral("#1\r"));
    }

    // The Received field under a stream: the first text at once, then the latest at the terminal's pace;
    // a reply to a poll shows at once and drops a stream text still waiting.
    void receivedFieldKeepsPaceWithAStream() {
        TestWindow t;
        t.start();
        QLabel* rs = t.win().lblRs;
        QVERIFY(t.app->port->togglePort());
        // The first text of a stream is shown at once.
        t.comm.feed("one");
        QCOMPARE(rs->text(), QStringLiteral("one"));
        // "two" and "three" arrive while "one" is still showing. Only the latest is kept, so
        // "three" appears within the terminal's pace and "two" never does.
        t.comm.feed("two");
        t.comm.feed("three");
        QCOMPARE(rs->text(), QStringLiteral("one"));
        QTRY_COMPARE_WITH_TIMEOUT(rs->text(), QStringLiteral("three"), 2000);
        t.comm.feed("four");
        t.state.autoSingleActive = true;
        // A poll reply is shown at once. The stream text "four", still waiting, is dropped, so
        // three display periods later the field has not changed.
        t.comm.feed("#1\r");
        QCOMPARE(rs->text(), QStringLiteral("#1\r"));
        QTest::qWait(3 * Terminal::kShowMs);
        QCOMPARE(rs->text(), QStringLiteral("#1\r"));
    }

    void togglePortSuccessAndFailure() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        w.runCommand("mnuOpen");
        QVERIFY(t.comm.PortOpen());
        QVERIFY(w.mnuOpen->isChecked());
        QCOMPARE(w.frontIndicator(), w.imgConnected);
        QVERIFY(w.mnuSendText->isEnabled() && t.button("TransmitTextFile")->isEnabled());
        QVERIFY(w.mnuHangUp->isEnabled() && w.mnuDial->isEnabled());
        QCOMPARE(t.panel("Settings"), QStringLiteral("Settings: 9600,n,8,1"));
        QVERIFY(t.app->port->Timer1->isActive());
        QCOMPARE(t.panel("ConnectTime"), QString()); // the first text comes with the first tick
        // The fake clock is advanced and onTimer1 is called directly. ConnectTime shows the time
        // since opening as HH:MM:SS with a trailing space, so 1 s reads "00:00:01 ".
        t.clock.advanceMs(1000);
        t.app->port->onTimer1();
        QCOMPARE(t.panel("ConnectTime"), QStringLiteral("00:00:01 "));
        // 1 s plus 311 s makes 312 s, which reads "00:05:12 ".
        t.clock.advanceMs((5 * 60 + 11) * 1000);
        t.app->port->onTimer1();
        QCOMPARE(t.panel("ConnectTime"), QStringLiteral("00:05:12 "));
        // Adding a further 86400 s gives the same text, so a full day does not show.
        t.clock.advanceMs(24LL * 3600 * 1000);
        t.app->port->onTimer1();
        QCOMPARE(t.panel("ConnectTime"), QStringLiteral("00:05:12 ")); // hours of a time of day

        // Clicking the indicator toggles like the menu item.
        emit w.imgConnected->clicked();
        QVERIFY(!t.comm.PortOpen());
        QCOMPARE(t.panel("ConnectTime"), QString());
        QVERIFY(w.mnuDial->isEnabled());

        // failNextOpen makes the next open fail with this text. The warning box quotes it,
        // togglePort returns false and the closed-state controls stay as they were.
        t.comm.failNextOpen = "No such file or directory";
        t.prompts.expectMessage("Dravelo", "No such file or directory", OperatorPrompts::Ok);
        QVERIFY(!t.app->port->togglePort());
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!w.mnuOpen->isChecked());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        t.prompts.verifyAllUsed();
    }

    void terminalStartAndStop() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        PortConnection& p = *t.app->port;

        // Start when the port cannot be opened: one message, nothing changes.
        t.comm.failNextOpen = "Device or resource busy";
        t.prompts.expectMessage("Dravelo", "Device or resource busy", OperatorPrompts::Ok);
        w.runCommand("mnuStart");
        QVERIFY(!p.terminalStarted());
        QVERIFY(w.fraCD->isVisible());

        // Start opens the port and hides both the send/receive frame and the command frame.
        w.runCommand("mnuStart");
        QVERIFY(t.comm.PortOpen());
        QVERIFY(p.terminalStarted());
        QVERIFY(!w.fraSendR->isVisible() && !w.fraCD->isVisible());

        // Stop with output that does not drain: Abort keeps everything.
        t.comm.setOutBufferCount(5);
        QTimer::singleShot(30, [&] { t.clock.advanceMs(10500); });
        t.prompts.expectMessage("Dravelo", "Data cannot be sent", OperatorPrompts::Abort);
        w.runCommand("mnuStop");
        QVERIFY(t.comm.PortOpen());
        QVERIFY(p.terminalStarted());

        // Retry, then Ignore: the port closes with the data unsent.
        QTimer::singleShot(30, [&] { t.clock.advanceMs(10500); });
        // The Retry callback schedules another clock move, so the second wait also times out.
        // Ignore then closes the port with the data unsent and restores the stopped layout.
        t.prompts.expectMessage("Dravelo", "Data cannot be sent", OperatorPrompts::Retry).then([&] {
            QTimer::singleShot(30, [&] { t.clock.advanceMs(10500); });
        });
        t.prompts.expectMessage("Dravelo", "Data cannot be sent", OperatorPrompts::Ignore);
        w.runCommand("mnuStop");
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!p.terminalStarted());
        QVERIFY(w.fraSendR->isVisible() && w.fraCD->isVisible());
        QVERIFY(!w.mnuOpen->isChecked());

        // Stop with the port closed: no wait, the stopped layout.
        p.cmdPCancel_Click();
        QVERIFY(!p.terminalStarted());
        t.prompts.verifyAllUsed();
    }

    void cancelButtonEndsProcedureWait() {
        TestWindow t;
        t.start();
        t.state.calibrationActive = true;
        t.state.programmingActive = true;
        t.win().runCommand("mnuStart");
        // The button is shown by hand so that its hiding by the click can be checked.
        t.win().cmdPCancel->show();
        // The click clears both procedure flags, sets calibrationCancelled, hides the button and
        // closes the port that mnuStart opened.
        t.app->port->cmdPCancel_Click();
        QVERIFY(!t.state.calibrationActive && t.state.calibrationCancelled && !t.state.programmingActive);
        QVERIFY(!t.win().cmdPCancel->isVisible());
        QVERIFY(!t.comm.PortOpen());
    }
};

QTEST_MAIN(TestWindowShell)
#include "test_window.moc"
