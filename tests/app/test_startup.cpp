// Start-up and shutdown of the whole window: stored settings, the device table, the current device.
#include "AutoLog.h"
#include "SingleUnitMonitor.h"
#include "TestWindow.h"

#include "LocalWait.h"
#include "PortConnection.h"

#include <QFile>
#include <QTest>
#include <QTimer>

namespace {
QList<DeviceRecord> threeDevices() {
    DeviceRecord a = DeviceRecord::newDevice("10", "A");
    DeviceRecord b = DeviceRecord::newDevice("20", "B");
    b.AnalogInterface = 1;
    b.CrcEnabled = 1;
    b.EuIndex = 4; // SLPH
    DeviceRecord c = DeviceRecord::newDevice("30", "C");
    return {a, b, c};
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // With no stored settings and no setup.dat, start-up falls back to RS232, one new device
    // addressed A, line settings 9600,n,8,1 and a closed port. The RS232 choice is why the
    // auto-multi and pane-count menus stay disabled here, while storedValues enables them.
    void emptyStore() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        QCOMPARE(t.state.rs232Selected, true);
        QCOMPARE(t.panel("Interface"), QStringLiteral("Interface: RS232"));
        QVERIFY(!w.mnuAutoM->isEnabled());
        QVERIFY(!t.button("StartAM")->isEnabled());
        QVERIFY(!w.mnuVM4->isEnabled());
        // These are the intervals used when Time_ss and Time_sr are absent. Stored values pick
        // other rows, as storedValues shows with 50 ms and 60000 ms.
        QCOMPARE(t.app->single->Timer4->interval(), 100);
        QCOMPARE(t.app->autoLog->Timer5->interval(), 6000);
        QCOMPARE(t.state.currentUnit, 1);
        QCOMPARE(t.state.unitCount, 1); // no setup.dat: one new device
        QCOMPARE(t.state.currentAddress, QStringLiteral("A"));
        QCOMPARE(t.state.echoOn, false);
        // CommPort is unset, so the panel shows "Com" with no number after it.
        QCOMPARE(t.panel("Comport"), QStringLiteral("COM Port: Com"));
        QCOMPARE(t.panel("Device"), QStringLiteral("Device: 1"));
        QCOMPARE(t.panel("AI"), QStringLiteral(" 0-5 VDC "));
        QCOMPARE(t.panel("Range"), QStringLiteral("100 SLPM"));
        QCOMPARE(t.panel("CRC"), QStringLiteral("CRC:OFF"));
        QCOMPARE(w.lblCurUnit->text(), QStringLiteral("1"));
        QVERIFY(!w.mnuStop->isEnabled());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        // The line settings are read back through the fake comm object, which is also how
        // storedValues checks the stored text.
        QCOMPARE(t.comm.Settings(), QStringLiteral("9600,n,8,1"));
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(t.comm.writes.isEmpty());           // nothing is sent at start-up
        QVERIFY(!QFile::exists(t.state.setupPath)); // nothing written on a first run
        t.prompts.verifyAllUsed();
    }

    // Each stored key is checked against its visible effect. Interface False gives RS485 with four
    // panes and the multi-unit view menus enabled, and Cur_unit 2 selects row B of the three-row
    // table.
    void storedValues() {
        TestWindow t;
        t.writeSetup(threeDevices());
        t.settings->write("Settings", "19200,E,7,2");
        t.settings->write("CommPort", "3");
        t.settings->write("Handshaking", "2");
        t.settings->write("Echo", "True");
        t.settings->write("Interface", "False");
        t.settings->write("Time_ss", "0abc");
        t.settings->write("Time_sr", "99");
        t.settings->write("Cur_unit", "2");
        t.start();
        frmTerminal& w = t.win();
        // The stored parity letter "E" comes back lowercased, so "19200,E,7,2" reads as
        // "19200,e,7,2".
        QCOMPARE(t.comm.Settings(), QStringLiteral("19200,e,7,2"));
        QCOMPARE(t.comm.CommPort(), 3);
        QCOMPARE(t.comm.Handshaking(), 2);
        QCOMPARE(t.state.echoOn, true);
        QCOMPARE(t.panel("Interface"), QStringLiteral("Interface: RS485"));
        QVERIFY(w.mnuVM4->isEnabled() && w.mnuVM8->isEnabled());
        QVERIFY(w.mnuVM4->isChecked());
        QCOMPARE(t.state.paneCount, 4);
        // The stored text "0abc" is not refused. It yields 50 ms, not the 100 ms that emptyStore
        // gets with no key at all.
        QCOMPARE(t.app->single->Timer4->interval(), 50);     // digits followed by other characters
        QCOMPARE(t.app->autoLog->Timer5->interval(), 60000); // beyond the table: its last row
        QCOMPARE(t.state.currentUnit, 2);
        QCOMPARE(t.state.currentAddress, QStringLiteral("B"));
        // The combo holds one entry per table row, each carrying its 1-based unit number as item
        // data, so index 2 holds 3.
        QCOMPARE(w.cboCurUnit->count(), 3);
        QCOMPARE(w.cboCurUnit->itemData(2).toInt(), 3);
        QCOMPARE(t.panel("Comport"), QStringLiteral("COM Port: Com3"));
        QCOMPARE(t.panel("Device"), QStringLiteral("Device: 20"));
        QCOMPARE(t.panel("AI"), QStringLiteral(" 4-20 mA "));
        QCOMPARE(t.panel("Range"), QStringLiteral("6000 SLPH"));
        QCOMPARE(t.panel("CRC"), QStringLiteral("CRC: ON"));
        // The label reads 3 here although the current unit is 2.
        QCOMPARE(w.lblCurUnit->text(), QStringLiteral("3"));
        t.prompts.verifyAllUsed();
    }

