// The device dialog's text fields: the address rules, what Number, Address and Name accept when typed or
// pasted, and a save and reload that keeps every field and never two devices on one address.
#include "DPropFixture.h"

using namespace dproptest;

// Each slot builds a fresh DialogFixture with the three fixture devices, whose addresses the
// expectations show as A, B and C. Unit 1 is edited unless cboNumU is switched.
class TestFrmDPropText : public QObject {
    Q_OBJECT
private slots:
    void addressBoxRules() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        const DeviceRecord& r = f.state.DeviceTable(1);

        // A device answers to one character: a second one is not taken.
        d.txtAddress->end(false);
        // Moving the cursor to the end puts it after the stored "A". The typed "x" would then be a
        // second character, so it is dropped and the record keeps "A".
        QTest::keyClicks(d.txtAddress, QStringLiteral("x"));
        QCOMPARE(d.txtAddress->text(), QStringLiteral("A"));
        QCOMPARE(r.Address, QStringLiteral("A"));

        // The device's own address again: stored, no message.
        retype(d.txtAddress, QStringLiteral("A"));
        QCOMPARE(r.Address, QStringLiteral("A"));

        // Another device's address: the message, and the box shows the stored address again.
        f.prompts.expectMessage(kMonitor, QStringLiteral("Duplicate address in the system!"),
                                OperatorPrompts::Ok);
        // "C" belongs to unit 3. An information message comes, the box goes back to the stored
        // "A", and fieldsReady is 1 once the box is restored.
        retype(d.txtAddress, QStringLiteral("C"));
        f.prompts.verifyAllUsed();
        QVERIFY(f.prompts.asked().last().icon == OperatorPrompts::Icon::Information);
        QCOMPARE(d.txtAddress->text(), QStringLiteral("A"));
        QCOMPARE(r.Address, QStringLiteral("A"));
        QCOMPARE(d.fieldsReady, 1);

        // A free address is stored.
        retype(d.txtAddress, QStringLiteral("Z"));
        QCOMPARE(r.Address, QStringLiteral("Z"));

