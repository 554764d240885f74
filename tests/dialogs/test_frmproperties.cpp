// The port properties dialog: what it shows on opening, the choices that act at once, OK and its
// failures, Cancel, and the device each port number maps to.
#include "AutoLog.h"
#include "DialogFixture.h"
#include "SingleUnitMonitor.h"
#include "frmProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

namespace {
// Every key of a store with its value.
QVariantMap everyKey(QSettings& store) {
    // Keys inside a group come back from allKeys() as "group/key", so two maps compare equal only
    // if every key, group and value matches.
    QVariantMap out;
    for (const QString& key : store.allKeys())
        out.insert(key, store.value(key));
    return out;
}

// Every key of the store's file, read by a QSettings of its own.
QVariantMap everyKeyOnDisk(const QString& path) {
    // This is a second QSettings object opened on the same path in INI format, separate from the
    // fixture's store, so the tests can compare what the file holds with the store they write
    // through.
    QSettings disk(path, QSettings::IniFormat);
    return everyKey(disk);
}
} // namespace

// Each slot builds its own DialogFixture and opens the dialog through f.app->portDialog(). It then
// sets widgets or calls cmdOK_Click and cmdCancel_Click, and checks the port fake (f.comm), the
// shared state (f.state), the main window (f.win) and the settings store (f.settings).
class TestFrmProperties : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a line settings string as "speed,parity letter,data bits,stop bits" and the
    // text each combo must show. For example, "9600,o,7,1" must show "Odd", and "2400,m,8,2" must
    // show "Mark".
    void opensWithPresentLineSettings_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("stop");
        QTest::newRow("1.5 stop bits") << "115200,n,8,1.5"
                                       << "115200"
                                       << "None"
                                       << "8"
                                       << "1.5";
        QTest::newRow("odd") << "9600,o,7,1"
                             << "9600"
                             << "Odd"
                             << "7"
                             << "1";
        QTest::newRow("mark") << "2400,m,8,2"
                              << "2400"
                              << "Mark"
                              << "8"
                              << "2";
        QTest::newRow("even") << "110,e,5,1"
                              << "110"
                              << "Even"
                              << "5"
                              << "1";
        QTest::newRow("space, short speed, 1.5") << "300,s,6,1.5"
                                                 << "300"
                                                 << "Space"
                                                 << "6"
                                                 << "1.5";
    }
    // The port number, handshaking and echo are also set before opening, so one run checks that
    // every part is read back. Port 5 must show as "Com5", handshaking 2 must check optFlow[2],
    // and echoOn true must check optEcho[1].
    void opensWithPresentLineSettings() {
        QFETCH(QString, settings);
        DialogFixture f;
        // These setters return an empty string when they accept a value, so a non-empty result
        // fails the test before the dialog opens.
        QVERIFY(f.comm.setSettings(settings).isEmpty());
        QVERIFY(f.comm.setCommPort(5).isEmpty());
        QVERIFY(f.comm.setHandshaking(2).isEmpty());
        f.state.echoOn = true;
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        QFETCH(QString, speed);
        QFETCH(QString, parity);
        QFETCH(QString, data);
        QFETCH(QString, stop);
        QCOMPARE(d.cboSpeed->currentText(), speed);
        QCOMPARE(d.cboParity->currentText(), parity);
        QCOMPARE(d.cboDataBits->currentText(), data);
        QCOMPARE(d.cboStopBits->currentText(), stop);
        QCOMPARE(d.cboPort->currentText(), QStringLiteral("Com5"));
        QVERIFY(d.optFlow[2]->isChecked());
        QCOMPARE(d.flowControlChoice, 2);
        QVERIFY(d.optEcho[1]->isChecked());
        QCOMPARE(d.echoChoice, true);
        // The dialog must open on tab index 1, not on the first tab.
        QCOMPARE(d.currentTab, 1);
        f.prompts.verifyAllUsed();
    }

    // The exact order matters because other tests select entries by index. For example, cboPort
    // index 2 must mean Com3, and cboTSs index 4 must mean "400".
    void listsInOrder() {
        DialogFixture f;
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        QCOMPARE(DialogFixture::texts(d.cboInterface), QStringList({"RS232", "RS485"}));
        // There are 16 entries, and entry i reads "Com" followed by i + 1, so index 0 is Com1 and
        // index 15 is Com16.
        QCOMPARE(d.cboPort->count(), 16);
        QCOMPARE(d.cboPort->itemText(0), QStringLiteral("Com1"));
        QCOMPARE(d.cboPort->itemText(15), QStringLiteral("Com16"));
        QCOMPARE(DialogFixture::texts(d.cboSpeed),
                 QStringList({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "28800",
                              "38400", "56000", "57600", "115200", "128000", "256000"}));
        QCOMPARE(DialogFixture::texts(d.cboDataBits), QStringList({"4", "5", "6", "7", "8"}));
        QCOMPARE(DialogFixture::texts(d.cboParity), QStringList({"Even", "Odd", "None", "Mark", "Space"}));
        QCOMPARE(DialogFixture::texts(d.cboStopBits), QStringList({"1", "1.5", "2"}));
        // The two TS/TM lists for sampling share one set of entries, and the two for recording
        // share another. The numbers are milliseconds: choosing "400" sets Timer4 to 400 and
        // "1000" sets Timer5 to 1000.
        const QStringList sampling = {"50",  "100", "200", "300",  "400",  "500", "600",
                                      "700", "800", "900", "1000", "1500", "2000"};
        const QStringList recording = {"1000", "2000",  "3000",  "5000",  "6000",  "7000", "8000",
                                       "9000", "10000", "20000", "30000", "40000", "60000"};
        QCOMPARE(DialogFixture::texts(d.cboTSs), sampling);
        QCOMPARE(DialogFixture::texts(d.cboTMs), sampling);
        QCOMPARE(DialogFixture::texts(d.cboTSr), recording);
        QCOMPARE(DialogFixture::texts(d.cboTMr), recording);
        // Indexed controls are looked up by object names with the index in brackets, such as
        // "optEcho(0)". Only the first and last flow buttons, optFlow(0) and optFlow(3), are
        // checked.
        for (const char* name :
             {"tabSettings", "fraSettings(0)", "fraSettings(1)", "cboInterface", "cboPort", "cboSpeed",
              "cboDataBits", "cboParity", "cboStopBits", "optEcho(0)", "optEcho(1)", "optFlow(0)",
              "optFlow(3)", "cboTSs", "cboTSr", "cboTMs", "cboTMr", "cmdOK", "cmdCancel"})
            QVERIFY2(d.findChild<QWidget*>(QLatin1String(name)), name);
    }

    // A speed that is not in the list selects nothing; OK keeps the port's own speed.
    void speedOutsideTheListIsKept() {
        // 250000 is not among the 16 listed speeds, so the speed combo opens with index -1. OK
        // must then keep the port's own speed and not drop it.
        DialogFixture f;
        QVERIFY(f.comm.setSettings(QStringLiteral("250000,n,8,1")).isEmpty());
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        QCOMPARE(d.cboSpeed->currentIndex(), -1);
        // Index 0 of the parity list is "Even", which OK writes as the letter "e", so the expected
        // result is "250000,e,8,1".
        d.cboParity->setCurrentIndex(0);
        d.cmdOK_Click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.comm.Settings(), QStringLiteral("250000,e,8,1"));
        QCOMPARE(f.settings->read("Settings"), QStringLiteral("250000,e,8,1"));
    }

    // Every control is changed away from its default before OK. Then each value is checked in
    // three places: the port fake, the shared state and window, and the stored keys.
    void okAppliesAndSavesEverything() {
        DialogFixture f;
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        d.cboSpeed->setCurrentText(QStringLiteral("19200"));
        d.cboParity->setCurrentText(QStringLiteral("Even"));
        d.cboDataBits->setCurrentText(QStringLiteral("7"));
        d.cboStopBits->setCurrentText(QStringLiteral("2"));
        // Index 2 is Com3, so CommPort must become 3, and the status bar must read "COM Port:
        // Com3".
        d.cboPort->setCurrentIndex(2);
        d.optFlow[3]->click();
        d.optEcho[1]->click();
        d.cboTSs->setCurrentIndex(0);
        d.cboTSr->setCurrentIndex(12);
        d.cboTMs->setCurrentIndex(3);
        d.cboTMr->setCurrentIndex(7);
        // Index 1 is RS485, so rs232Selected becomes false and the stored Interface value is
        // "False".
        d.cboInterface->setCurrentIndex(1);
        QVERIFY(d.chkReconnect->isChecked()); // on unless the operator turned it off
        d.chkReconnect->setChecked(false);
        d.cmdOK_Click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // A dialog opened after OK reads Reconnect back from what was just stored.
        QVERIFY(!f.app->portDialog()->chkReconnect->isChecked()); // shown as stored

        QCOMPARE(f.comm.Settings(), QStringLiteral("19200,e,7,2"));
        QCOMPARE(f.comm.CommPort(), 3);
        QCOMPARE(f.comm.Handshaking(), 3);
        QCOMPARE(f.state.echoOn, true);
        QCOMPARE(f.state.rs232Selected, false);
        QCOMPARE(f.win->sbrStatus1->text("Interface"), QStringLiteral("Interface: RS485"));
        QCOMPARE(f.win->sbrStatus1->text("Comport"), QStringLiteral("COM Port: Com3"));
        // The four time keys store the index chosen in each combo, not the milliseconds. For
        // example, Time_sr "12" is the entry "60000". Interface stores whether RS-232 was chosen,
        // so RS485 is stored as "False".
        const QList<std::pair<const char*, const char*>> stored = {{"Settings", "19200,e,7,2"},
                                                                   {"CommPort", "3"},
                                                                   {"Handshaking", "3"},
                                                                   {"Echo", "True"},
                                                                   {"Interface", "False"},
                                                                   {"Time_ss", "0"},
                                                                   {"Time_sr", "12"},
                                                                   {"Time_ms", "3"},
                                                                   {"Time_mr", "7"},
                                                                   {"Reconnect", "False"}};
        for (const auto& [key, value] : stored)
            QCOMPARE(f.settings->read(QLatin1String(key)), QString::fromLatin1(value));
        f.prompts.verifyAllUsed();
    }

    // Timing and line type act at once; Cancel stores nothing but leaves them in effect.
    void cancelKeepsWhatActedAtOnce() {
        DialogFixture f;
        // The timers start at intervals different from the ones chosen below, so a change proves
        // that the combo acted at once.
        f.app->single->Timer4->setInterval(100);
        f.app->autoLog->Timer5->setInterval(6000);
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        d.cboTSs->setCurrentIndex(4);
        d.cboTSr->setCurrentIndex(0);
        d.cboTMs->setCurrentIndex(6);
        d.cboTMr->setCurrentIndex(12);
        // Timer4 follows cboTSs (index 4 is "400"), and Timer5 follows cboTSr (index 0 is "1000").
        // The cboTMs choice of 600 and the cboTMr choice of 60000 do not show in these two timers.
        QCOMPARE(f.app->single->Timer4->interval(), 400);
        QCOMPARE(f.app->autoLog->Timer5->interval(), 1000);
        // Choosing RS485 enables the multi-unit menu, its button and the View menu at once. The
        // four-pane view stays checked with paneCount at 4.
        d.cboInterface->setCurrentIndex(1);
        QCOMPARE(f.state.rs232Selected, false);
        QVERIFY(f.win->mnuAutoM->isEnabled());
        QVERIFY(f.win->button("StartAM")->isEnabled());
        QVERIFY(f.win->mnuView->menuAction()->isEnabled());
        QVERIFY(f.win->mnuVM4->isEnabled() && f.win->mnuVM8->isEnabled());
        QVERIFY(f.win->mnuVM4->isChecked());
        QCOMPARE(f.state.paneCount, 4);
        // Echo is clicked before Cancel to show that echo, unlike timing and line type, takes
        // effect only through OK.
        d.optEcho[1]->click();
        d.cmdCancel_Click();

        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Cancel keeps the chosen indices in the shared state, but none of them reaches the store.
        QCOMPARE(f.state.timeSsIndex, 4);
        QCOMPARE(f.state.timeSrIndex, 0);
        QCOMPARE(f.state.timeMsIndex, 6);
        QCOMPARE(f.state.timeMrIndex, 12);
        QCOMPARE(f.app->single->Timer4->interval(), 400);
        QCOMPARE(f.state.echoOn, false); // echo waits for OK
        for (const char* key : {"Time_ss", "Time_sr", "Time_ms", "Time_mr", "Interface", "Echo", "Settings"})
            QVERIFY2(f.settings->read(QLatin1String(key)).isNull(), key);

        // Back to RS-232: the multi-unit commands go again.
        const auto againDialog = f.app->portDialog();
        // The second dialog opens from the in-memory state, which is index 4 and RS485. Nothing
        // was stored, so these values cannot come from the store.
        frmProperties& again = *againDialog;
        QCOMPARE(again.cboTSs->currentIndex(), 4);
        QCOMPARE(again.cboInterface->currentIndex(), 1);
        // Switching back to RS232 disables the multi-unit items at once, without OK.
        again.cboInterface->setCurrentIndex(0);
        QVERIFY(!f.win->mnuAutoM->isEnabled());
        QVERIFY(!f.win->button("StartAM")->isEnabled());
        QVERIFY(!f.win->mnuView->menuAction()->isEnabled());
    }

    void portChangeWhileOpenReopens() {
        DialogFixture f;
        // togglePort opens the port, so the dialog finds it open and OK must close it and open it
        // again on the new number.
        QVERIFY(f.port->togglePort());
        QCOMPARE(f.comm.openCount, 1);
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        // Index 3 is Com4. OK must show one close and a second open, with the menus still showing
        // the port as open.
        d.cboPort->setCurrentIndex(3);
        d.cmdOK_Click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.comm.closeCount, 1);
        QCOMPARE(f.comm.openCount, 2);
        QVERIFY(f.comm.PortOpen());
        QCOMPARE(f.comm.CommPort(), 4);
        QVERIFY(f.win->mnuOpen->isChecked());
        QVERIFY(f.win->mnuSendText->isEnabled());
        QCOMPARE(f.settings->read("CommPort"), QStringLiteral("4"));
        f.prompts.verifyAllUsed();
    }

    void portChangeWhileClosedDoesNotOpen() {
        DialogFixture f;
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        // Index 1 is Com2. The number changes, but a closed port stays closed and is neither
        // opened nor closed.
        d.cboPort->setCurrentIndex(1);
        d.cmdOK_Click();
        QCOMPARE(f.comm.CommPort(), 2);
        QVERIFY(!f.comm.PortOpen());
        QCOMPARE(f.comm.openCount + f.comm.closeCount, 0);
    }

    // OK runs in steps: echo first, then the port number, which reopens the open port, then the
    // line settings. When the reopen fails at step 2, OK stops there, puts the old number back and
    // leaves the port and its menus closed.
    void reopenFailureKeepsDialogOpenAndPortClosed() {
        DialogFixture f;
        QVERIFY(f.port->togglePort());
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        d.cboPort->setCurrentIndex(5);
        d.cboSpeed->setCurrentText(QStringLiteral("57600"));
        d.optEcho[1]->click();
        // failNextOpen makes the next open fail with this text. The expected message box has the
        // title "Dravelo", shows that same text and is answered with Ok.
        f.comm.failNextOpen = QStringLiteral("/dev/ttyS5: No such file or directory");
        f.prompts.expectMessage(QStringLiteral("Dravelo"),
                                QStringLiteral("/dev/ttyS5: No such file or directory"), OperatorPrompts::Ok);
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QVERIFY(d.result() != QDialog::Accepted);
        QVERIFY(f.prompts.asked().last().icon == OperatorPrompts::Icon::Warning);
        QVERIFY(!f.comm.PortOpen());
        QCOMPARE(f.comm.CommPort(), 1); // the previous number is back
        QVERIFY(!f.win->mnuOpen->isChecked());
        QVERIFY(!f.win->mnuSendText->isEnabled());
        QVERIFY(!f.win->button("TransmitTextFile")->isEnabled());
        QCOMPARE(f.win->frontIndicator(), f.win->imgNotConnected);
        QCOMPARE(f.state.echoOn, true);                            // step 1 had run
        QCOMPARE(f.comm.Settings(), QStringLiteral("9600,n,8,1")); // later steps had not
        // CommPort stays unstored because a failed OK stores nothing.
        QVERIFY(f.settings->read("CommPort").isNull());
    }

    void refusedSettingsTextKeepsDialogOpen() {
        DialogFixture f;
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        // "4" is in the data-bits list but is refused when applied to the port. This makes step 3
        // fail after step 2 has already changed the number to Com2.
        d.cboDataBits->setCurrentText(QStringLiteral("4")); // the port takes 5 to 8
        d.cboPort->setCurrentIndex(1);
        d.optFlow[1]->click();
        // The expected text is left empty here and checked afterwards by its content ("data
        // bits").
        f.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QVERIFY(d.result() != QDialog::Accepted);
        QVERIFY(f.prompts.asked().last().text.contains(QStringLiteral("data bits")));
        QCOMPARE(f.comm.Settings(), QStringLiteral("9600,n,8,1"));
        QCOMPARE(f.comm.Handshaking(), 0); // step 4 did not run
        QCOMPARE(f.comm.CommPort(), 2);    // step 2 stays done
        // The dialog's keys live under the "Properties" group, so an empty childKeys() there shows
        // that nothing was stored.
        f.settings->store().beginGroup(QStringLiteral("Properties"));
        QVERIFY(f.settings->store().childKeys().isEmpty());
        f.settings->store().endGroup();

        // Corrected, OK goes through.
        d.cboDataBits->setCurrentText(QStringLiteral("7"));
        d.cmdOK_Click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // After the fix the same dialog accepts. It stores the corrected settings and the flow
        // choice from optFlow[1], which the refused OK never reached.
        QCOMPARE(f.settings->read("Settings"), QStringLiteral("9600,n,7,1"));
        QCOMPARE(f.settings->read("Handshaking"), QStringLiteral("1"));
    }

    // An OK that fails stores nothing, port devices included; Cancel then leaves the store as it was.
    void failedOkStoresNothing_data() {
        // Each row makes OK fail at a different step: the settings text, the flow control value,
        // or reopening the open port.
        QTest::addColumn<QString>("failure");
        QTest::newRow("settings text refused") << "settings";
        QTest::newRow("flow control refused") << "handshaking";
        QTest::newRow("reopening the port refused") << "reopen";
    }
    void failedOkStoresNothing() {
        QFETCH(QString, failure);
        // The DRAVELO_COMn variables are cleared so that only stored keys and typed text decide
        // each port's device.
        for (const char* name : {"DRAVELO_COM1", "DRAVELO_COM2", "DRAVELO_COM3"})
            qunsetenv(name);
        DialogFixture f;
        const QString file = f.dir.filePath(QStringLiteral("settings.ini"));
        f.settings->write("Settings", "9600,n,8,1");
        f.settings->write("Time_ss", "2");
        // Com1 and Com3 get device keys and Com2 gets none. With Settings and Time_ss that makes
        // the four keys checked below.
        f.settings->setPortPath(1, "/dev/ttyUSB0");
        f.settings->setPortPath(3, "/dev/ttyACM0"); // Com2 has no key
        f.settings->sync();
        const QVariantMap before = everyKey(f.settings->store());
        // The file must already match the store before OK, so later comparisons against the file
        // are meaningful.
        QCOMPARE(everyKeyOnDisk(file), before);
        QCOMPARE(before.size(), 4);

        // Only the reopen case needs the port open; otherwise OK would never try to open it.
        if (failure == u"reopen")
            QVERIFY(f.port->togglePort());
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        const QStringList paths = {"/dev/ttyUSB9", "/dev/ttyUSB5", "sim"};
        // A device is typed for Com1 to Com3. Com1 is then selected again, so OK acts on Com1 with
        // "/dev/ttyUSB9", the device named in the failure text.
        for (int i = 0; i < 3; ++i) {
            d.cboPort->setCurrentIndex(i);
            d.cboPortPath->setCurrentText(paths[i]);
        }
        d.cboPort->setCurrentIndex(0);
        d.cboSpeed->setCurrentText(QStringLiteral("19200"));
        d.cboTSs->setCurrentIndex(5);
        d.optEcho[1]->click();
        if (failure == u"settings")
            d.cboDataBits->setCurrentText(QStringLiteral("4")); // the port takes 5 to 8
        else if (failure == u"handshaking")
            d.flowControlChoice = 9;
        else
            f.comm.failNextOpen = QStringLiteral("/dev/ttyUSB9: No such file or directory");

        f.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QVERIFY(d.result() != QDialog::Accepted);
        QCOMPARE(f.prompts.asked().last().icon, OperatorPrompts::Icon::Warning);
        QVERIFY(!f.prompts.asked().last().text.isEmpty());
        // Even after the earlier steps ran, the store must still hold exactly the four original
        // keys. This includes the typed devices.
        QCOMPARE(everyKey(f.settings->store()), before);

        d.cmdCancel_Click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(everyKey(f.settings->store()), before);
        f.settings->sync();
        // Syncing after Cancel must leave the file with the same four keys as well.
        QCOMPARE(everyKeyOnDisk(file), before);
    }

    void typedInterfaceCountsAsRs485_data() {
        // Only the exact text of the first entry counts as RS-232. Any other text, including
        // "rs232" in lower case and empty text, counts as RS485.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("rs232");
        QTest::newRow("other text") << "RS422" << false;
        QTest::newRow("lower case") << "rs232" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("the first entry's text") << "RS232" << true;
    }
    void typedInterfaceCountsAsRs485() {
        QFETCH(QString, typed);
        QFETCH(bool, rs232);
        DialogFixture f;
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        QCOMPARE(d.cboInterface->currentIndex(), 0);
        // The interface combo is editable. Its line edit is cleared before typing so that
        // currentText is exactly the typed text.
        d.cboInterface->lineEdit()->clear();
        QTest::keyClicks(d.cboInterface->lineEdit(), typed);
        d.cmdOK_Click();
        QCOMPARE(f.state.rs232Selected, rs232);
        QCOMPARE(f.settings->read("Interface"), AppSettings::fromBool(rs232));
        QCOMPARE(f.win->sbrStatus1->text("Interface"),
                 rs232 ? QStringLiteral("Interface: RS232") : QStringLiteral("Interface: RS485"));
        // The multi-unit menu is enabled exactly when RS485 is in effect.
        QCOMPARE(f.win->mnuAutoM->isEnabled(), !rs232);
    }

    void portPathShownAndSaved() {
        DialogFixture f;
        // These variables are set after the fixture is built but before the dialog opens, which is
        // when the dialog reads them.
        qunsetenv("DRAVELO_COM1");
        qunsetenv("DRAVELO_COM2");
        qputenv("DRAVELO_COM3", "/dev/pts/9");
        f.settings->setPortPath(2, QStringLiteral("/dev/ttyUSB7"));
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        // Com1 has no stored key and no variable, so it shows "/dev/ttyS0", and "sim" is offered
        // in the list.
        QCOMPARE(d.cboPortPath->currentText(), QStringLiteral("/dev/ttyS0"));
        QVERIFY(DialogFixture::texts(d.cboPortPath).contains(QStringLiteral("sim")));
        d.cboPort->setCurrentIndex(1);
        QCOMPARE(d.cboPortPath->currentText(), QStringLiteral("/dev/ttyUSB7"));
        // A device that comes from the store shows no origin. A device that comes from a variable
        // names that variable in lblPortOrigin.
        QVERIFY(d.lblPortOrigin->text().isEmpty());
        d.cboPortPath->setCurrentText(QStringLiteral("sim"));
        d.cboPort->setCurrentIndex(2);
        QCOMPARE(d.cboPortPath->currentText(), QStringLiteral("/dev/pts/9"));
        QVERIFY(d.lblPortOrigin->text().contains(QStringLiteral("DRAVELO_COM3")));
        d.cboPort->setCurrentIndex(1);
        QCOMPARE(d.cboPortPath->currentText(), QStringLiteral("sim")); // what was typed is kept per port
        QCOMPARE(DialogFixture::texts(d.cboPort).at(1), QStringLiteral("Com2"));
        // OK stores only the devices that were edited. Com2 gets "sim", while Com1 and Com3 were
        // only shown and stay without keys. OK acts on Com2, the port selected last.
        d.cmdOK_Click();
        // The variable is cleared so that it does not carry over to later tests in this process.
        qunsetenv("DRAVELO_COM3");
        QCOMPARE(f.settings->portPath(2), QStringLiteral("sim"));
        QVERIFY(f.settings->portPath(1).isEmpty()); // shown, not changed: not stored
        QVERIFY(f.settings->portPath(3).isEmpty());
        QCOMPARE(f.comm.CommPort(), 2);
    }

    // A new device for the open port's number takes effect by reopening the port.
    void portPathChangeOfOpenPortReopens() {
        // Only the device of the open port's number changes. OK must still close and reopen the
        // port to use that device.
        qunsetenv("DRAVELO_COM1");
        DialogFixture f;
        QVERIFY(f.port->togglePort());
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        d.cboPortPath->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
        d.cmdOK_Click();
        QCOMPARE(f.settings->portPath(1), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(f.comm.closeCount, 1);
        QCOMPARE(f.comm.openCount, 2);
        QVERIFY(f.comm.PortOpen());
    }

    // The open port is Com1 with a stored device. A failed reopen on a new device must leave the
    // stored device in place and keep the dialog from accepting.
    void portPathRestoredWhenReopenFails() {
        qunsetenv("DRAVELO_COM1");
        DialogFixture f;
        f.settings->setPortPath(1, QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(f.port->togglePort());
        const auto dDialog = f.app->portDialog();
        frmProperties& d = *dDialog;
        d.cboPortPath->setCurrentText(QStringLiteral("/dev/ttyUSB9"));
        f.comm.failNextOpen = QStringLiteral("/dev/ttyUSB9: No such file or directory");
        f.prompts.expectMessage(QStringLiteral("Dravelo"), f.comm.failNextOpen, OperatorPrompts::Ok);
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(f.settings->portPath(1), QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(d.result() != QDialog::Accepted);
    }
};

// QTEST_MAIN supplies main and runs each private slot in turn. The moc include is needed because
// this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFrmProperties)
#include "test_frmproperties.moc"
