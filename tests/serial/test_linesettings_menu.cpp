// The Settings submenu of the Terminal menu: the number items, ParityReplace, DTREnable and the line states.
#include "LineSettingsMenu.h"
#include "TestWindow.h"

#include <QTest>

class TestLineSettingsMenu : public QObject {
    Q_OBJECT
private slots:
    // The rows cover how the typed answer is read. Spaces are removed, the leading number is
    // taken, and text with no number reads 0. Halves round to even, so 12.5 gives 12 and 13.5
    // gives 14. Anything outside the 16-bit signed range reports "Overflow", and 32767.5 rounds to
    // 32768, which is out of range. -32768.5 rounds to -32768, which is in range, but the control
    // refuses a negative threshold.
    void numberItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("failure");
        QTest::newRow("12.5 rounds to even 12") << "mnuInputLen"
                                                << "InputLen"
                                                << "12.5" << 12 << "";
        QTest::newRow("13.5 rounds to even 14") << "mnuInputLen"
                                                << "InputLen"
                                                << "13.5" << 14 << "";
        QTest::newRow("leading number") << "mnuInputLen"
                                        << "InputLen"
                                        << "7abc" << 7 << "";
        QTest::newRow("no number reads 0") << "mnuInputLen"
                                           << "InputLen"
                                           << "abc" << 0 << "";
        QTest::newRow("spaces ignored") << "mnuInputLen"
                                        << "InputLen"
                                        << " 1 2 " << 12 << "";
        QTest::newRow("RThreshold 40000 overflows") << "mnuRThreshold"
                                                    << "RThreshold"
                                                    << "40000" << 1 << "Overflow";
        QTest::newRow("32767.5 overflows") << "mnuRThreshold"
                                           << "RThreshold"
                                           << "32767.5" << 1 << "Overflow";
        QTest::newRow("-32768.5 rounds to even -32768, refused")
            << "mnuRThreshold"
            << "RThreshold"
            << "-32768.5" << 1 << "Invalid property value";
        QTest::newRow("-32769 overflows") << "mnuRThreshold"
                                          << "RThreshold"
                                          << "-32769" << 1 << "Overflow";
        QTest::newRow("RThreshold 32767") << "mnuRThreshold"
                                          << "RThreshold"
                                          << "32767" << 32767 << "";
        QTest::newRow("control refuses negative") << "mnuSThreshold"
                                                  << "SThreshold"
                                                  << "-5" << 1 << "Invalid property value";
        QTest::newRow("SThreshold 0") << "mnuSThreshold"
                                      << "SThreshold"
                                      << "0" << 0 << "";
    }
    void numberItems() {
        QFETCH(QString, item);
        QFETCH(QString, title);
        QFETCH(QString, answer);
        QFETCH(int, expected);
        QFETCH(QString, failure);
        TestWindow t;
        t.start();
        // Both thresholds start at 1, so a rejected answer shows up as the value staying at 1.
        QVERIFY(t.comm.setRThreshold(1).isEmpty() && t.comm.setSThreshold(1).isEmpty());
        // The title of the input box identifies the item that asked. A failure must also raise a
        // warning message with only an OK button.
        t.prompts.expectInput(title, answer);
        if (!failure.isEmpty())
            t.prompts.expectMessage(QStringLiteral("Dravelo"), failure, OperatorPrompts::Ok);
        t.win().runCommand(item);
        t.prompts.verifyAllUsed();
        if (!failure.isEmpty())
            QCOMPARE(t.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        // Reads back whichever property the item edits.
        const int value = item == "mnuInputLen"     ? t.comm.InputLen()
                          : item == "mnuRThreshold" ? t.comm.RThreshold()
                                                    : t.comm.SThreshold();
        QCOMPARE(value, expected);
    }

    // The box offers the current value with a leading space; prompts as the operator knows them.
    void offeredDefault_data() {
        // The prompt wording differs per item: the SThreshold prompt ends in "Value" and has no
        // colon.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("offered");
        QTest::newRow("InputLen") << "mnuInputLen"
                                  << "Enter New InputLen:"
                                  << " 0";
        QTest::newRow("RThreshold") << "mnuRThreshold"
                                    << "Enter New RThreshold:"
                                    << " 1";
        QTest::newRow("SThreshold") << "mnuSThreshold"
                                    << "Enter New SThreshold Value"
                                    << " 1";
    }
    void offeredDefault() {
        QFETCH(QString, item);
        QFETCH(QString, prompt);
        QFETCH(QString, offered);
        TestWindow t;
        t.start();
        QVERIFY(t.comm.setInputLen(0).isEmpty() && t.comm.setRThreshold(1).isEmpty() &&
                t.comm.setSThreshold(1).isEmpty());
        // The operator cancels, so each item can be checked for what it offered, without any value
        // being entered.
        t.prompts.expectInputCancel(QString());
        t.win().runCommand(item);
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().first().text, prompt);
        QCOMPARE(t.prompts.asked().first().defaultText, offered);
        // Cancelled: nothing changed.
        QCOMPARE(t.comm.InputLen(), 0);
        QCOMPARE(t.comm.RThreshold(), 1);
        QCOMPARE(t.comm.SThreshold(), 1);
        // A negative value gets its minus sign in the place of the leading space.
        QCOMPARE(LineSettingsMenu::offeredValue(-3), QStringLiteral("-3"));
    }

    // Only the first character of the answer is kept. An empty answer and a cancelled box both
    // leave ParityReplace empty rather than keeping "?".
    void parityReplace_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first character") << false << "XYZ"
                                         << "X";
        QTest::newRow("empty answer") << false << ""
                                      << "";
        QTest::newRow("cancel empties") << true << ""
                                        << "";
    }
    void parityReplace() {
        QFETCH(bool, cancel);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        TestWindow t;
        t.start();
        QVERIFY(t.comm.setParityReplace(QStringLiteral("?")).isEmpty());
        if (cancel)
            t.prompts.expectInputCancel(QStringLiteral("ParityReplace"));
        else
            t.prompts.expectInput(QStringLiteral("ParityReplace"), answer);
        t.win().runCommand(QStringLiteral("mnuParRep"));
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().first().text, QStringLiteral("Enter Replace Character"));
        QCOMPARE(t.prompts.asked().first().defaultText, QStringLiteral("?"));
        QCOMPARE(t.comm.ParityReplace(), expected);
    }

    // Each run flips DTREnable, and the menu's check mark follows the control's value, not the
    // number of clicks.
    void dtrEnableTwice() {
        TestWindow t;
        t.start();
        QAction* item = t.win().mnuDTREnable;
        const bool first = t.comm.DTREnable();
        QVERIFY(!item->isChecked());
        t.win().runCommand(QStringLiteral("mnuDTREnable"));
        QCOMPARE(t.comm.DTREnable(), !first);
        QCOMPARE(item->isChecked(), !first);
        t.win().runCommand(QStringLiteral("mnuDTREnable"));
        QCOMPARE(t.comm.DTREnable(), first);
        QCOMPARE(item->isChecked(), first);
    }

    // With no error, the message reads "<line>Holding = True/False" with no icon. When the read
    // reports an error, the message is that error text with a warning icon, and `state` is not
    // shown.
    void lineStates_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("CTS asserted") << "mnuHCTS" << true << ""
                                      << "CTSHolding = True";
        QTest::newRow("CD dropped") << "mnuHCD" << false << ""
                                    << "CDHolding = False";
        QTest::newRow("DSR asserted") << "mnuHDSR" << true << ""
                                      << "DSRHolding = True";
        QTest::newRow("unreadable") << "mnuHCTS" << false << "Operation valid only when the port is open"
                                    << "Operation valid only when the port is open";
        QTest::newRow("no modem lines") << "mnuHDSR" << false << "Inappropriate ioctl for device"
                                        << "Inappropriate ioctl for device";
    }
    void lineStates() {
        QFETCH(QString, item);
        QFETCH(bool, state);
        QFETCH(QString, error);
        QFETCH(QString, text);
        TestWindow t;
        t.start();
        // All three line reads get the same value, so a row only chooses which item is run.
        t.comm.m_cd = t.comm.m_cts = t.comm.m_dsr = LineStateRead{state, error};
        t.prompts.expectMessage(QStringLiteral("Dravelo"), text, OperatorPrompts::Ok);
        t.win().runCommand(item);
        t.prompts.verifyAllUsed();
        QCOMPARE(t.prompts.asked().last().icon,
                 error.isEmpty() ? OperatorPrompts::Icon::None : OperatorPrompts::Icon::Warning);
        QCOMPARE(t.prompts.asked().last().buttons, int(OperatorPrompts::Ok));
    }
};

// The window and its menu actions need a full application object, which this main creates.
QTEST_MAIN(TestLineSettingsMenu)
#include "test_linesettings_menu.moc"
