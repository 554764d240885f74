// The manual device commands: the frames on the line, lblTr, the reply flag, the input boxes and the port
// opened first.
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "TestWindow.h"

#include <QTest>

namespace {
// Writes a setup holding one device at the given address and starts the window. The check makes
// sure that device became current, since the command frames take their address from it.
void startWithDevice(TestWindow& t, const QString& address) {
    t.writeSetup({DeviceRecord::newDevice(QStringLiteral("1"), address)});
    t.start();
    QCOMPARE(t.state.currentAddress, address);
}
} // namespace

class TestManualCommands : public QObject {
    Q_OBJECT
private slots:
    // Each row holds the menu item, the device address, the input box title expected (empty for
    // none), the text typed, the one frame expected on the line, and whether the conversation then
    // waits for a reply.
    void frames_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("inputTitle"); // empty: no input box
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("awaiting");
        // Check and transmit need no input and send ">", the address, a letter and CR. Receive
        // puts the typed text after "r".
        QTest::newRow("check line") << "mnuCommandsCheck"
                                    << "A"
                                    << ""
                                    << "" << QByteArray(">As\r") << true;
        QTest::newRow("transmit") << "mnuCommandsTrans"
                                  << "A"
                                  << ""
                                  << "" << QByteArray(">At\r") << true;
        QTest::newRow("receive") << "mnuCommandsReceive"
                                 << "B"
                                 << "Recieve Set Point"
                                 << "50.5" << QByteArray(">Br50.5\r") << true;
        // The typed value goes out exactly as typed: the leading space, the comma and the letter
        // are neither checked nor trimmed.
        QTest::newRow("receive sent as typed") << "mnuCommandsReceive"
                                               << "B"
                                               << "Recieve Set Point"
                                               << " 1,5x" << QByteArray(">Br 1,5x\r") << true;
        // Global sends to address 0 instead of the current device B, and expects no reply, so busy
        // stays false.
        QTest::newRow("global") << "mnuCommandsGlobal"
                                << "B"
                                << "Recieve Global Set Point"
                                << "20" << QByteArray(">0g20\r") << false;
    }
    // With the port closed each command opens it first, then sends its frame.
    void frames() {
        QFETCH(QString, item);
        QFETCH(QString, address);
        QFETCH(QString, inputTitle);
        QFETCH(QString, answer);
        QFETCH(QByteArray, sent);
        QFETCH(bool, awaiting);
        TestWindow t;
        startWithDevice(t, address);
        // A box is expected only when the row names a title. verifyAllUsed then fails if an
        // expected box was never shown.
        if (!inputTitle.isEmpty())
            t.prompts.expectInput(inputTitle, answer);
        t.win().runCommand(item);
        t.prompts.verifyAllUsed();
        if (!inputTitle.isEmpty()) {
            // Both set-point boxes ask with the same text and offer no default value.
            QCOMPARE(t.prompts.asked().first().text, QStringLiteral("Enter New Value of Set Point"));
            QCOMPARE(t.prompts.asked().first().defaultText, QString());
        }
        QCOMPARE(t.comm.writes, QByteArrayList{sent});
        // lblTr shows the frame without its closing CR: ">Br50.5\r" shows as ">Br50.5".
        QCOMPARE(t.win().lblTr->text(), QString::fromLatin1(sent.chopped(1)));
        QCOMPARE(t.app->dispatch->conversation().busy(), awaiting);
        // The port started closed. The command opened it exactly once, checked the Open menu item
        // and switched the front indicator to connected.
        QCOMPARE(t.comm.openCount, 1);
        QVERIFY(t.win().mnuOpen->isChecked());
        QCOMPARE(t.win().frontIndicator(), t.win().imgConnected);
    }

    // Global expects no reply: it asks the conversation nothing and leaves a request that waits alone.
    void globalAsksForNoReply() {
        TestWindow t;
        startWithDevice(t, QStringLiteral("A"));
        // Opens the port directly and sends a check frame, so the conversation is waiting on that
        // request before Global runs.
        QVERIFY(t.comm.setPortOpen(true).isEmpty());
        t.app->dispatch->sendCommand(QStringLiteral(">As"));
        t.prompts.expectInput(QStringLiteral("Recieve Global Set Point"), QStringLiteral("7"));
        t.win().runCommand(QStringLiteral("mnuCommandsGlobal"));
        // Both frames go out back to back: Global does not wait for the pending reply.
        QCOMPARE(t.comm.written(), QByteArray(">As\r>0g7\r"));
        t.comm.feed("#OK\r");
        // A single reply ends the wait, which shows that Global left no second request to wait
        // for.
        QVERIFY(!t.app->dispatch->conversation().busy());
    }

    // A cancelled or empty answer sends nothing and leaves lblTr; the port opened first stays open.
    void inputCancelled_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("receive cancelled") << "mnuCommandsReceive"
                                           << "Recieve Set Point" << true;
        QTest::newRow("receive empty") << "mnuCommandsReceive"
                                       << "Recieve Set Point" << false;
        QTest::newRow("global cancelled") << "mnuCommandsGlobal"
                                          << "Recieve Global Set Point" << true;
        QTest::newRow("global empty") << "mnuCommandsGlobal"
                                      << "Recieve Global Set Point" << false;
    }
    void inputCancelled() {
        QFETCH(QString, item);
        QFETCH(QString, title);
        QFETCH(bool, cancel);
        TestWindow t;
        startWithDevice(t, QStringLiteral("A"));
        // A known text in lblTr lets the test see that it is left untouched.
        t.win().lblTr->setText(QStringLiteral(">At"));
        if (cancel)
            t.prompts.expectInputCancel(title);
        else
            t.prompts.expectInput(title, QString());
        t.win().runCommand(item);
        t.prompts.verifyAllUsed();
        QVERIFY(t.comm.writes.isEmpty());
        QCOMPARE(t.win().lblTr->text(), QStringLiteral(">At"));
        QVERIFY(!t.app->dispatch->conversation().busy());
        QVERIFY(t.comm.PortOpen());
    }

    // The port cannot be opened: its failure is shown once, nothing is asked or sent.
    void portFails_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("check") << "mnuCommandsCheck";
        QTest::newRow("transmit") << "mnuCommandsTrans";
        QTest::newRow("receive") << "mnuCommandsReceive";
        QTest::newRow("global") << "mnuCommandsGlobal";
    }
    void portFails() {
        QFETCH(QString, item);
        TestWindow t;
        startWithDevice(t, QStringLiteral("A"));
        // The next open fails with this text. The box shows it with only an OK button, and no
        // input box is expected, so the command stops before asking.
        t.comm.failNextOpen = QStringLiteral("Port already in use");
        t.prompts.expectMessage(QStringLiteral("Dravelo"), QStringLiteral("Port already in use"),
                                OperatorPrompts::Ok);
        t.win().runCommand(item);
        t.prompts.verifyAllUsed();
        QVERIFY(t.comm.writes.isEmpty());
        // lblTr stays empty and the Open item unchecked, since the port never opened.
        QVERIFY(t.win().lblTr->text().isEmpty());
        QVERIFY(!t.win().mnuOpen->isChecked());
    }

    // Without a device table the commands for the current device explain and do nothing; Global still works.
    void noDeviceTable() {
        TestWindow t;
        t.start();
        // The device count is set to zero after start, so the commands for the current device find
        // no table. Only the title and the OK button of the expected box are given.
        t.state.unitCount = 0;
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        t.win().runCommand(QStringLiteral("mnuCommandsTrans"));
        t.prompts.verifyAllUsed();
        QVERIFY(t.comm.writes.isEmpty());
        // Transmit did not open the port.
        QCOMPARE(t.comm.openCount, 0);

        t.prompts.expectInput(QStringLiteral("Recieve Global Set Point"), QStringLiteral("1"));
        t.win().runCommand(QStringLiteral("mnuCommandsGlobal"));
        // Global needs no device, so it still opens the port and sends its frame.
        QCOMPARE(t.comm.written(), QByteArray(">0g1\r"));
    }

    // The reply to Check Line is taken by the receive dispatch like any other.
    void replyClearsAwaiting() {
        TestWindow t;
        startWithDevice(t, QStringLiteral("A"));
        // The fake line answers only the check frame, with "#OK\r". Any other frame gets no
        // answer.
        t.comm.responder = [](const QByteArray& f) {
            return f == ">As\r" ? QByteArray("#OK\r") : QByteArray();
        };
        t.win().runCommand(QStringLiteral("mnuCommandsCheck"));
        // Right after the command the reply has not been delivered yet. QTRY_VERIFY runs the event
        // loop until the reply clears the wait.
        QVERIFY(t.app->dispatch->conversation().busy());
        QTRY_VERIFY(!t.app->dispatch->conversation().busy());
        // lblRs shows the reply with its CR kept, unlike lblTr.
        QCOMPARE(t.win().lblRs->text(), QStringLiteral("#OK\r"));
    }
};

QTEST_MAIN(TestManualCommands)
#include "test_manual_commands.moc"
