// Dialling and hanging up: the bytes on the line, the DTR pulse, the port and the window states.
#include "Modem.h"
#include "PortConnection.h"
#include "TestWindow.h"

#include <QTest>
#include <QTimer>

class TestModemDial : public QObject {
    Q_OBJECT
private slots:
    void dialOpensPortAndSends() {
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        t.prompts.expectInput(QStringLiteral("Dial Number"), QStringLiteral("42"));
        w.routeToolbarButton(QStringLiteral("DialPhoneNumber"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().first().text, QStringLiteral("Enter Phone Number:"));
        // The number typed is sent after ATDT and followed by CR LF.
        QCOMPARE(t.comm.writes, QByteArrayList{QByteArray("ATDT42\r\n")});
        QVERIFY(t.comm.PortOpen());
        QVERIFY(w.mnuHangUp->isEnabled());
        QVERIFY(t.button(QStringLiteral("HangUpPhone"))->isEnabled());
        // Timer1 runs while connected. The test later drives it by hand through onTimer1.
        QVERIFY(t.app->port->Timer1->isActive());

        // Dialling again while connected sends again and counts from the new dialling.
        t.clock.advanceMs(5000);
        t.prompts.expectInput(QStringLiteral("Dial Number"), QStringLiteral("0,123 45"));
        w.runCommand(QStringLiteral("mnuDial"));
        QCOMPARE(t.comm.writes.last(), QByteArray("ATDT0,123 45\r\n"));
        // The port already open is not opened again.
        QCOMPARE(t.comm.openCount, 1);
        // connectStartTime is reset to the fake clock's time of the new dial. After 1000 ms the
        // panel therefore reads one second, not six.
        QCOMPARE(t.state.connectStartTime, t.clock.now());
        t.clock.advanceMs(1000);
        t.app->port->onTimer1();
        // ConnectTime is shown as hours, minutes and seconds followed by a space.
        QCOMPARE(t.panel(QStringLiteral("ConnectTime")), QStringLiteral("00:00:01 "));
    }

    void dialCancelled_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("empty") << false;
    }
    void dialCancelled() {
        QFETCH(bool, cancel);
        TestWindow t;
        t.start();
        if (cancel)
            t.prompts.expectInputCancel(QStringLiteral("Dial Number"));
        else
            t.prompts.expectInput(QStringLiteral("Dial Number"), QString());
        t.win().runCommand(QStringLiteral("mnuDial"));
        t.prompts.verifyAllUsed();
        // Whether cancelled or empty, nothing is opened or sent, and hang-up stays disabled.
        QCOMPARE(t.comm.openCount, 0);
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.win().mnuHangUp->isEnabled());
    }

    void dialPortFails() {
        TestWindow t;
        t.start();
        // The open fails only after the number is given. One box shows the platform's text,
        // nothing is written, and hang-up stays disabled.
        t.comm.failNextOpen = QStringLiteral("No such file or directory");
        t.prompts.expectInput(QStringLiteral("Dial Number"), QStringLiteral("42"));
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("No such file or directory"),
                                OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuDial"));
        t.prompts.verifyAllUsed();
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.win().mnuHangUp->isEnabled());
    }

    // ATH without a line end; DTR held low for a moment while the window keeps running, then as it was.
    void hangUp_data() {
        QTest::addColumn<bool>("dtrBefore");
        QTest::newRow("DTR on") << true;
        QTest::newRow("DTR off") << false;
    }
    void hangUp() {
        QFETCH(bool, dtrBefore);
        TestWindow t;
        t.start();
        frmTerminal& w = t.win();
        auto* modem = w.findChild<Modem*>();
        QVERIFY(modem);
        // Shortens the DTR pulse to 60 ms so that the 20 ms single shot falls inside it.
        modem->dtrPulseMs = 60;
        t.prompts.expectInput(QStringLiteral("Dial Number"), QStringLiteral("42"));
        w.runCommand(QStringLiteral("mnuDial"));
        // Sets DTR to the row's state after dialling, so the test can check that hang-up restores
        // whatever DTR was before.
        QVERIFY(t.comm.setDTREnable(dtrBefore).isEmpty());
        // A status text set beforehand lets the test see that hang-up resets it to "Status: ".
        w.sbrStatus->setText(QStringLiteral("Status"), QStringLiteral("Status: Change in CD Detected"));
        // Clears the dial frame so that only what hang-up writes is compared.
        t.comm.clearWrites();

        bool sampled = false;
        bool dtrDuringPulse = true;
        // This fires only if hang-up lets the event loop run during its pulse, and it records DTR
        // at that moment.
        QTimer::singleShot(20, &t.win(), [&] {
            sampled = true;
            dtrDuringPulse = t.comm.DTREnable();
        });
        w.routeToolbarButton(QStringLiteral("HangUpPhone"));
        QVERIFY(sampled); // the event loop ran during the pulse
        QVERIFY(!dtrDuringPulse);
        QCOMPARE(t.comm.DTREnable(), dtrBefore);
        // ATH goes out with no CR or LF, unlike the dial frame.
        QCOMPARE(t.comm.writes, QByteArrayList{QByteArray("ATH")});
        QVERIFY(!t.comm.PortOpen());
        QVERIFY(!w.mnuHangUp->isEnabled());
        QVERIFY(!t.button(QStringLiteral("HangUpPhone"))->isEnabled());
        QVERIFY(w.mnuDial->isEnabled());
        QVERIFY(!w.mnuSendText->isEnabled());
        QVERIFY(!t.button(QStringLiteral("TransmitTextFile"))->isEnabled());
        QVERIFY(!w.mnuOpen->isChecked());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QCOMPARE(t.panel(QStringLiteral("Status")), QStringLiteral("Status: "));
        QCOMPARE(t.panel(QStringLiteral("Settings")), QStringLiteral("Settings: "));
        // The connect time panel is emptied and Timer1 stopped.
        QCOMPARE(t.panel(QStringLiteral("ConnectTime")), QString());
        QVERIFY(!t.app->port->Timer1->isActive());
        t.prompts.verifyAllUsed();
    }

    // With the port already closed the write fails: one box with that failure, then the closed-port state.
    void hangUpPortClosed() {
        TestWindow t;
        t.start();
        // A zero pulse keeps hang-up from waiting.
        t.win().findChild<Modem*>()->dtrPulseMs = 0;
        // The write to the never-opened port fails. A warning box with a non-empty text is
        // expected, then the same closed-port menu state as after a normal hang-up.
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuHangUp"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        QVERIFY(!t.prompts.asked().last().text.isEmpty());
        QVERIFY(t.comm.writes.isEmpty());
        QVERIFY(!t.win().mnuHangUp->isEnabled());
        QVERIFY(t.win().mnuDial->isEnabled());
    }
};

QTEST_MAIN(TestModemDial)
#include "test_modem_dial.moc"
