// The device properties dialog: fields writing into the edited record, Add, Remove with the renumbering of
// both lists, OK writing setup.dat, Cancel undoing nothing.
#include "DPropFixture.h"

using namespace dproptest;

class TestFrmDProp : public QObject {
    Q_OBJECT
private slots:
    // The main window's current unit is 2 here, so the dialog opens with unit 2 as editedUnit. The
    // number list's index and every field are filled from record 2. fieldsReady is 1 and
    // currentTab is 1 straight after construction, before any widget is touched.
    void opensOnTheCurrentDevice() {
        DialogFixture f;
        QList<DeviceRecord> records = threeDevices();
        // Label4 is expected to read "VDC", the text at position 0 of cboEUnit. This record starts
        // on that first position rather than on the fixture's unit.
        records[1].EuIndex = 0; // the first entry of the unit list: its label must still show
        records[1].AnalogInterface = 1;
        records[1].TotalizerReading = 37.25;
        records[1].FlowRange = 2.5;
        f.loadDevices(records, 2);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        QCOMPARE(d.editedUnit, 2);
        QCOMPARE(d.fieldsReady, 1);
        QCOMPARE(d.currentTab, 1);
        QCOMPARE(d.cboNumU->currentIndex(), 1);
        QCOMPARE(DialogFixture::texts(d.cboNumU), QStringList({"10", "20", "30"}));
        // Item data holds the 1-based unit number, which is the list position plus one. This is
        // the same scheme loadDevices uses for the main window's cboCurUnit.
        QCOMPARE(DialogFixture::data(d.cboNumU), QList<int>({1, 2, 3}));
        QCOMPARE(d.lblDevNum->text(), QStringLiteral("20"));
        QCOMPARE(d.lblTotalU->text(), QStringLiteral("3"));
        QCOMPARE(d.txtName->text(), QStringLiteral("Valve"));
        QCOMPARE(d.txtAddress->text(), QStringLiteral("B"));
        QVERIFY(d.optAInt[1]->isChecked());
        QCOMPARE(d.cboEUnit->currentIndex(), 0);
        QCOMPARE(d.Label4->text(), QStringLiteral("VDC"));
        QCOMPARE(d.txtMFR->text(), QStringLiteral("2.5"));
        QCOMPARE(d.lblTotal->text(), QStringLiteral("37.25"));
        QCOMPARE(DialogFixture::texts(d.cboEUnit), QStringList({"VDC", "mA", "%FS", "SLPM", "SLPH", "SCCM",
                                                                "SCCH", "SCFH", "SCFM", "gal/H", "gal/M"}));
        QCOMPARE(DialogFixture::texts(d.cboTAction), QStringList({"BEEP SOUND", "SHUT DOWN"}));
        QCOMPARE(DialogFixture::texts(d.cboAAction), QStringList({"BEEP SOUND", "SHUT DOWN"}));
        // sameStoredFields compares the table entry with the record loaded into it. The check
        // fails if filling the widgets while opening wrote anything back into the table.
        QVERIFY(f.state.DeviceTable(2).sameStoredFields(records[1])); // opening changes nothing
        f.prompts.verifyAllUsed();
    }

