// Start-up and shutdown of the whole window: stored settings, the device table, the current device.
#include "TestWindow.h"

#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void emptyStore()
    {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        QCOMPARE(t.state.rs232Selected, true);
        QCOMPARE(t.panel("Interface"), QStringLiteral("Interface: RS232"));
        QVERIFY(!w.mnuAutoM->isEnabled());
        QVERIFY(!t.button("StartAM")->isEnabled());
        QCOMPARE(w.Timer4->interval(), 100);
        QCOMPARE(w.Timer5->interval(), 6000);
        QCOMPARE(t.state.currentUnit, 1);
        QCOMPARE(t.state.unitCount, 1); // no setup.dat: one new device
        QCOMPARE(t.state.currentAddress, QStringLiteral("A"));
        QCOMPARE(t.panel("Comport"), QStringLiteral("COM Port: Com"));
        QCOMPARE(t.panel("Device"), QStringLiteral("Device: 1"));
        QCOMPARE(t.panel("AI"), QStringLiteral(" 0-5 VDC "));
        QCOMPARE(t.panel("Range"), QStringLiteral("100 SLPM"));
        QCOMPARE(t.panel("CRC"), QStringLiteral("CRC:OFF"));
        QCOMPARE(w.lblCurUnit->text(), QStringLiteral("1"));
        QVERIFY(!w.mnuStop->isEnabled());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QVERIFY(!QFile::exists(t.state.setupPath)); // nothing written on a first run
        t.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
