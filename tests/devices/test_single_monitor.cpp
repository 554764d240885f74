// The single-unit monitor through the window: start and stop, the poll cycle with the #OK bookkeeping, the
// deviation alarms, the totalizer, the buttons and switching device while it runs. Ticks are driven by hand.
#include "AlarmLog.h"
#include "AutoLog.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace {
DeviceRecord device(const QString& number, const QString& address, double range, int euIndex, int analogInterface,
                    const QString& name = QStringLiteral("MFC"))
{
    DeviceRecord r = DeviceRecord::newDevice(number, address);
    r.Name = name;
    r.FlowRange = range;
    r.EuIndex = euIndex;
    r.AnalogInterface = analogInterface;
    return r;
}

// A device that answers the read frame with `reading` and acknowledges set points once `ackFrom` set point
// frames have arrived (1: the first).
struct ScriptedDevice {
    QByteArray reading = "#2500\r";
    int setPointFrames = 0;
    int ackFrom = 1;
    QByteArray operator()(const QByteArray& frame)
    {
        if (frame.size() >= 3 && frame[2] == 't')
            return reading;
        if (frame.size() >= 3 && frame[2] == 'r')
            return ++setPointFrames >= ackFrom ? QByteArray("#OK\r") : QByteArray();
        return {};
    }
};

void settle() { QCoreApplication::processEvents(); }
} // namespace

class TestSingleMonitor : public QObject {
    Q_OBJECT
private:
    // Starts the program with these devices and the monitor running.
    static void startMonitor(TestWindow& t, const QList<DeviceRecord>& devices)
    {
        t.writeSetup(devices);
        t.start();
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        QVERIFY(t.comm.PortOpen());
    }
    static SingleUnitPane& pane(TestWindow& t) { return t.app->single->pane(); }
    // One poll and the replies it brings.
    static void tick(TestWindow& t)
    {
        t.app->single->onTimer4();
        settle();
    }
    // The device's reply arrives, and the next poll reads it.
    static void read(TestWindow& t, const QByteArray& reply)
    {
        t.comm.feed(reply);
        settle();
        tick(t);
    }
    // Stops the monitor; the wait before closing the port ends when the clock has moved on.
    static void stopMonitor(TestWindow& t)
    {
        QTimer::singleShot(5, [&t] {
            QVERIFY(t.comm.PortOpen()); // the port is still open during the wait
            t.clock.advanceMs(1500);
        });
        t.win().runCommand(QStringLiteral("mnuAutoS"));
    }

private slots:
    void startAndStopSwitchTheWindow()
    {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0, "Main line");
        d.AlarmEnabled = 1;
        d.TotalizerEnabled = 1;
        d.TotalizerStopTotal = 12.5;
        t.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0"));
        startMonitor(t, {d});
        frmTerminal& w = t.win();
        QVERIFY(w.mnuAutoS->isChecked());
        for (QMenu* m : {w.mnuFile, w.mnuPort, w.mnuView, w.mnuMSComm, w.mnuCall})
            QVERIFY2(!m->menuAction()->isEnabled(), qPrintable(m->objectName()));
        for (QAction* a : {w.mnuAutoM, w.mnuCommandsCheck, w.mnuCommandsTrans, w.mnuCommandsReceive, w.mnuCommandsGlobal,
                           w.mnuDProg, w.mnuDCal, w.mnuCommProg, w.mnuDProperties, t.button("OpenLogFile"),
                           t.button("ALogO"), t.button("DialPhoneNumber"), t.button("Properties"),
                           t.button("HangUpPhone"), t.button("TransmitTextFile")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!w.imgConnected->isEnabled());
        QVERIFY(t.app->single->Timer4->isActive());
        QVERIFY(t.app->single->Timer6->isActive());
        QCOMPARE(t.app->single->Timer6->interval(), 250);
        QVERIFY(!t.app->autoLog->Timer5->isActive()); // the recorder is off
        QCOMPARE(t.app->autoLog->Timer5->interval(), 1000);
        QVERIFY(w.fraSD->isVisible());
        QCOMPARE(pane(t).lblDNumber->text(), QStringLiteral("1"));
        QCOMPARE(pane(t).lblDName->text(), QStringLiteral("Main line"));
        QCOMPARE(pane(t).lblEU->text(), QStringLiteral("SLPM"));
        QCOMPARE(pane(t).lblSetP->text(), QStringLiteral("0.000"));
        QVERIFY(pane(t).fraDSA->isEnabled());
        QVERIFY(pane(t).fraTS->isEnabled());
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

    void anOpenAutoLogKeepsItsOpenButtonDisabledAfterTheRun()
    {
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        t.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), t.dir.filePath(QStringLiteral("x.log")));
        t.win().runCommand(QStringLiteral("mnuFileALogO"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.button("ALogC")->isEnabled()); // the file can still be closed while the monitor runs
        stopMonitor(t);
        QVERIFY(!t.button("ALogO")->isEnabled());
        t.prompts.verifyAllUsed();
    }