    // Each widget change writes straight into f.state.DeviceTable at editedUnit, with no OK
    // needed. Choosing position 2 in cboNumU makes unit 3 the edited one, and its name "Tank"
    // appears in the box.
    void fieldsWriteIntoTheEditedRecord() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        d.cboNumU->setCurrentIndex(2);
        QCOMPARE(d.editedUnit, 3);
        QCOMPARE(d.txtName->text(), QStringLiteral("Tank"));
        retype(d.txtName, QStringLiteral("Tank 2"));
        d.optAInt[1]->click();
        d.optCRC[1]->click();
        d.optEnable[1]->click();
        d.optAEnable[1]->click();
        d.cboEUnit->setCurrentIndex(5);
        // The numeric boxes take the number the text gives. "-3.5" becomes -3.5, "1e3" becomes
        // 1000.0 and ".5" becomes 0.5. Text with no number, such as "abc", stores 0.0, as the
        // comparisons below expect.
        retype(d.txtTStart, QStringLiteral("-3.5"));
        retype(d.txtTStop, QStringLiteral("1e3"));
        retype(d.txtAHigh, QStringLiteral(".5"));
        retype(d.txtALow, QStringLiteral("abc"));
        d.cboTAction->setCurrentIndex(1);
        d.cboAAction->setCurrentIndex(1);
        const DeviceRecord& r = f.state.DeviceTable(3);
        QCOMPARE(r.Name, QStringLiteral("Tank 2"));
        QCOMPARE(r.AnalogInterface, 1);
        QCOMPARE(r.CrcEnabled, 1);
        QCOMPARE(r.TotalizerEnabled, 1);
        QCOMPARE(r.AlarmEnabled, 1);
        QCOMPARE(r.EuIndex, 5);
        QCOMPARE(r.TotalizerStartFlow, -3.5);
        QCOMPARE(r.TotalizerStopTotal, 1000.0);
        QCOMPARE(r.AlarmHighDeviation, 0.5);
        QCOMPARE(r.AlarmLowDeviation, 0.0);
        QCOMPARE(r.TotalizerAction, 1);
        QCOMPARE(r.AlarmAction, 1);
        // The pair of option buttons writes both values. Clicking the first one puts
        // AnalogInterface back to 0 after it was set to 1.
        d.optAInt[0]->click();
        QCOMPARE(r.AnalogInterface, 0);
        // Units 1 and 2 still match the fixture, so edits reach only the unit chosen in cboNumU.
        QVERIFY(f.state.DeviceTable(1).sameStoredFields(threeDevices()[0]));
        QVERIFY(f.state.DeviceTable(2).sameStoredFields(threeDevices()[1]));