        // A second character is not taken: OK writes the one shown.
        QTest::keyClicks(d.txtAddress, QStringLiteral("Q"));
        QCOMPARE(d.txtAddress->text(), QStringLiteral("Z"));
        // OK writes "Z", the one character the box holds; the refused "Q" never reached the
        // record.
        d.cmdOK_Click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.fileRecords().at(0).Address, QStringLiteral("Z"));
    }

    void textFieldsRefuseQuotesAndLineBreaks() {
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        // The name box drops the quote, so "a\"b" becomes "ab". The address box refuses a quote
        // outright and the record keeps "A". The loop then asks each validator directly about a
        // newline, a carriage return and a quote, and expects Invalid for all three.
        retype(d.txtName, QStringLiteral("a\"b"));
        QCOMPARE(d.txtName->text(), QStringLiteral("ab"));
        QCOMPARE(f.state.DeviceTable(1).Name, QStringLiteral("ab"));
        retype(d.txtAddress, QStringLiteral("\""));
        QCOMPARE(f.state.DeviceTable(1).Address, QStringLiteral("A"));
        for (QLineEdit* field : {d.txtName, d.txtAddress}) {
            for (const QString& bad : {QStringLiteral("x\ny"), QStringLiteral("x\r"), QStringLiteral("\"")}) {
                QString text = bad;
                int pos = 0;
                QCOMPARE(field->validator()->validate(text, pos), QValidator::Invalid);
            }
        }
    }

    // What the name and address boxes end up holding, and the record with them, for typed and pasted text:
    // only what setup.dat can hold gets in (printable Latin-1, no double quote); the address takes one
    // visible ASCII character. A refused paste leaves the box as it was.
    void typedAndPastedText_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stored");
        // Each row gives the field, whether the text is pasted or typed, the text itself, what the
        // box then shows and what the record holds. Typing drops each refused character and keeps
        // the rest, so "5 €/h" becomes "5 /h". A paste with any refused character changes nothing,
        // so the name stays "Pump".
        const QString latin1 = QStringLiteral("Flüssig 5°C ±2%, ½ Å");
        QTest::newRow("name: Latin-1 letters and signs") << "name" << false << latin1 << latin1 << latin1;
        QTest::newRow("name: euro sign refused") << "name" << false << "5 €/h"
                                                 << "5 /h"
                                                 << "5 /h";
        QTest::newRow("name: omega refused") << "name" << false << "Ω meter"
                                             << " meter"
                                             << " meter";
        QTest::newRow("name: double quote refused") << "name" << false << "a\"b"
                                                    << "ab"
                                                    << "ab";
        const QString pastedLatin1 = QStringLiteral("Tank, north é");
        QTest::newRow("name pasted: Latin-1")
            << "name" << true << pastedLatin1 << pastedLatin1 << pastedLatin1;
        QTest::newRow("name pasted: euro sign") << "name" << true << "5 €/h"
                                                << "Pump"
                                                << "Pump";
        QTest::newRow("name pasted: omega") << "name" << true << "Ω"
                                            << "Pump"
                                            << "Pump";
        QTest::newRow("name pasted: double quote") << "name" << true << "a\"b"
                                                   << "Pump"
                                                   << "Pump";
        QTest::newRow("name pasted: tab") << "name" << true << "a\tb"
                                          << "Pump"
                                          << "Pump";
        QTest::newRow("address: a letter") << "address" << false << "Z"
                                           << "Z"
                                           << "Z";
        QTest::newRow("address: a sign") << "address" << false << "~"
                                         << "~"
                                         << "~";
        // A lone blank typed into the address is refused and "A" stays. " Z" typed drops the blank
        // and takes "Z". The same " Z" pasted is refused whole. A Latin-1 letter such as "é" is
        // allowed in the name but refused in the address, which takes visible ASCII only.
        QTest::newRow("address: blank refused") << "address" << false << " "
                                                << "A"
                                                << "A";
        QTest::newRow("address: blank before a letter") << "address" << false << " Z"
                                                        << "Z"
                                                        << "Z";
        QTest::newRow("address: euro sign refused") << "address" << false << "€"
                                                    << "A"
                                                    << "A";
        QTest::newRow("address: omega refused") << "address" << false << "Ω"
                                                << "A"
                                                << "A";
        QTest::newRow("address: Latin-1 letter refused") << "address" << false << "é"
                                                         << "A"
                                                         << "A";
        QTest::newRow("address: double quote refused") << "address" << false << "\""
                                                       << "A"
                                                       << "A";
        QTest::newRow("address: two letters, the second not taken") << "address" << false << "ZQ"
                                                                    << "Z"
                                                                    << "Z";
        QTest::newRow("address pasted: a letter") << "address" << true << "Z"
                                                  << "Z"
                                                  << "Z";
        QTest::newRow("address pasted: with a blank") << "address" << true << " Z"
                                                      << "A"
                                                      << "A";
        QTest::newRow("address pasted: omega") << "address" << true << "Ω"
                                               << "A"
                                               << "A";
        QTest::newRow("address pasted: euro sign") << "address" << true << "€"
                                                   << "A"
                                                   << "A";
    }
    void typedAndPastedText() {
        QFETCH(QString, field);
        QFETCH(bool, pasted);
        QFETCH(QString, text);
        QFETCH(QString, box);
        QFETCH(QString, stored);
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        // The field column picks the box. pasteOver or typeOver then decides how the text arrives.
        const bool name = field == u"name";
        QLineEdit* edit = name ? d.txtName : d.txtAddress;
        if (pasted)
            pasteOver(edit, text);
        else
            typeOver(edit, text);
        QCOMPARE(edit->text(), box);
        const DeviceRecord& r = f.state.DeviceTable(1);
        QCOMPARE(name ? r.Name : r.Address, stored);
        f.prompts.verifyAllUsed(); // no message for any of these
    }

    // The number typed at Add's prompt: text the file cannot hold is refused with a message.
    void addNumberTheFileCanHold_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("accepted");
        // Digits, blanks and Latin-1 letters are accepted. The euro sign, omega, a tab, a line
        // break and a double quote each get kNumberRefused. An accepted number goes on to the
        // address prompt, answered with the free "Z"; a refused one stops before it.
        QTest::newRow("digits") << "40" << true;
        QTest::newRow("Latin-1 letter and blanks") << " 4é " << true;
        QTest::newRow("euro sign") << "€40" << false;
        QTest::newRow("omega") << "40Ω" << false;
        QTest::newRow("tab") << "4\t0" << false;
        QTest::newRow("line break") << "4\n0" << false;
        QTest::newRow("double quote") << "4\"0" << false;
    }
    void addNumberTheFileCanHold() {
        QFETCH(QString, number);
        QFETCH(bool, accepted);
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        f.prompts.expectInput(kNewDevice, number);
        if (accepted)
            f.prompts.expectInput(kNewDevice, QStringLiteral("Z"));
        else
            f.prompts.expectMessage(kMonitor, kNumberRefused, OperatorPrompts::Ok);
        d.cmdAdd_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(f.state.unitCount, accepted ? 4 : 3);
        QCOMPARE(d.cboNumU->count(), f.state.unitCount);
        if (accepted) {
            // The number is stored and written to setup.dat exactly as typed, blanks and all.
            QCOMPARE(f.state.DeviceTable(4).Number, number);
            d.cmdOK_Click();
            QCOMPARE(f.fileRecords().at(3).Number, number);
        }
    }

    // However the address box is edited, OK never writes two devices with one address: after saving and
    // reading setup.dat again every device is there, each with its own address.
    void noDuplicateAddressAfterSaveAndReload_data() {
        // Each row gives the address typed on unit 1, the address typed on unit 2, the count of
        // duplicate messages, and the addresses expected after the reload. "B" then "A" clash with
        // each other's device, so there are two messages and both boxes revert. Blanks and
        // non-ASCII signs are dropped without a message. " C" becomes "C", which unit 3 holds. In
        // the last row unit 1 takes "Z" first, so unit 2's "Z" is a duplicate.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("duplicateMessages");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("each other's address") << "B"
                                              << "A" << 2 << QStringList{"A", "B", "C"};
        QTest::newRow("a blank each") << " "
                                      << " " << 0 << QStringList{"A", "B", "C"};
        QTest::newRow("euro sign and omega") << "€"
                                             << "Ω" << 0 << QStringList{"A", "B", "C"};
        QTest::newRow("blanks before addresses") << " C"
                                                 << " Z" << 1 << QStringList{"A", "Z", "C"};
        QTest::newRow("both take a free one") << "Z"
                                              << "Z" << 1 << QStringList{"Z", "B", "C"};
    }
    void noDuplicateAddressAfterSaveAndReload() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, duplicateMessages);
        QFETCH(QStringList, expected);
        DialogFixture f;
        f.loadDevices(threeDevices());
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        for (int i = 0; i < duplicateMessages; ++i)
            f.prompts.expectMessage(kMonitor, kDuplicateAddress, OperatorPrompts::Ok);
        typeOver(d.txtAddress, first);
        d.cboNumU->setCurrentIndex(1);
        QCOMPARE(d.editedUnit, 2);
        typeOver(d.txtAddress, second);
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(d.result(), int(QDialog::Accepted));

        const DeviceTableLoad load = readDeviceTableFile(f.state.setupPath);
        // problems lists what the reader found wrong in setup.dat; it must be empty for the reload
        // to count.
        QVERIFY2(load.problems.isEmpty(), qPrintable(load.problems.join(u'\n')));
        QCOMPARE(addresses(load.records), expected);
        // The in-memory table must match the file too; the reverted boxes left no duplicate behind
        // in memory.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(f.state.DeviceTable(i).Address, expected.at(i - 1));
    }

    // Every field set through the dialog comes back from setup.dat exactly as it was set.
    void saveAndReloadKeepsEveryField() {
        DialogFixture f;
        QList<DeviceRecord> records = threeDevices();
        records[1].TotalizerReading = 37.25;
        f.loadDevices(records);
        const auto dDialog = f.app->deviceDialog();
        frmDProp& d = *dDialog;
        // Typing drops the euro sign and keeps the leading and trailing blanks. The result matches
        // the name expected in first below.
        typeOver(d.txtName, QStringLiteral(" Flüssig, Nord 5 €/h ±2% ")); // "€" cannot be typed
        typeOver(d.txtAddress, QStringLiteral("~"));
        d.optAInt[1]->click();
        d.cboEUnit->setCurrentIndex(10);
        // The capital exponent is read as well: "2.5E-7" becomes 2.5e-7 in the record and in the
        // file.
        retype(d.txtMFR, QStringLiteral("2.5E-7"));
        d.optCRC[1]->click();
        d.optEnable[1]->click();
        retype(d.txtTStart, QStringLiteral("12.75"));
        retype(d.txtTStop, QStringLiteral("-3"));
        d.cboTAction->setCurrentIndex(1);
        d.optAEnable[1]->click();
        retype(d.txtAHigh, QStringLiteral("0.001"));
        // A fifteen-digit value must come back from the file unchanged.
        retype(d.txtALow, QStringLiteral("123456789012345"));
        d.cboAAction->setCurrentIndex(1);
        // The added unit 4 gets number " 4é° " and address "%". Its name is then typed as "Ωmega
        // Ø", which drops the omega and stores "mega Ø".
        f.prompts.expectInput(kNewDevice, QStringLiteral(" 4é° "));
        f.prompts.expectInput(kNewDevice, QStringLiteral("%"));
        d.cmdAdd_Click();
        typeOver(d.txtName, QStringLiteral("Ωmega Ø"));
        d.cmdOK_Click();
        f.prompts.verifyAllUsed();
        QCOMPARE(d.result(), int(QDialog::Accepted));

        DeviceRecord first = DialogFixture::device("10", "~", QStringLiteral(" Flüssig, Nord 5 /h ±2% "));
        first.AnalogInterface = 1;
        first.EuIndex = 10;
        first.FlowRange = 2.5e-7;
        first.CrcEnabled = 1;
        first.TotalizerEnabled = 1;
        first.TotalizerStartFlow = 12.75;
        first.TotalizerStopTotal = -3;
        first.TotalizerAction = 1;
        first.AlarmEnabled = 1;
        first.AlarmHighDeviation = 0.001;
        first.AlarmLowDeviation = 123456789012345;
        first.AlarmAction = 1;
        const DeviceRecord added = DialogFixture::device(" 4é° ", "%", "mega Ø");
        // records[1] carries its TotalizerReading of 37.25 through the save untouched. records[2]
        // is unchanged.
        const QList<DeviceRecord> expected = {first, records[1], records[2], added};
        const DeviceTableLoad load = readDeviceTableFile(f.state.setupPath);
        QVERIFY2(load.problems.isEmpty(), qPrintable(load.problems.join(u'\n')));
        QCOMPARE(load.records.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // formatDeviceLine renders each reloaded record as its file line, shown only when a
            // comparison fails.
            const QString line = QString::fromLatin1(formatDeviceLine(load.records[i]));
            QVERIFY2(load.records[i].sameStoredFields(expected[i]), qPrintable(line));
            // Each reloaded record must also equal the table entry it was written from, unit i +
            // 1.
            QVERIFY2(load.records[i].sameStoredFields(f.state.DeviceTable(i + 1)), qPrintable(line));
        }
    }
};

QTEST_MAIN(TestFrmDPropText)
#include "test_frmdprop_text.moc"
