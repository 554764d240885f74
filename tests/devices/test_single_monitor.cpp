// The single-unit monitor through the window: start and stop, the poll cycle with the #OK bookkeeping, the
// buttons, the record line and switching device while it runs. Ticks are driven by hand.
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "SingleMonitorFixture.h"

#include <QFile>
#include <QTest>

using namespace singletest;

// The fixture's device helper takes number, address, range, EU index, analog interface and an
// optional name. The helpers start and stop the run and feed replies, so each test sets up only
// what it checks.
class TestSingleMonitor : public SingleMonitorTest {
    Q_OBJECT
private slots:
    // Starting disables every menu and button that would use the port or change the setup. It
    // starts the poll (Timer4) and the 250 ms totalizer (Timer6) and fills the pane from device 1.
    // Stopping gives all of that back, except what the interface never allows.
    void startAndStopSwitchTheWindow() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0, "Main line");
        d.AlarmEnabled = 1;
        d.TotalizerEnabled = 1;
        d.TotalizerStopTotal = 12.5;
        // Time_sr 0 gives the recorder's Timer5 a line a second; the recorder itself stays off
        // until it is started.
        t.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0"));
        startMonitor(t, {d});
        frmTerminal& w = t.win();
        QVERIFY(w.mnuAutoS->isChecked());
        for (QMenu* m : {w.mnuFile, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall})
            QVERIFY2(!m->menuAction()->isEnabled(), qPrintable(m->objectName()));
        for (QAction* a : {w.mnuAutoM, w.mnuCommandsCheck, w.mnuCommandsTrans, w.mnuCommandsReceive,
                           w.mnuCommandsGlobal, w.mnuDProg, w.mnuDCal, w.mnuCommProg, w.mnuDProperties,
                           t.button("OpenLogFile"), t.button("ALogO"), t.button("DialPhoneNumber"),
                           t.button("Properties"), t.button("HangUpPhone"), t.button("TransmitTextFile")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!w.imgConnected->isEnabled());
        QVERIFY(t.app->single->Timer4->isActive());
        QVERIFY(t.app->single->Timer6->isActive());
        QCOMPARE(t.app->single->Timer6->interval(), 250);
        QVERIFY(!t.app->autoLog->Timer5->isActive()); // the recorder is off
        QCOMPARE(t.app->autoLog->Timer5->interval(), 1000);
        QVERIFY(w.fraSD->isVisible());
        // lblDNumber shows the device's place in the table, not its number field;
        // switchingDeviceWhileRunning shows 2 for a device numbered 20.
        QCOMPARE(pane(t).lblDNumber->text(), QStringLiteral("1"));
        QCOMPARE(pane(t).lblDName->text(), QStringLiteral("Main line"));
        QCOMPARE(pane(t).lblEU->text(), QStringLiteral("SLPM"));
        QCOMPARE(pane(t).lblSetP->text(), QStringLiteral("0.000"));
        QVERIFY(pane(t).fraDSA->isEnabled());
        QVERIFY(pane(t).fraTS->isEnabled());
        // The stop total of 12.5 is shown with two decimals.
        QCOMPARE(pane(t).lblTS->text(), QStringLiteral("12.50"));
        QVERIFY(!t.state.DeviceTable(1).SetPointPending); // shown, not sent

        stopMonitor(t);
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!w.mnuAutoS->isChecked());
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.app->single->Timer6->isActive());
        for (QMenu* m : {w.mnuFile, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall})
            QVERIFY2(m->menuAction()->isEnabled(), qPrintable(m->objectName()));
        for (QAction* a : {w.mnuCommandsCheck, w.mnuDProperties, t.button("OpenLogFile"), t.button("ALogO"),
                           t.button("DialPhoneNumber"), t.button("Properties")})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!w.mnuAutoM->isEnabled()); // RS-232: never
        QVERIFY(!t.button("HangUpPhone")->isEnabled());
        QVERIFY(w.imgConnected->isEnabled());
        // Timer4 stops itself on its next tick, which hides the pane.
        tick(t);
        QVERIFY(!t.app->single->Timer4->isActive());
        QVERIFY(!w.fraSD->isVisible());
        t.prompts.verifyAllUsed();
    }

    // An auto log opened before the run is still open after it. Its Open button therefore stays
    // disabled when the monitor stops, instead of being re-enabled with the rest.
    void anOpenAutoLogKeepsItsOpenButtonDisabledAfterTheRun() {
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"),
                                 t.dir.filePath(QStringLiteral("x.log")));
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.button("ALogC")->isEnabled()); // the file can still be closed while the monitor runs
        stopMonitor(t);
        QVERIFY(!t.button("ALogO")->isEnabled());
        t.prompts.verifyAllUsed();
    }

    // With Interface written as False, mnuAutoM and StartAM are turned off only for the run and
    // come back after it. This differs from the case in startAndStopSwitchTheWindow, where
    // mnuAutoM stays off.
    void rs485SwitchesStartAM() {
        TestWindow t;
        t.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        startMonitor(t, {device("1", "A", 100, 3, 0)});
        QVERIFY(!t.win().mnuAutoM->isEnabled());
        QVERIFY(!t.button("StartAM")->isEnabled());
        stopMonitor(t);
        QVERIFY(t.win().mnuAutoM->isEnabled());
        QVERIFY(t.button("StartAM")->isEnabled());
    }

    // build() skips start-up, so no device table exists. The start is refused with a System
    // Monitor message, and neither the port nor the poll timer starts.
    void refusedWithoutDeviceTable() {
        TestWindow t;
        t.build(); // start-up never ran: no device table
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        t.win().routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.app->single->Timer4->isActive());
        t.prompts.verifyAllUsed();
    }

    // The port's open error is shown to the operator as given. The run still counts as active, but
    // no timer starts and the File menu stays usable, so a second mnuAutoS just clears the active
    // flag.
    void portThatWillNotOpen() {
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        t.comm.failNextOpen = QStringLiteral("Port already in use");
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Port already in use"),
                                OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        QVERIFY(!t.app->single->Timer4->isActive());
        QVERIFY(!t.app->single->Timer6->isActive());
        QVERIFY(t.win().mnuFile->menuAction()->isEnabled());
        t.win().runCommand(QStringLiteral("mnuAutoS")); // stops, port closed: no wait
        QVERIFY(!t.state.autoSingleActive);
        t.prompts.verifyAllUsed();
    }

    // Readings scale by interface. For 0-5 V the reading is the count over 5000, so #2500 is 50 %.
    // For 4-20 mA it is (count − 4000) / 16000, so #12000 is 50 % and #0 is −25 %. 50 % of 100
    // SLPM shows as 3000 SLPH, and EU index 2 shows the percentage itself whatever the range.
    void readingShown_data() {
        QTest::addColumn<int>("analogInterface");
        QTest::addColumn<int>("euIndex");
        QTest::addColumn<double>("range");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0-5 V, 100 SLPM, #2500") << 0 << 3 << 100.0 << QByteArray("#2500\r") << "50.000";
        QTest::newRow("0-5 V, 100 SLPH, half") << 0 << 4 << 100.0 << QByteArray("#2500\r") << "3000.000";
        QTest::newRow("4-20 mA, 100 SLPM, #12000") << 1 << 3 << 100.0 << QByteArray("#12000\r") << "50.000";
        QTest::newRow("4-20 mA, below 4 mA") << 1 << 3 << 100.0 << QByteArray("#0\r") << "-25.000";
        QTest::newRow("%FS of range 50") << 0 << 2 << 50.0 << QByteArray("#2500\r") << "50.000";
    }
    void readingShown() {
        QFETCH(int, analogInterface);
        QFETCH(int, euIndex);
        QFETCH(double, range);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        TestWindow t;
        ScriptedDevice dev;
        dev.reading = reply;
        // std::ref makes the responder call the test's own ScriptedDevice, so its settings stay in
        // effect.
        t.comm.responder = std::ref(dev);
        startMonitor(t, {device("1", "A", range, euIndex, analogInterface)});
        tick(t); // sends the read frame; the reply arrives
        // The transmit label shows the last frame sent, without its CR.
        QCOMPARE(t.win().lblTr->text(), QStringLiteral(">At"));
        tick(t); // reads it
        QCOMPARE(pane(t).lblRead->text(), shown);
        // Every tick polls again, so two read frames have gone out.
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">At\r"}));
    }

    // Text left in the receive label by the terminal is not taken as a reading. #4000 would read
    // 80.000 and raise the high alarm over the set point of 0, yet nothing is shown and no beep
    // sounds.
    void staleTextIsNoReading() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        t.writeSetup({d});
        t.start();
        t.win().lblRs->setText(QStringLiteral("#4000\r")); // from the terminal, before the run
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        tick(t); // no device answers
        QCOMPARE(pane(t).lblRead->text(), QString());
        QCOMPARE(t.prompts.beeps(), 0);
        // #1000 of 5000 is 20 %, so it reads 20.000 SLPM.
        read(t, "#1000\r");
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("20.000"));
    }

    // Slider 500 is 50.000 SLPM, sent as 2.50 on the 0-5 V scale. The frame is marked pending and
    // goes out again on each tick until a #OK comes back.
    void setPointResentUntilAcknowledged() {
        TestWindow t;
        ScriptedDevice dev;
        dev.ackFrom = 2; // the first set point frame goes unanswered
        t.comm.responder = std::ref(dev);
        startMonitor(t, {device("1", "A", 100, 3, 0)});
        pane(t).hscSetP->setValue(500);
        QCOMPARE(pane(t).lblSetP->text(), QStringLiteral("50.000"));
        QVERIFY(t.state.DeviceTable(1).SetPointPending);

        LineConversation& line = t.app->dispatch->conversation();
        t.app->single->setSamplingInterval(3600000); // only the test's ticks poll
        tick(t);                                     // the read goes first, the set point behind it
        QTRY_COMPARE(t.comm.writes, QByteArrayList({">At\r", ">Ar2.50\r"}));
        QCOMPARE(t.win().lblTr->text(), QStringLiteral(">Ar2.50"));
        QTRY_COMPARE(pane(t).lblRead->text(), QStringLiteral("50.000"));
        // The first set point frame goes unanswered: it stays pending and goes out again on a later tick.
        QTRY_VERIFY(!line.engaged());
        QVERIFY(t.state.DeviceTable(1).SetPointPending);
        // The second tick polls again and resends the set point, which the device now
        // acknowledges.
        tick(t);
        QTRY_COMPARE(t.comm.writes.mid(2), QByteArrayList({">At\r", ">Ar2.50\r"}));
        QTRY_VERIFY(!t.state.DeviceTable(1).SetPointPending);
        // After the acknowledgement, setPointSent reads false as well.
        QVERIFY(!t.state.setPointSent);
        QCOMPARE(t.win().lblRs->text(), QStringLiteral("#OK\r"));

        // The #OK was never a reading; the next poll reads the device's new value.
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("50.000"));
        dev.reading = "#1000\r";
        tick(t);
        QTRY_COMPARE(pane(t).lblRead->text(), QStringLiteral("20.000"));
        // With nothing pending, only the poll goes out.
        QCOMPARE(t.comm.writes.mid(4), QByteArrayList({">At\r"}));
    }

    // On 4-20 mA a set point is sent as 4 + 16 × fraction with four significant figures. So 110 %
    // gives 21.60, 30 % gives 8.800, 40 % gives 10.40 and zero gives 4.000.
    void fourToTwentyEncodings_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("110 %") << 1100 << QByteArray(">Br21.60\r");
        QTest::newRow("30 %") << 300 << QByteArray(">Br8.800\r");
        QTest::newRow("40 %") << 400 << QByteArray(">Br10.40\r");
        QTest::newRow("zero") << 0 << QByteArray(">Br4.000\r");
    }
    void fourToTwentyEncodings() {
        QFETCH(int, position);
        QFETCH(QByteArray, frame);
        TestWindow t;
        startMonitor(t, {device("1", "B", 100, 3, 1)});
        pane(t).hscSetP->setValue(position);
        t.state.DeviceTable(1).SetPointPending = true; // also when the position did not change (zero)
        read(t, "#12000\r");                           // the set point goes out behind the read
        QCOMPARE(t.comm.writes, QByteArrayList({">Bt\r", frame}));
    }

    // Each button toggles its enable flag in the device table together with the frame it governs.
    // Turning alarms off also blanks any alarm text still shown.
    void buttons() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.TotalizerStopTotal = 3;
        startMonitor(t, {d});
        SingleUnitPane& p = pane(t);
        QVERIFY(!p.fraTS->isEnabled());
        p.cmdTcontr->click();
        QCOMPARE(t.state.DeviceTable(1).TotalizerEnabled, 1);
        QVERIFY(p.fraTS->isEnabled());
        // Enabling the totalizer shows the device's stop total of 3 with two decimals.
        QCOMPARE(p.lblTS->text(), QStringLiteral("3.00"));
        p.cmdTcontr->click();
        QCOMPARE(t.state.DeviceTable(1).TotalizerEnabled, 0);
        QVERIFY(!p.fraTS->isEnabled());

        p.cmdAContr->click();
        QCOMPARE(t.state.DeviceTable(1).AlarmEnabled, 1);
        QVERIFY(p.fraDSA->isEnabled());
        p.lblAH->setText(QStringLiteral("55"));
        p.cmdAContr->click();
        QCOMPARE(t.state.DeviceTable(1).AlarmEnabled, 0);
        QVERIFY(p.lblAH->text().isEmpty());
        QVERIFY(!p.fraDSA->isEnabled());
    }

    // With the auto log open and the recorder started, a data line is written only after Timer5
    // marks a record due and the next poll tick runs. The file then holds the two header lines and
    // one data line with the reading and the total after one Timer6 tick.
    void recordLineGoesToTheAutoLog() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.TotalizerEnabled = 1;
        t.writeSetup({d});
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("rec.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), path);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        t.win().routeToolbarButton(QStringLiteral("RStart"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.app->autoLog->Timer5->isActive());
        read(t, "#3000\r"); // not due: no line
        t.app->single->onTimer6();
        t.app->autoLog->onTimer5();
        tick(t);
        // Writing the line clears the due flag.
        QVERIFY(!t.state.recordDue);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY2(bytes.endsWith(",60.000\t,0.25\r\n"), bytes.constData());
        t.prompts.verifyAllUsed();
    }

    // The device falls silent with the recorder on: the pane shows the gap, and nothing is recorded or
    // totalled from the last reading while no reply comes; the next reading received is recorded.
    void silentSpellRecordsAndTotalsNothing() {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.TotalizerEnabled = 1;
        t.writeSetup({d});
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("rec.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), path);
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        t.win().routeToolbarButton(QStringLiteral("RStart"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        SingleUnitMonitor& m = *t.app->single;
        m.setSamplingInterval(3600000); // only the test's ticks poll
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Reading the header leaves the file at its end, so each later readAll returns only the
        // bytes added since.
        const qint64 header = f.readAll().size();

        read(t, "#3000\r"); // 60.000
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.25"));
        // Silent: the poll ends without a reply.
        tick(t);
        // The conversation's timeout is fired by hand to end the poll unanswered. The pane then
        // shows --- and the reading no longer counts as current.
        t.app->dispatch->conversation().onTimeout();
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("---"));
        QVERIFY(!m.readingCurrent());
        t.app->autoLog->onTimer5(); // a row falls due inside the silence
        // Four totalizer ticks without a current reading add nothing, so the total stays at 0.25.
        for (int i = 0; i < 4; ++i)
            m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.25"));
        QTRY_VERIFY(!t.app->dispatch->conversation().engaged());
        tick(t); // still silent when the row is due
        QVERIFY(t.state.recordDue);
        // The due row is held back rather than written from the old reading.
        QCOMPARE(f.readAll().size(), qint64(0));
        t.app->dispatch->conversation().onTimeout();
        QTRY_VERIFY(!t.app->dispatch->conversation().engaged());

        // Back: its reading is recorded as soon as it is received.
        read(t, "#2000\r"); // 40.000
        // The first tick after the fresh reading writes the held row with 40.000 and the unchanged
        // total of 0.25.
        tick(t);
        QVERIFY(!t.state.recordDue);
        const QByteArray rows = f.readAll();
        QCOMPARE(rows.count("\r\n"), 1);
        QVERIFY2(rows.contains("40.000\t,0.25"), rows.constData());
        // The header was written when the log was opened, before any reading.
        QVERIFY(header > 0);
        m.stopNow();
    }

    // Switching to the second entry fills the pane from it: place 2 rather than its number 20, its
    // name, SCCM, and the slider at its stored fraction. That set point is marked pending: 0.3 of
    // a range of 10 shows 3000.000 SCCM and goes out behind the next poll as 4 + 16 × 0.3 = 8.800
    // on its 4-20 mA scale.
    void switchingDeviceWhileRunning() {
        TestWindow t;
        startMonitor(t, {device("10", "A", 100, 3, 0, "Alpha"), device("20", "B", 10, 5, 1, "Beta")});
        t.state.DeviceTable(2).SetPointFraction = 0.3;
        t.win().cboCurUnit->setCurrentIndex(1);
        SingleUnitPane& p = pane(t);
        QCOMPARE(p.lblDNumber->text(), QStringLiteral("2"));
        QCOMPARE(p.lblDName->text(), QStringLiteral("Beta"));
        QCOMPARE(p.lblEU->text(), QStringLiteral("SCCM"));
        QCOMPARE(p.hscSetP->value(), 300);
        QCOMPARE(p.lblSetP->text(), QStringLiteral("3000.000"));
        QVERIFY(t.state.DeviceTable(2).SetPointPending);
        read(t, "#12000\r");
        QCOMPARE(t.comm.writes, QByteArrayList({">Bt\r", ">Br8.800\r"}));
    }

    // Closing the window ends the run at once. The active flag, both timers and the port are all
    // down when closeWindow returns, with no wait before the port closes.
    void endOfProgramStopsWithoutWaiting() {
        TestWindow t;
        startMonitor(t, {device("1", "A", 100, 3, 0)});
        QVERIFY(t.app->closeWindow());
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!t.app->single->Timer4->isActive());
        QVERIFY(!t.app->single->Timer6->isActive());
        QVERIFY(!t.comm.PortOpen());
    }
};

QTEST_MAIN(TestSingleMonitor)
#include "test_single_monitor.moc"