        // Switching back shows device 1 and edits it from then on.
        d.cboNumU->setCurrentIndex(0);
        // After the switch the widgets show device 1's stored values: its unit position 3 with
        // label SLPM, and TotalizerAction 0. Unit 3 still has EuIndex 5, so reloading the widgets
        // for another unit writes nothing into the unit left behind.
        QCOMPARE(d.txtName->text(), QStringLiteral("Pump"));
        QVERIFY(d.optAInt[0]->isChecked());
        QCOMPARE(d.cboEUnit->currentIndex(), 3);
        QCOMPARE(d.Label4->text(), QStringLiteral("SLPM"));
        QCOMPARE(d.cboTAction->currentIndex(), 0);
        QCOMPARE(f.state.DeviceTable(3).EuIndex, 5);
    }

    // The box keeps the text as typed, while FlowRange takes only the number at the start of it.
    // "12abc" stores 12 and "-40" stores -40. "x12" stores 0 because no number leads. Leading
    // blanks are skipped, so "  7.25" stores 7.25. An empty box stores 0.
    void flowRangeReadsTheLeadingNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("cleared") << "" << 0.0;
        QTest::newRow("digits then letters") << "12abc" << 12.0;
        QTest::newRow("negative") << "-40" << -40.0;
        QTest::newRow("no number") << "x12" << 0.0;
        QTest::newRow("blanks first") << "  7.25" << 7.25;
    }
    void flowRangeReadsTheLeadingNumber() {
        QFETCH(QString, typed);
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        QFETCH(double, stored);
        retype(d.txtMFR, typed);
        // The box is not rewritten to the parsed value; only the record holds the number.
        QCOMPARE(d.txtMFR->text(), typed);
        QCOMPARE(f.state.DeviceTable(1).FlowRange, stored);
    }

    // Only positions 0 and 1 have labels of their own, VDC and mA. The nine other units, %FS
    // through gal/M, all give Label4 the text SLPM.
    void unitLabel_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        const QStringList labels = {"VDC",  "mA",   "SLPM", "SLPM", "SLPM", "SLPM",
                                    "SLPM", "SLPM", "SLPM", "SLPM", "SLPM"};
        for (int p = 0; p < labels.size(); ++p)
            QTest::addRow("position %d", p) << p << labels[p];
    }
    void unitLabel() {
        QFETCH(int, position);
        DialogFixture f;
        QList<DeviceRecord> records = threeDevices();
        // The record starts on a different unit from the one chosen, so setCurrentIndex(position)
        // is a real change that runs the handler. Position 4 starts from 1, and every other
        // position starts from 4.
        records[0].EuIndex = position == 4 ? 1 : 4; // start from another unit
        f.loadDevices(records);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        d.cboEUnit->setCurrentIndex(position);
        QFETCH(QString, label);
        QCOMPARE(d.Label4->text(), label);
        QCOMPARE(f.state.DeviceTable(1).EuIndex, position);
    }

    // Set-to-zero writes 0.0 into TotalizerReading and refreshes lblTotal at once. The label shows
    // "512.5" before and "0" after.
    void setToZero() {
        DialogFixture f;
        QList<DeviceRecord> records = threeDevices();
        records[0].TotalizerReading = 512.5;
        f.loadDevices(records);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        QCOMPARE(d.lblTotal->text(), QStringLiteral("512.5"));
        d.cmdTSetZero->click();
        QCOMPARE(f.state.DeviceTable(1).TotalizerReading, 0.0);
        QCOMPARE(d.lblTotal->text(), QStringLiteral("0"));
    }

    // Each address is the character '#' plus i, so the 64 devices get 64 different single
    // characters. The table is full, so Add must stop at its message before any input prompt.
    void addRefusedWithSixtyFourDevices() {
        DialogFixture f;
        QList<DeviceRecord> records;
        for (int i = 1; i <= 64; ++i)
            records << DialogFixture::device(QString::number(i), QString(QChar(u'#' + i)));
        f.loadDevices(records);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        f.prompts.expectMessage(kMonitor, QStringLiteral("Ther are 64 units in the System!"),
                                OperatorPrompts::Ok);
        d.cmdAdd_Click(); // no input box: ScriptedPrompts fails on one
        f.prompts.verifyAllUsed();
        // The refusal leaves the unit count, the dialog's list and fieldsReady as they were.
        QCOMPARE(f.state.unitCount, 64);
        QCOMPARE(d.cboNumU->count(), 64);
        QCOMPARE(d.fieldsReady, 1);
    }

    // Four Add attempts, each stopping at a different step. A cancelled number prompt gets a
    // reminder message. " 20 " clashes with "20" once blanks are ignored. A number containing a
    // double quote gets a message. A cancelled address prompt ends silently. None of them adds a
    // device.
    void addPromptsAndRefusals() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        // Cancelled number prompt.
        f.prompts.expectInputCancel(kNewDevice);
        f.prompts.expectMessage(kMonitor, QStringLiteral("Please Enter Number of New Device."),
                                OperatorPrompts::Ok);
        d.cmdAdd_Click();
        // A number that differs only by blanks.
        f.prompts.expectInput(kNewDevice, QStringLiteral(" 20 "));
        f.prompts.expectMessage(kMonitor, QStringLiteral("Duplicate number in the system!"),
                                OperatorPrompts::Ok);
        d.cmdAdd_Click();
        // A number with a double quote.
        f.prompts.expectInput(kNewDevice, QStringLiteral("4\"0"));
        f.prompts.expectMessage(kMonitor, QString(), OperatorPrompts::Ok);
        d.cmdAdd_Click();
        // Cancelled address prompt: nothing added, no message.
        f.prompts.expectInput(kNewDevice, QStringLiteral("40"));
        f.prompts.expectInputCancel(kNewDevice);
        d.cmdAdd_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(f.state.unitCount, 3);
        QCOMPARE(d.cboNumU->count(), 3);
        QCOMPARE(f.win->cboCurUnit->count(), 3);
        QCOMPARE(d.fieldsReady, 1);
        // The first recorded prompt is the number question, and it is asked with no default text.
        QCOMPARE(f.prompts.asked().at(0).text, QStringLiteral("Enter number of new device. "));
        QCOMPARE(f.prompts.asked().at(0).defaultText, QString());
    }

    // The address prompt comes again until it gets one printable character that no device uses.
    void addAsksForTheAddressUntilItIsUsable() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        const QString formMessage =
            QStringLiteral("The address must be one printable character other than a double quote.");
        // The number " 50" is accepted with its leading blank; the expected record below keeps it
        // as typed. Each bad address then gets the form message and the prompt again. The bad ones
        // are: empty, two letters, a double quote, a lone blank and a blank before a letter. "B"
        // is refused as already used by device 2, and "D" is finally taken.
        f.prompts.expectInput(kNewDevice, QStringLiteral(" 50"));
        for (const QString& bad : {QString(), QStringLiteral("DE"), QStringLiteral("\""), QStringLiteral(" "),
                                   QStringLiteral(" D")}) {
            f.prompts.expectInput(kNewDevice, bad);
            f.prompts.expectMessage(kMonitor, formMessage, OperatorPrompts::Ok);
        }
        f.prompts.expectInput(kNewDevice, QStringLiteral("B"));
        f.prompts.expectMessage(kMonitor, QStringLiteral("Duplicate address in the system!"),
                                OperatorPrompts::Ok);
        f.prompts.expectInput(kNewDevice, QStringLiteral("D"));
        d.cmdAdd_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(f.prompts.asked().at(1).text,
                 QStringLiteral("Enter address for new device. [One printebl character]"));

        // The new device is appended as unit 4 to both lists with item data 4. It becomes the
        // dialog's edited unit and shows the name newDevice gives it. The dialog's total already
        // reads 4.
        QCOMPARE(f.state.unitCount, 4);
        DeviceRecord expected =
            DeviceRecord::newDevice(QStringLiteral(" 50"), QStringLiteral("D")); // number as typed
        QVERIFY(f.state.DeviceTable(4).sameStoredFields(expected));
        QCOMPARE(DialogFixture::texts(d.cboNumU).last(), QStringLiteral(" 50"));
        QCOMPARE(DialogFixture::data(d.cboNumU).last(), 4);
        QCOMPARE(DialogFixture::data(f.win->cboCurUnit).last(), 4);
        QCOMPARE(d.cboNumU->currentIndex(), 3);
        QCOMPARE(d.editedUnit, 4);
        QCOMPARE(d.txtName->text(), QStringLiteral("Dravelo"));
        QCOMPARE(d.lblTotalU->text(), QStringLiteral("4"));
        QCOMPARE(f.win->lblCurUnit->text(), QStringLiteral("3")); // Add leaves the main window's count to OK
        QCOMPARE(d.fieldsReady, 1);
    }

    // Remove asks before anything else. Answering No ends it with nothing changed. Answering Yes
    // with only one device gets the refusal, so the count check comes only after the confirmation.
    void removeOnlyDeviceRefusedAfterConfirmation() {
        DialogFixture f;
        f.loadDevices({DialogFixture::device("1", "A")});
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        f.prompts.expectMessage(kMonitor, QStringLiteral("Do you want to remove the device from the system?"),
                                OperatorPrompts::No);
        d.cmdRemuve_Click();
        f.prompts.expectMessage(kMonitor, QStringLiteral("Do you want to remove the device from the system?"),
                                OperatorPrompts::Yes);
        f.prompts.expectMessage(kMonitor,
                                QStringLiteral("Ther is only one unit in the System! It can not be removed."),
                                OperatorPrompts::Ok);
        d.cmdRemuve_Click();
        f.prompts.verifyAllUsed();
        // The confirmation uses the warning icon and offers Yes and No, with No as the default
        // button.
        const auto& confirm = f.prompts.asked().at(0);
        QVERIFY(confirm.icon == OperatorPrompts::Icon::Warning);
        QCOMPARE(confirm.buttons, OperatorPrompts::Yes | OperatorPrompts::No);
        QCOMPARE(confirm.defaultButton, int(OperatorPrompts::No));
        QCOMPARE(f.state.unitCount, 1);
        QCOMPARE(d.cboNumU->count(), 1);
    }

    // Removing unit 2 of three moves unit 3 down into slot 2. Both lists are rebuilt with data 1
    // and 2, so item data keeps equal to position plus one. The main window's current unit was 3
    // before the removal, and afterwards both its list and currentUnit point at unit 1.
    void removeSecondOfThreeThenAddThenOk() {
        DialogFixture f;
        f.loadDevices(threeDevices(), 3);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        d.cboNumU->setCurrentIndex(1);
        f.prompts.expectMessage(kMonitor, QStringLiteral("Do you want to remove the device from the system?"),
                                OperatorPrompts::Yes);
        d.cmdRemuve_Click();
        QCOMPARE(f.state.unitCount, 2);
        QVERIFY(f.state.DeviceTable(1).sameStoredFields(threeDevices()[0]));
        QVERIFY(f.state.DeviceTable(2).sameStoredFields(threeDevices()[2]));
        for (QComboBox* list : {d.cboNumU, f.win->cboCurUnit}) {
            QCOMPARE(DialogFixture::texts(list), QStringList({"10", "30"}));
            QCOMPARE(DialogFixture::data(list), QList<int>({1, 2}));
        }
        QCOMPARE(d.cboNumU->currentIndex(), 0); // the device before the removed one
        QCOMPARE(d.editedUnit, 1);
        QCOMPARE(d.lblDevNum->text(), QStringLiteral("10"));
        QCOMPARE(f.win->cboCurUnit->currentIndex(), 0);
        QCOMPARE(f.state.currentUnit, 1);
        QCOMPARE(d.lblTotalU->text(), QStringLiteral("2"));
        // Remove updates the main window's lblCurUnit at once, unlike Add, which leaves it for OK.
        QCOMPARE(f.win->lblCurUnit->text(), QStringLiteral("2"));

        // Address "B" is free again because its device was removed, so the new device takes it. It
        // is appended as unit 3 after the moved one, and unit 2 stays as it was.
        f.prompts.expectInput(kNewDevice, QStringLiteral("40"));
        f.prompts.expectInput(kNewDevice, QStringLiteral("B"));
        d.cmdAdd_Click();
        QCOMPARE(f.state.unitCount, 3);
        QVERIFY(f.state.DeviceTable(2).sameStoredFields(threeDevices()[2]));
        QCOMPARE(DialogFixture::data(f.win->cboCurUnit), QList<int>({1, 2, 3}));

        // OK writes the whole table to setup.dat in unit order and accepts the dialog. It also
        // sets lblCurUnit to 3 and starts Timer8 with a 50 ms interval.
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QList<DeviceRecord> saved = f.fileRecords();
        QCOMPARE(saved.size(), 3);
        QVERIFY(saved[0].sameStoredFields(threeDevices()[0]));
        QVERIFY(saved[1].sameStoredFields(threeDevices()[2]));
        QVERIFY(
            saved[2].sameStoredFields(DeviceRecord::newDevice(QStringLiteral("40"), QStringLiteral("B"))));
        QCOMPARE(f.win->lblCurUnit->text(), QStringLiteral("3"));
        QVERIFY(f.current->Timer8->isActive());
        QCOMPARE(f.current->Timer8->interval(), 50);
    }

    // Both rows remove the first device: in one it was current, in the other unit 3 was. Either
    // way the new first device becomes current, which is the former unit 2 with number "20" and
    // address "B". It is current in the dialog, in cboCurUnit and in currentAddress, and the
    // status panels show its number and address.
    void removeFirstMakesNewFirstCurrent_data() {
        QTest::addColumn<int>("currentBefore");
        QTest::newRow("the removed device was current") << 1;
        QTest::newRow("another device was current") << 3;
    }
    void removeFirstMakesNewFirstCurrent() {
        QFETCH(int, currentBefore);
        DialogFixture f;
        f.loadDevices(threeDevices(), currentBefore);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        d.cboNumU->setCurrentIndex(0);
        f.prompts.expectMessage(kMonitor, QStringLiteral("Do you want to remove the device from the system?"),
                                OperatorPrompts::Yes);
        d.cmdRemuve_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(d.cboNumU->currentIndex(), 0);
        QCOMPARE(d.editedUnit, 1);
        QCOMPARE(d.txtName->text(), QStringLiteral("Valve"));
        QCOMPARE(d.lblDevNum->text(), QStringLiteral("20"));
        QCOMPARE(f.win->cboCurUnit->currentIndex(), 0);
        QCOMPARE(f.state.currentUnit, 1);
        QCOMPARE(f.state.currentAddress, QStringLiteral("B"));
        QCOMPARE(f.win->sbrStatus1->text("Device"), QStringLiteral("Device: 20"));
        QCOMPARE(f.win->sbrStatus1->text("Address"), QStringLiteral("Address: B"));
        QCOMPARE(DialogFixture::data(f.win->cboCurUnit), QList<int>({1, 2}));
    }

    // Cancel rejects without writing setup.dat or starting Timer8. Because fields write straight
    // into the table, the new name stays in memory, while the file keeps "Pump".
    void cancelKeepsEditsInMemoryOnly() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        retype(d.txtName, QStringLiteral("Main line"));
        d.cmdCancel_Click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(f.state.DeviceTable(1).Name, QStringLiteral("Main line"));
        QCOMPARE(f.fileRecords().at(0).Name, QStringLiteral("Pump"));
        QVERIFY(!f.current->Timer8->isActive());
    }

    // Pointing setupPath into a folder that does not exist makes OK's write fail. A warning naming
    // that path is shown and the dialog stays unaccepted. No file is created, the original
    // setup.dat keeps its bytes and Timer8 does not start.
    void unwritableSetupKeepsDialogOpen() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const QString good = f.state.setupPath;
        // The file's bytes are read before the dialog opens, so they can be compared after the
        // failed OK.
        const QByteArray before = [&] {
            QFile file(good);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        retype(d.txtName, QStringLiteral("Renamed"));
        f.state.setupPath = f.dir.filePath(QStringLiteral("no-such-folder/setup.dat"));
        f.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QVERIFY(f.prompts.asked().last().text.contains(QStringLiteral("no-such-folder/setup.dat")));
        QVERIFY(f.prompts.asked().last().icon == OperatorPrompts::Icon::Warning);
        QVERIFY(d.result() != QDialog::Accepted);
        QVERIFY(!f.current->Timer8->isActive());
        QVERIFY(!QFile::exists(f.state.setupPath));
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // Once the file can be written, OK goes through.
        f.state.setupPath = good;
        // The same dialog is retried after the failure, and the in-memory rename is what gets
        // written.
        d.cmdOK_Click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.fileRecords().at(0).Name, QStringLiteral("Renamed"));
    }

    // The dialog is shown so that real key events reach it. Return in the name box leads to
    // Remove's confirmation. Escape leaves the dialog visible, and its result is Rejected only
    // because nothing has set it.
    void enterStartsRemoveAndEscDoesNothing() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        f.prompts.expectMessage(kMonitor, QStringLiteral("Do you want to remove the device from the system?"),
                                OperatorPrompts::No);
        QTest::keyClick(d.txtName, Qt::Key_Return);
        f.prompts.verifyAllUsed();
        QCOMPARE(f.state.unitCount, 3);
        QTest::keyClick(d.txtName, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected)); // nothing closed it
    }

    // A device answers to one character: the address box takes no second one.
    void addressIsOneCharacter() {
        DialogFixture f;
        QList<DeviceRecord> records = threeDevices();
        f.loadDevices(records, 3);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        // The box is cleared first, so the typed characters make up the whole text. Only one
        // character is kept, whether it is typed or set.
        d.txtAddress->clear();
        QTest::keyClicks(d.txtAddress, QStringLiteral("ZQ"));
        QCOMPARE(d.txtAddress->text(), QStringLiteral("Z"));
        d.txtAddress->setText(QStringLiteral("ZQ")); // pasted or set: cut to one character too
        QCOMPARE(d.txtAddress->text(), QStringLiteral("Z"));
    }
};

QTEST_MAIN(TestFrmDProp)
#include "test_frmdprop.moc"
