// The multi-unit monitor through the window with the scripted line: start and stop, the views, paging,
// set point entry and frames, RS-232 and an unloaded table. Ticks are driven by hand.
#include "AutoLog.h"
#include "test_multi_fixture.h"

#include <QMenu>

using namespace multitest;

// Each slot builds its own TestWindow, starts the program on RS-485 through startProgram and polls
// one unit per tick; Line answers a read with 100 mV times the unit's number, which on these 100
// SLPM units shows as twice the number, so unit 2's 200 mV shows as 4.
class TestMultiMonitor : public QObject {
    Q_OBJECT
private slots:
    void startAndStopSwitchTheWindow() {
        TestWindow t;
        t.settings->write(QStringLiteral("Time_ms"), QStringLiteral("2")); // 200 ms
        t.settings->write(QStringLiteral("Time_mr"), QStringLiteral("0")); // 1000 ms
        startProgram(t, units(3));
        frmTerminal& w = t.win();
        t.comm.responder = Line{};
        // The toolbar button and the mnuAutoM command both start the monitor here; a second use of
        // either stops it.
        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(t.state.autoMultiActive);
        QVERIFY(w.mnuAutoM->isChecked());
        QVERIFY(t.comm.PortOpen());
        // While running, the monitor disables these menus as wholes; QVERIFY2 names any menu still
        // enabled.
        for (QMenu* m : {w.mnuFile, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall, w.mnuHelp})
            QVERIFY2(!m->menuAction()->isEnabled(), qPrintable(m->objectName()));
        // Single-unit monitoring, the device commands, logging and the phone and file buttons are
        // all disabled while it runs.
        for (QAction* a :
             {w.mnuAutoS, w.mnuCommandsCheck, w.mnuCommandsTrans, w.mnuCommandsReceive, w.mnuCommandsGlobal,
              w.mnuCommProg, w.mnuDProperties, w.mnuDProg, w.mnuDCal, t.button("StartAS"),
              t.button("OpenLogFile"), t.button("ALogO"), t.button("DialPhoneNumber"), t.button("Properties"),
              t.button("HangUpPhone"), t.button("TransmitTextFile")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!w.imgConnected->isEnabled());
        // The monitor's own menu item and button stay enabled, being the way to stop it.
        QVERIFY(w.mnuAutoM->isEnabled());
        QVERIFY(t.button("StartAM")->isEnabled());
        // The start shows the four-pane frame; the paging buttons are shown but have no other page
        // to go to.
        QVERIFY(w.fraMulti->isVisible());
        QVERIFY(!w.fraMulti8->isVisible());
        QVERIFY(w.cmdRightSh->isVisible() && w.cmdLeftSh->isVisible());
        QVERIFY(!w.cmdRightSh->isEnabled()); // three units fit on one page
        QVERIFY(!w.cmdLeftSh->isEnabled());
        // Time_ms index 2 sets the 200 ms poll and Time_mr index 0 the 1000 ms log timer, so the
        // settings hold the tables' index, not the row.
        QCOMPARE(t.app->multi->TimerM->interval(), 200);
        QVERIFY(t.app->multi->TimerM->isActive());
        QCOMPARE(t.app->autoLog->Timer5->interval(), 1000);
        // One pane per unit, numbered from 1, with the table's name and the unit text for EuIndex
        // 3.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(paneShown(t, i));
            QCOMPARE(number(t, i), QString::number(i + 1));
            QCOMPARE(named(t, QStringLiteral("lblMDName"), i)->text(), QStringLiteral("MFC %1").arg(i + 1));
            QCOMPARE(named(t, QStringLiteral("lblMDEU"), i)->text(), QStringLiteral("SLPM"));
        }
        QVERIFY(!paneShown(t, 3));

        tick(t);
        // Each tick sends one read frame, 't' after the address and a carriage return; the status
        // label shows it without the CR.
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r"}));
        QCOMPARE(w.lblTr->text(), QStringLiteral(">At"));
        QCOMPARE(reading(t, 0), QStringLiteral("2")); // 100 mV of 5000 on a 100 SLPM unit

        // stopMonitor moves the clock 1500 ms from inside the wait, so the checks below run after
        // the port has closed.
        stopMonitor(t);
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!w.mnuAutoM->isChecked());
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!w.fraMulti->isVisible());
        QVERIFY(!w.cmdRightSh->isVisible() && !w.cmdLeftSh->isVisible());
        for (QMenu* m : {w.mnuFile, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall, w.mnuHelp})
            QVERIFY2(m->menuAction()->isEnabled(), qPrintable(m->objectName()));
        for (QAction* a :
             {w.mnuAutoS, w.mnuCommandsCheck, w.mnuDProperties, t.button("StartAS"), t.button("OpenLogFile"),
              t.button("ALogO"), t.button("DialPhoneNumber"), t.button("Properties")})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        // Hang-up and file transmit are not re-enabled by the stop.
        QVERIFY(!t.button("HangUpPhone")->isEnabled());
        QVERIFY(!t.button("TransmitTextFile")->isEnabled());
        QVERIFY(w.imgConnected->isEnabled());
        tick(t); // the tick after a stop ends the timer and sends nothing
        QVERIFY(!t.app->multi->TimerM->isActive());
        // The count is still the single read from before the stop.
        QCOMPARE(t.comm.writes.size(), 1);

        // Readings are not cleared by a start: each shows the last run's value until its first reply.
        w.runCommand(QStringLiteral("mnuAutoM"));
        QCOMPARE(reading(t, 0), QStringLiteral("2"));
        t.prompts.verifyAllUsed();
    }

    // mnuVM4 and mnuVM8 act as a pair of marks: choosing either unchecks the other, and choosing
    // the marked one again keeps it checked and paneCount unchanged.
    void viewChoiceMovesTheMark() {
        TestWindow t;
        startProgram(t, units(3));
        frmTerminal& w = t.win();
        QVERIFY(w.mnuVM4->isChecked() && !w.mnuVM8->isChecked());
        w.mnuVM4->trigger(); // the marked item again: nothing changes
        QVERIFY(w.mnuVM4->isChecked() && !w.mnuVM8->isChecked());
        QCOMPARE(t.state.paneCount, 4);
        w.mnuVM8->trigger();
        QVERIFY(!w.mnuVM4->isChecked() && w.mnuVM8->isChecked());
        QCOMPARE(t.state.paneCount, 8);
        w.mnuVM8->trigger();
        QVERIFY(w.mnuVM8->isChecked());
        QCOMPARE(t.state.paneCount, 8);
        // No sixteen-pane view can be chosen.
        QVERIFY(!w.mnuVM16->isEnabled());

        t.comm.responder = Line{};
        w.runCommand(QStringLiteral("mnuAutoM"));
        // With paneCount 8 the start shows the eight-pane frame instead, and only as many of its
        // panes as there are units.
        QVERIFY(w.fraMulti8->isVisible());
        QVERIFY(!w.fraMulti->isVisible());
        // The View menu is disabled during the run, so the view stays fixed until the stop.
        QVERIFY(!w.mnuView->menuAction()->isEnabled());
        for (int i = 0; i < 8; ++i)
            QCOMPARE(paneShown(t, i, true), i < 3);
        for (const char* name : {"lblMD8Num", "lblMD8Name", "lblMD8RE", "lblMD8SP", "lblMD8EU"})
            QVERIFY2(named(t, QLatin1String(name), 7), name);
        QVERIFY(named<QScrollBar>(t, QStringLiteral("HScMD8"), 7));
        // Both views' bars run to 1100, a tenth of a percent per step: 1100 is 110%, as
        // setPointTexts shows.
        QCOMPARE(named<QScrollBar>(t, QStringLiteral("HScMD8"), 7)->maximum(), 1100);
        QCOMPARE(named<QScrollBar>(t, QStringLiteral("hscMD"), 3)->maximum(), 1100);
        // The hidden four-pane view's bars enter nothing.
        named<QScrollBar>(t, QStringLiteral("hscMD"), 1)->setValue(300);
        // Unit 2, pane 1, gets no pending set point, and the eight-pane label stays empty.
        QVERIFY(!t.state.DeviceTable(2).SetPointPending);
        QCOMPARE(named(t, QStringLiteral("lblMD8SP"), 1)->text(), QString());
        tick(t);
        tick(t);
        // Two ticks poll A and B; their 100 and 200 mV show as 2 and 4 in the eight-pane view.
        QCOMPARE(reading(t, 0, true), QStringLiteral("2"));
        QCOMPARE(reading(t, 1, true), QStringLiteral("4"));
        QCOMPARE(reading(t, 1), QString()); // the four-pane view is not written
    }

    // Ten units on four panes make three pages, units 1 to 4, 5 to 8 and 9 to 10; cmdRightSh is Up
    // and cmdLeftSh is Down.
    void tenUnitsOnFourPanes() {
        TestWindow t;
        startProgram(t, units(10));
        frmTerminal& w = t.win();
        t.comm.responder = Line{};
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(w.cmdRightSh->isEnabled());
        QVERIFY(!w.cmdLeftSh->isEnabled());
        for (int i = 0; i < 4; ++i)
            tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Bt\r", ">Ct\r", ">Dt\r"}));
        // D's 400 mV shows as 8.
        QCOMPARE(reading(t, 3), QStringLiteral("8"));

        // For each page: the numbers its panes show, the frames five ticks send on it, and whether
        // Up and Down are enabled.
        struct Page {
            QStringList numbers;
            QByteArrayList polls;
            bool up, down;
        };
        const QList<Page> pages = {
            {{"5", "6", "7", "8"}, {">Et\r", ">Ft\r", ">Gt\r", ">Ht\r", ">Et\r"}, true, true},
            {{"9", "10"}, {">It\r", ">Jt\r", ">It\r", ">Jt\r", ">It\r"}, false, true},
        };
        for (const Page& page : pages) {
            const QString before = number(t, 0);
            w.cmdRightSh->click();
            QCOMPARE(number(t, 0), before); // nothing happens before the tick
            t.comm.clearWrites();
            tick(t); // polls the old page once more, then pages
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(paneShown(t, i), i < page.numbers.size());
                if (i < page.numbers.size()) {
                    QCOMPARE(number(t, i), page.numbers[i]);
                    // A new page's panes start with no reading, whatever those units read before.
                    QCOMPARE(reading(t, i), QString());
                }
            }
            QCOMPARE(w.cmdRightSh->isEnabled(), page.up);
            QCOMPARE(w.cmdLeftSh->isEnabled(), page.down);
            t.comm.clearWrites();
            for (int i = 0; i < page.polls.size(); ++i)
                tick(t);
            QCOMPARE(t.comm.writes, page.polls);
        }
        QCOMPARE(reading(t, 0), QStringLiteral("18"));
        QCOMPARE(reading(t, 1), QStringLiteral("20"));

        // Down from the last page turns back, at the next tick, to units 5 to 8, with the fourth
        // pane shown again.
        w.cmdLeftSh->click();
        tick(t);
        QCOMPARE(number(t, 3), QStringLiteral("8"));
        QVERIFY(paneShown(t, 3));
        QVERIFY(w.cmdRightSh->isEnabled());
        t.comm.clearWrites();
        tick(t);
        // After the turn the poll starts at the page's first unit, E.
        QCOMPARE(t.comm.writes, QByteArrayList({">Et\r"}));

        // Stopped on a later page, the next start shows the first page with "Down" disabled.
        stopMonitor(t);
        w.runCommand(QStringLiteral("mnuAutoM"));
        QCOMPARE(number(t, 0), QStringLiteral("1"));
        QVERIFY(!w.cmdLeftSh->isEnabled());
        QVERIFY(w.cmdRightSh->isEnabled());
        t.comm.clearWrites();
        tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r"}));
    }

    // An Up and a Down between two ticks still rebuild the page: it ends on units 5 to 8 as
    // before, but with its readings cleared.
    void upThenDownClearsTheReadings() {
        TestWindow t;
        startProgram(t, units(10));
        frmTerminal& w = t.win();
        t.comm.responder = Line{};
        w.runCommand(QStringLiteral("mnuAutoM"));
        w.cmdRightSh->click();
        tick(t); // to the second page, where both buttons are enabled
        tick(t);
        tick(t);
        // The turning tick polled A on the old page; the next two poll E and F, and F's 600 mV
        // shows as 12 in pane 1.
        QCOMPARE(reading(t, 1), QStringLiteral("12"));
        QVERIFY(w.cmdRightSh->isEnabled() && w.cmdLeftSh->isEnabled());
        w.cmdRightSh->click();
        w.cmdLeftSh->click();
        tick(t);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(number(t, i), QString::number(i + 5));
            QCOMPARE(reading(t, i), QString());
        }
        QVERIFY(w.cmdLeftSh->isEnabled());
        QVERIFY(w.cmdRightSh->isEnabled());
        t.comm.clearWrites();
        tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">Et\r"})); // the poll starts over at the page's first unit
    }

    // Rows give the analog interface (0 for 0-5 V, 1 for 4-20 mA), the bar position in tenths of a
    // percent, the view, the frame sent and the percent shown.
    void setPointTexts_data() {
        QTest::addColumn<int>("analogInterface");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("eight");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0-5 V at 110%")
            << 0 << 1100 << false << QByteArray(">Br5.50\r") << QStringLiteral("110");
        QTest::newRow("0-5 V at 40%") << 0 << 400 << true << QByteArray(">Br2.00\r") << QStringLiteral("40");
        QTest::newRow("0-5 V at 30%") << 0 << 300 << false << QByteArray(">Br1.50\r") << QStringLiteral("30");
        // 4-20 mA sends 4 plus 16 mA times the fraction: 1100 gives 4 + 17.6 = 21.60, and position
        // 1 gives 4 + 0.016 = 4.016.
        QTest::newRow("4-20 mA at 110%")
            << 1 << 1100 << true << QByteArray(">Br21.60\r") << QStringLiteral("110");
        QTest::newRow("4-20 mA at 40%")
            << 1 << 400 << false << QByteArray(">Br10.40\r") << QStringLiteral("40");
        QTest::newRow("4-20 mA at 30%")
            << 1 << 300 << true << QByteArray(">Br8.800\r") << QStringLiteral("30");
        QTest::newRow("4-20 mA at 0.1%")
            << 1 << 1 << false << QByteArray(">Br4.016\r") << QStringLiteral("0.1");
    }
    void setPointTexts() {
        QFETCH(int, analogInterface);
        QFETCH(int, position);
        QFETCH(bool, eight);
        QFETCH(QByteArray, frame);
        QFETCH(QString, shown);
        TestWindow t;
        // Only unit 2 takes the row's interface; units 1 and 3 stay at 0-5 V.
        startProgram(t, {unit(1), unit(2, analogInterface), unit(3)}, eight ? 8 : 4);
        t.comm.responder = Line{};
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        // Entered before the unit's first reply: the set point shows in its unit at once.
        named<QScrollBar>(t, eight ? QStringLiteral("HScMD8") : QStringLiteral("hscMD"), 1)
            ->setValue(position);
        QCOMPARE(named(t, eight ? QStringLiteral("lblMD8SP") : QStringLiteral("lblMDSP"), 1)->text(), shown);
        // The set point waits as pending until unit 2's turn in the poll.
        QVERIFY(t.state.DeviceTable(2).SetPointPending);
        tick(t);
        tick(t); // unit 2's slot carries the set point
        // The set point frame takes the place of B's read in its slot: 'r' after the address, the
        // value, then a carriage return.
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", frame}));
        QCOMPARE(t.win().lblTr->text(), QString::fromLatin1(frame.chopped(1)));
        // Sending the frame clears the pending flag.
        QVERIFY(!t.state.DeviceTable(2).SetPointPending);
    }

    // A set point's #OK answers the set point only: it must not be taken for B's reading, and the
    // reply that follows must still go to C.
    void setPointAcknowledgementIsNoReading() {
        TestWindow t;
        startProgram(t, units(3));
        t.comm.responder = Line{};
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        tick(t); // A
        named<QScrollBar>(t, QStringLiteral("hscMD"), 1)->setValue(500);
        QCOMPARE(named(t, QStringLiteral("lblMDSP"), 1)->text(), QStringLiteral("50"));
        tick(t); // B's slot: the set point
        // 500 is 50%: 0.5 x 5 V = 2.50.
        QCOMPARE(t.comm.writes.last(), QByteArray(">Br2.50\r"));
        QCOMPARE(reading(t, 1), QString()); // the #OK answers the set point: no reading of B
        tick(t);                            // C: its own reply, shown
        QCOMPARE(t.comm.writes.last(), QByteArray(">Ct\r"));
        QCOMPARE(reading(t, 2), QStringLiteral("6"));
        QCOMPARE(reading(t, 1), QString());
        tick(t); // A
        tick(t); // B: read again, shown
        tick(t); // C: shown in this pass
        // In the next pass B is read normally: 200 mV shows as 4.
        QCOMPARE(reading(t, 1), QStringLiteral("4"));
        QCOMPARE(reading(t, 2), QStringLiteral("6"));
        // From the fourth frame on, the poll is back to plain reads of A, B and C.
        QCOMPARE(t.comm.writes.mid(3), QByteArrayList({">At\r", ">Bt\r", ">Ct\r"}));
    }

    // After a page turn a pane's bar sets the unit now shown in it, even while it still shows the
    // previous unit's position.
    void pagedScrollBarSetsTheUnitShown() {
        TestWindow t;
        startProgram(t, units(6));
        t.comm.responder = Line{};
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        named<QScrollBar>(t, QStringLiteral("hscMD"), 0)->setValue(250);
        t.win().cmdRightSh->click();
        tick(t); // unit 1 gets its set point, then the page turns
        // The turning tick first serves unit 1's slot, and its pending set point, 0.25 x 5 V =
        // 1.25, takes the place of the read.
        QCOMPARE(t.comm.writes, QByteArrayList({">Ar1.25\r"}));
        // The pane keeps the label and position it had for unit 1; moving it now sets unit 5.
        QCOMPARE(named(t, QStringLiteral("lblMDSP"), 0)->text(), QStringLiteral("25"));
        QCOMPARE(named<QScrollBar>(t, QStringLiteral("hscMD"), 0)->value(), 250);
        named<QScrollBar>(t, QStringLiteral("hscMD"), 0)->setValue(700);
        QVERIFY(t.state.DeviceTable(5).SetPointPending);
        QVERIFY(!t.state.DeviceTable(1).SetPointPending);
        // The fraction is the bar position over 1000: 700 gives 0.7.
        QCOMPARE(t.state.DeviceTable(5).SetPointFraction, 0.7);
    }

    // Left at RS-232, the multi-unit monitor, its button and the view choices are disabled, and
    // routing the button anyway starts nothing.
    void rs232KeepsTheMonitorOff() {
        TestWindow t;
        t.writeSetup(units(2));
        t.start(); // RS-232 unless the settings say otherwise
        frmTerminal& w = t.win();
        QVERIFY(!w.mnuAutoM->isEnabled());
        QVERIFY(!t.button("StartAM")->isEnabled());
        QVERIFY(!w.mnuVM4->isEnabled() && !w.mnuVM8->isEnabled());
        w.routeToolbarButton(QStringLiteral("StartAM"));
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!w.fraMulti->isVisible());
        // The single-unit monitor's start and stop leave it off too.
        t.answerLikeDevice();
        w.runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        // The single-unit stop also waits before closing the port; moving the clock 1500 ms from
        // inside the wait ends it, as stopMonitor does.
        QTimer::singleShot(5, [&t] { t.clock.advanceMs(1500); });
        w.runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(!t.state.autoSingleActive);
        // The single-unit stop re-enables other controls but leaves the multi-unit monitor off
        // under RS-232.
        QVERIFY(!w.mnuAutoM->isEnabled());
        QVERIFY(!t.button("StartAM")->isEnabled());
    }

    void unloadedTableRefusesToStart() {
        TestWindow t;
        t.build(); // start-up never read a table
        // RS-485 is set by hand, so the missing table is the only reason left for the refusal.
        t.state.rs232Selected = false;
        // The refusal must ask one prompt titled System Monitor, answered with Ok.
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!t.comm.PortOpen());
        // Nothing is written and the timer never starts.
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.app->multi->TimerM->isActive());
        t.prompts.verifyAllUsed();
    }

    // A failed port open reports the error but leaves autoMultiActive set, with the timer stopped
    // and the menus enabled; the next command then takes the stopping path.
    void failedOpenLeavesItMarked() {
        TestWindow t;
        startProgram(t, units(2));
        frmTerminal& w = t.win();
        // failNextOpen makes the next open fail with this text, which the prompt titled Dravelo
        // must show.
        t.comm.failNextOpen = QStringLiteral("Port busy");
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Port busy"), OperatorPrompts::Ok);
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(t.state.autoMultiActive);
        QVERIFY(!t.app->multi->TimerM->isActive());
        QVERIFY(w.mnuFile->menuAction()->isEnabled());
        w.runCommand(QStringLiteral("mnuAutoM")); // takes the stopping path
        QVERIFY(!t.state.autoMultiActive);
        QVERIFY(!w.fraMulti->isVisible());
        // A tick after that stop sends nothing and leaves the timer off.
        tick(t);
        QVERIFY(!t.app->multi->TimerM->isActive());
        QVERIFY(t.comm.writes.isEmpty());
        t.prompts.verifyAllUsed();
    }
};

// QTEST_MAIN gives a QApplication, which the window's widgets need.
QTEST_MAIN(TestMultiMonitor)
#include "test_multi_monitor.moc"