    void rs485SwitchesStartAM()
    {
        TestWindow t;
        t.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        startMonitor(t, {device("1", "A", 100, 3, 0)});
        QVERIFY(!t.win().mnuAutoM->isEnabled());
        QVERIFY(!t.button("StartAM")->isEnabled());
        stopMonitor(t);
        QVERIFY(t.win().mnuAutoM->isEnabled());
        QVERIFY(t.button("StartAM")->isEnabled());
    }

    void refusedWithoutDeviceTable()
    {
        TestWindow t;
        t.build(); // start-up never ran: no device table
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        t.win().routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(!t.state.autoSingleActive);
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.app->single->Timer4->isActive());
        t.prompts.verifyAllUsed();
    }

    void portThatWillNotOpen()
    {
        TestWindow t;
        t.writeSetup({device("1", "A", 100, 3, 0)});
        t.start();
        t.comm.failNextOpen = QStringLiteral("Port already in use");
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Port already in use"), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        QVERIFY(t.state.autoSingleActive);
        QVERIFY(!t.app->single->Timer4->isActive());
        QVERIFY(!t.app->single->Timer6->isActive());
        QVERIFY(t.win().mnuFile->menuAction()->isEnabled());
        t.win().runCommand(QStringLiteral("mnuAutoS")); // stops, port closed: no wait
        QVERIFY(!t.state.autoSingleActive);
        t.prompts.verifyAllUsed();
    }

    void readingShown_data()
    {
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
    void readingShown()
    {
        QFETCH(int, analogInterface);
        QFETCH(int, euIndex);
        QFETCH(double, range);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        TestWindow t;
        ScriptedDevice dev;
        dev.reading = reply;
        t.comm.responder = std::ref(dev);
        startMonitor(t, {device("1", "A", range, euIndex, analogInterface)});
        tick(t); // sends the read frame; the reply arrives
        QCOMPARE(t.win().lblTr->text(), QStringLiteral(">At"));
        tick(t); // reads it
        QCOMPARE(pane(t).lblRead->text(), shown);
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">At\r"}));
    }

    void staleTextIsNoReading()
    {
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
        t.comm.feed("#1000\r");
        tick(t);
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("20.000"));
    }

    void setPointResentUntilAcknowledged()
    {
        TestWindow t;
        ScriptedDevice dev;
        dev.ackFrom = 2; // the first set point frame goes unanswered
        t.comm.responder = std::ref(dev);
        startMonitor(t, {device("1", "A", 100, 3, 0)});
        pane(t).hscSetP->setValue(500);
        QCOMPARE(pane(t).lblSetP->text(), QStringLiteral("50.000"));
        QVERIFY(t.state.DeviceTable(1).SetPointPending);

        tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Ar2.50\r"}));
        QCOMPARE(t.win().lblTr->text(), QStringLiteral(">Ar2.50"));
        tick(t); // reads #2500 and sends again; now the device acknowledges
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("50.000"));
        QCOMPARE(t.comm.writes.mid(2), QByteArrayList({">At\r", ">Ar2.50\r"}));
        QCOMPARE(t.win().lblRs->text(), QStringLiteral("#OK\r"));

        dev.reading = "#1000\r";
        pane(t).lblRead->setText(QStringLiteral("77.000"));
        tick(t); // sees #OK: no reading, no set point frame
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("77.000"));
        QCOMPARE(t.comm.writes.mid(4), QByteArrayList({">At\r"}));
        QVERIFY(!t.state.DeviceTable(1).SetPointPending);
        QVERIFY(!t.state.setPointSent);
        QCOMPARE(t.state.replySkipCount, 0);
        tick(t);
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("20.000"));
        QCOMPARE(t.comm.writes.mid(5), QByteArrayList({">At\r"}));
    }

    void fourToTwentyEncodings_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("110 %") << 1100 << QByteArray(">Br21.60\r");
        QTest::newRow("30 %") << 300 << QByteArray(">Br8.800\r");
        QTest::newRow("40 %") << 400 << QByteArray(">Br10.40\r");
        QTest::newRow("zero") << 0 << QByteArray(">Br4.000\r");
    }
    void fourToTwentyEncodings()
    {
        QFETCH(int, position);
        QFETCH(QByteArray, frame);
        TestWindow t;
        startMonitor(t, {device("1", "B", 100, 3, 1)});
        pane(t).hscSetP->setValue(position);
        t.state.DeviceTable(1).SetPointPending = true; // also when the position did not change (zero)
        tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">Bt\r", frame}));
    }

    void deviationAlarms_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("deviation");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("high");
        QTest::addColumn<bool>("low");
        QTest::addColumn<QString>("shown");
        QTest::newRow("55.000 fires high") << 500 << 5.0 << QByteArray("#2750\r") << true << false << "55";
        QTest::newRow("54.999 does not") << 500 << 5.0 << QByteArray("#2749.95\r") << false << false << "";
        QTest::newRow("45.000 fires low") << 500 << 5.0 << QByteArray("#2250\r") << false << true << "45";
        QTest::newRow("45.001 does not") << 500 << 5.0 << QByteArray("#2250.05\r") << false << false << "";
        // 50.3 - 50.2 is a hair below 0.1 in binary: what the operator sees decides.
        QTest::newRow("50.300 over 50.200 by 0.1") << 502 << 0.1 << QByteArray("#2515\r") << true << false << "50.3";
        QTest::newRow("50.100 under 50.200 by 0.1") << 502 << 0.1 << QByteArray("#2505\r") << false << true << "50.1";
    }
    void deviationAlarms()
    {
        QFETCH(int, position);
        QFETCH(double, deviation);
        QFETCH(QByteArray, reply);
        QFETCH(bool, high);
        QFETCH(bool, low);
        QFETCH(QString, shown);
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = deviation;
        d.AlarmLowDeviation = deviation;
        startMonitor(t, {d});
        pane(t).hscSetP->setValue(position);
        t.state.DeviceTable(1).SetPointPending = false;
        t.comm.feed(reply);
        tick(t);
        QLabel* fired = high ? pane(t).lblAH : pane(t).lblAL;
        QLabel* other = high ? pane(t).lblAL : pane(t).lblAH;
        QCOMPARE(pane(t).isFlashing(fired), high || low);
        QCOMPARE(fired->text(), shown);
        QVERIFY(!pane(t).isFlashing(other));
        QCOMPARE(t.prompts.beeps(), high || low ? 1 : 0);
        QCOMPARE(t.app->single->Timer7->isActive(), high || low);
        QCOMPARE(t.app->single->Timer7->interval(), 200);
        t.app->single->onTimer7();
        QVERIFY(!pane(t).isFlashing(fired));
        QVERIFY(!t.app->single->Timer7->isActive());
    }

    void persistingAlarmRepeatsAndIsLogged()
    {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 5;
        t.writeSetup({d});
        t.start();
        const QString path = t.dir.filePath(QStringLiteral("alarms.log"));
        t.prompts.expectOpenFile(QStringLiteral("Open Alarm Log File"), path);
        t.win().runCommand(QStringLiteral("mnuOALF"));
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        pane(t).hscSetP->setValue(500);
        t.state.DeviceTable(1).SetPointPending = false;
        t.clock.set(QDateTime(QDate(2026, 1, 15), QTime(14, 3, 22)));
        t.comm.feed("#2750\r");
        tick(t);
        t.clock.advanceMs(1000);
        t.comm.feed("#2750\r");
        tick(t);
        QCOMPARE(t.prompts.beeps(), 2);
        stopMonitor(t); // closes the alarm log
        QVERIFY(!t.app->alarmLog->isOpen());
        QVERIFY(t.win().mnuOALF->isEnabled());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("55.000  14:03:22 \r\n55.000  14:03:23 \r\n"));
        t.prompts.verifyAllUsed();
    }

    void shutDownSendsZeroInTheSameTick()
    {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.AlarmEnabled = 1;
        d.AlarmHighDeviation = 5;
        d.AlarmLowDeviation = 100;
        d.AlarmAction = 1;
        startMonitor(t, {d});
        pane(t).hscSetP->setValue(500);
        t.state.DeviceTable(1).SetPointPending = false;
        t.comm.feed("#3000\r");
        tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Ar0.00\r"}));
        QCOMPARE(pane(t).hscSetP->value(), 0);
        QCOMPARE(pane(t).lblSetP->text(), QStringLiteral("0.000"));
        QCOMPARE(t.state.DeviceTable(1).SetPointFraction, 0.0);
        QVERIFY(t.state.setPointSent);
    }

    void totalizer()
    {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.TotalizerEnabled = 1;
        d.TotalizerStartFlow = 10;
        d.TotalizerStopTotal = 1.0;
        d.TotalizerAction = 1;
        startMonitor(t, {d});
        SingleUnitMonitor& m = *t.app->single;
        pane(t).hscSetP->setValue(600);
        read(t, "#3000\r"); // 60.000
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.25"));
        m.onTimer6();
        m.onTimer6();
        QCOMPARE(t.prompts.beeps(), 0);
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("1.00"));
        QCOMPARE(t.prompts.beeps(), 1);
        QVERIFY(pane(t).totalReached());
        QCOMPARE(pane(t).hscSetP->value(), 0); // "SHUT DOWN"
        QVERIFY(t.state.DeviceTable(1).SetPointPending);
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("1.25"));
        QCOMPARE(t.prompts.beeps(), 1); // once until RESET

        pane(t).cmdTReset->click();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.00"));
        QVERIFY(!pane(t).totalReached());
        QCOMPARE(t.state.DeviceTable(1).TotalizerReading, 0.0);
        for (int i = 0; i < 4; ++i)
            m.onTimer6();
        QCOMPARE(t.prompts.beeps(), 2);

        // Below the start flow nothing is added.
        pane(t).cmdTReset->click();
        read(t, "#499.95\r"); // 9.999
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("9.999"));
        m.onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("0.00"));
    }

    void totalizerPerHourAndStopTotalZero()
    {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 4, 0); // SLPH: the time base is an hour
        d.TotalizerEnabled = 1;
        d.TotalizerStopTotal = 0;
        startMonitor(t, {d});
        read(t, "#3000\r"); // 60 % of 100 SLPM is 3600 SLPH
        QCOMPARE(pane(t).lblRead->text(), QStringLiteral("3600.000"));
        for (int i = 0; i < 8; ++i)
            t.app->single->onTimer6();
        QCOMPARE(pane(t).lblTO->text(), QStringLiteral("2.00"));
        QCOMPARE(t.prompts.beeps(), 0);
    }

    void buttons()
    {
        TestWindow t;
        DeviceRecord d = device("1", "A", 100, 3, 0);
        d.TotalizerStopTotal = 3;
        startMonitor(t, {d});
        SingleUnitPane& p = pane(t);
        QVERIFY(!p.fraTS->isEnabled());
        p.cmdTcontr->click();
        QCOMPARE(t.state.DeviceTable(1).TotalizerEnabled, 1);
        QVERIFY(p.fraTS->isEnabled());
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

    void recordLineGoesToTheAutoLog()
    {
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
        t.comm.feed("#3000\r");
        tick(t); // not due: no line
        t.app->single->onTimer6();
        t.app->autoLog->onTimer5();
        tick(t);
        QVERIFY(!t.state.recordDue);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY2(bytes.endsWith(",60.000\t,0.25\r\n"), bytes.constData());
        t.prompts.verifyAllUsed();
    }

    void switchingDeviceWhileRunning()
    {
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
        tick(t);
        QCOMPARE(t.comm.writes, QByteArrayList({">Bt\r", ">Br8.800\r"}));
    }

    void endOfProgramStopsWithoutWaiting()
    {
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