    // A settings file edited by hand, with the line settings unquoted: the port opens at the stored speed.
    void handWrittenSettingsOpenThePort_data() {
        // Both rows must come out as the same "115200,n,8,1", so blanks after the commas are
        // dropped when the value is read.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("commas") << QByteArray("Settings=115200,n,8,1");
        QTest::newRow("blanks after the commas") << QByteArray("Settings=115200, n, 8, 1");
    }
    void handWrittenSettingsOpenThePort() {
        QFETCH(QByteArray, line);
        TestWindow t;
        {
            // The ini file is written around the store, under the [Properties] group. The inner
            // scope closes the QFile so its bytes are on disk before sync reads them.
            QFile f(t.dir.filePath(QStringLiteral("settings.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Properties]\n" + line + "\nCommPort=2\n");
        }
        t.settings->sync(); // the store reads the file as it now is
        // This confirms that the store sees the hand-written file before start() reads from it.
        QCOMPARE(t.settings->read("CommPort"), QStringLiteral("2"));
        t.start();
        t.prompts.verifyAllUsed();
        QCOMPARE(t.comm.Settings(), QStringLiteral("115200,n,8,1"));
        // togglePort returns true when the port opened. The baud check below shows the parsed
        // speed reached the line itself, not only the settings text.
        QVERIFY(t.app->port->togglePort());
        QVERIFY(t.comm.PortOpen());
        QCOMPARE(t.comm.lineSettings().baud, 115200);
        QCOMPARE(t.comm.CommPort(), 2);
        QCOMPARE(t.panel("Settings"), QStringLiteral("Settings: 115200,n,8,1"));
    }

    // Any Cur_unit outside 1..3, or one that is not a number, falls back to unit 1. For example,
    // "7" with three rows gives 1.
    void currentUnitChoices_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("unit");
        QTest::newRow("zero selects the first") << "0" << 1;
        QTest::newRow("three of three") << "3" << 3;
        QTest::newRow("beyond the table selects the first") << "7" << 1;
        QTest::newRow("negative") << "-2" << 1;
        QTest::newRow("not a number") << "x" << 1;
    }
    void currentUnitChoices() {
        QFETCH(QString, stored);
        QFETCH(int, unit);
        TestWindow t;
        t.writeSetup(threeDevices());
        t.settings->write("Cur_unit", stored);
        t.start();
        QCOMPARE(t.state.currentUnit, unit);
        // The combo index is unit - 1 and the address comes from the same row, so all three views
        // of the selection must agree.
        QCOMPARE(t.win().cboCurUnit->currentIndex(), unit - 1);
        QCOMPARE(t.state.currentAddress, threeDevices()[unit - 1].Address);
    }

    // A Settings value the line refuses, or Handshaking 7, makes start-up show one warning and
    // stop before the device table is loaded.
    void refusedSettingsEndsStartupEarly_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("settings") << "Settings"
                                  << "fast,x,9";
        QTest::newRow("handshaking") << "Handshaking"
                                     << "7";
    }
    void refusedSettingsEndsStartupEarly() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TestWindow t;
        t.writeSetup(threeDevices());
        t.settings->write(key, value);
        t.prompts.expectMessage("Dravelo", QString(), OperatorPrompts::Ok);
        t.start();
        QCOMPARE(t.prompts.asked().size(), 1);
        QCOMPARE(t.prompts.asked()[0].icon, OperatorPrompts::Icon::Warning);
        // For Settings, the warning must quote the first four characters of the refused value
        // ("fast"). The Handshaking row is exempt from this text check.
        QVERIFY(t.prompts.asked()[0].text.contains(value.left(4)) || key == "Handshaking");
        // Start-up ended before the table was loaded. That leaves no units, an empty combo, a
        // blank Device panel and Timer4 at 500 ms instead of the 100 ms default.
        QCOMPARE(t.state.unitCount, 0);
        QCOMPARE(t.win().cboCurUnit->count(), 0);
        QCOMPARE(t.app->single->Timer4->interval(), 500); // design interval
        QCOMPARE(t.panel("Device"), QStringLiteral("Device:"));
        QVERIFY(t.state.startupEndedEarly);
        // A command that addresses the current device refuses with a message instead of failing.
        t.prompts.expectMessage("System Monitor", QString(), OperatorPrompts::Ok);
        // With no device, requireDevice returns false after one message. That box's expectation
        // must be queued before the call.
        QVERIFY(!requireDevice(*t.ctx));
        t.prompts.verifyAllUsed();
    }

    // setup.dat holds one full row and one cut-short row. Start-up keeps the valid row and holds
    // the problem back until showStartupProblems reports it.
    void damagedSetupShownOnce() {
        TestWindow t;
        QFile f(t.state.setupPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\"1\",\"A\",\"N\",100,3,0,0,0,10,100,0,0,0,1,1,0\r\n\"2\",\"B\",\"N\",100\r\n");
        f.close();
        t.start();
        QCOMPARE(t.state.unitCount, 1);
        // The expectation is queued only after start(), so start() itself must not show the
        // problem. One message is expected for both showStartupProblems calls.
        t.prompts.expectMessage("Dravelo", QString(), OperatorPrompts::Ok);
        t.app->showStartupProblems();
        QVERIFY(t.prompts.asked().last().text.contains("Line 2"));
        t.app->showStartupProblems(); // once only
        t.prompts.verifyAllUsed();
        // The damaged file was not rewritten.
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file still ends with the cut-short row, so loading it did not write the table back.
        QVERIFY(f.readAll().endsWith("100\r\n"));
    }

    // The same scenario runs twice, closing by the window frame and then by File Exit. Both paths
    // must store the current unit.
    void shutdownByFrameAndExitStoresCurrentUnit() {
        for (bool byExit : {false, true}) {
            TestWindow t;
            t.writeSetup(threeDevices());
            t.start();
            // Choosing combo index 2 sets the current unit to 3 at once, before any shutdown.
            t.win().cboCurUnit->setCurrentIndex(2);
            QCOMPARE(t.state.currentUnit, 3);
            if (byExit)
                t.win().runCommand("mnuFileExit");
            else
                t.win().close();
            QVERIFY(!t.win().isVisible());
            // sync re-reads the settings file so the value written at shutdown is visible here.
            t.settings->sync();
            QCOMPARE(t.settings->read("Cur_unit"), QStringLiteral("3"));
        }
    }

    void exitWithOpenPortClosesItWithoutDrainBox() {
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        // With nothing pending in the output buffer, the drain wait ends at once, so no box
        // appears.
        t.comm.setOutBufferCount(0);
        t.win().runCommand("mnuFileExit");
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!t.win().isVisible());
        t.prompts.verifyAllUsed();
    }

    void closingWithUndrainedOutputAsks() {
        TestWindow t;
        t.start();
        QVERIFY(t.app->port->togglePort());
        t.comm.setOutBufferCount(10);
        // The 10 s deadline runs on the clock: move it on while the drain waits.
        QTimer::singleShot(30, [&] { t.clock.advanceMs(10500); });
        // Answering Abort to the drain box cancels the close: the window stays and the port stays
        // open.
        t.prompts.expectMessage("Dravelo", "Data cannot be sent", OperatorPrompts::Abort);
        t.win().close();
        QVERIFY(t.win().isVisible()); // Abort: everything goes on
        QVERIFY(t.comm.PortOpen());
        // The drain box uses the Question icon with Abort, Retry and Ignore buttons.
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Question);
        QCOMPARE(t.prompts.asked().last().buttons,
                 int(OperatorPrompts::Abort | OperatorPrompts::Retry | OperatorPrompts::Ignore));

        // Retry waits again; then the output drains and the window closes.
        QTimer::singleShot(30, [&] { t.clock.advanceMs(10500); });
        // The then-callback runs once Retry is answered. It empties the buffer 30 ms later, so the
        // second wait ends with output drained and the close goes through.
        t.prompts.expectMessage("Dravelo", "Data cannot be sent", OperatorPrompts::Retry).then([&] {
            QTimer::singleShot(30, [&] { t.comm.setOutBufferCount(0); });
        });
        t.win().close();
        QVERIFY(!t.win().isVisible());
        QVERIFY(!t.comm.PortOpen());
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
