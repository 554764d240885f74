// Replies that come at the wrong moment for the single-unit monitor: a reply of the device shown before a
// switch of the current device, and replies that never end with CR.
#include "ReceiveDispatch.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
DeviceRecord device(const QString& address) {
    DeviceRecord r =
        DeviceRecord::newDevice(address == u"A" ? QStringLiteral("1") : QStringLiteral("2"), address);
    r.FlowRange = 100;
    r.EuIndex = 3;
    return r;
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
} // namespace

class TestSingleReplies : public QObject {
    Q_OBJECT
private slots:
    // A poll of A is on the line when the operator switches to B; A's reply (a reading or the #OK of A's set
    // point) then arrives. It is not B's reading: nothing is shown, totalled or alarmed from it, and it does
    // not acknowledge B's set point. B's own reply is read as usual afterwards.
    void replyOfThePreviousDeviceIsDropped_data() {
        QTest::addColumn<QByteArray>("late");
        QTest::newRow("reading") << QByteArray("#4500\r");
        QTest::newRow("set point acknowledgement") << QByteArray("#OK\r");
    }
    void replyOfThePreviousDeviceIsDropped() {
        QFETCH(QByteArray, late);
        TestWindow t;
        DeviceRecord b = device(QStringLiteral("B"));
        b.AlarmEnabled = 1;
        b.AlarmHighDeviation = 5;
        b.AlarmAction = 1; // SHUT DOWN
        b.TotalizerEnabled = 1;
        b.SetPointFraction = 0.5;
        t.writeSetup({device(QStringLiteral("A")), b});
        t.start();
        t.state.DeviceTable(2).SetPointFraction = 0.5;
        t.win().runCommand(QStringLiteral("mnuAutoS"));
        SingleUnitMonitor& m = *t.app->single;
        SingleUnitPaneView& v = *t.app->singleView;
        m.setSamplingInterval(3600000);  // only the test's ticks poll
        v.pane().hscSetP->setValue(300); // A's set point goes out behind the first poll
        m.onTimer4();
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r"}));

        t.win().cboCurUnit->setCurrentIndex(1); // to B, with A's two replies still due
        t.comm.feed(late == "#OK\r" ? QByteArray("#4500\r") : QByteArray("#OK\r"));
        settle();
        QCOMPARE(t.comm.writes, QByteArrayList({">At\r", ">Ar1.50\r"}));
        t.comm.feed(late);
        settle();
        t.comm.clearWrites();
        m.onTimer4();
        m.onTimer6();
        QCOMPARE(v.pane().lblRead->text(), QString());
        QCOMPARE(t.prompts.beeps(), 0);
        QCOMPARE(v.pane().lblAH->text(), QString());
        QCOMPARE(t.state.DeviceTable(2).TotalizerReading, 0.0);
        QVERIFY(t.state.DeviceTable(2).SetPointPending); // B's set point is not acknowledged by A's #OK
        QCOMPARE(v.pane().hscSetP->value(), 500);        // and never shut down by A's reading
        QCOMPARE(t.comm.writes, QByteArrayList({">Bt\r"}));

        // B answers its own poll and set point: its #OK acknowledges B's set point, and its reading is shown.
        t.comm.feed("#2500\r");
        settle();
        QCOMPARE(t.comm.writes, QByteArrayList({">Bt\r", ">Br2.50\r"}));
        t.comm.feed("#OK\r");
        settle();
        QVERIFY(!t.state.DeviceTable(2).SetPointPending);
        QCOMPARE(v.pane().lblRead->text(), QStringLiteral("50.000"));
        QCOMPARE(t.prompts.beeps(), 0);
        m.stopNow();
    }
};

QTEST_MAIN(TestSingleReplies)
#include "test_single_replies.moc"
