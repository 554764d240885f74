// The bus tools end to end. Bus health: the multi-unit monitor polls devsim's devices, one of which garbles
// its replies, and the window shows each address's figures. The bus scan: dravelo-devsim serves devices A
// to E with E silent; the program's table holds A only. The scan finds exactly the answering devices, sends
// nothing but read frames, leaves the port as it found it (also when cancelled), adds the chosen new devices
// to the table and saves it as the device dialog's OK does, within the 64-device limit; and it is refused on
// RS-232 and while a mode runs.
#include "BusScan.h"
#include "DeviceTableFile.h"
#include "E2EProgram.h"
#include "LineConversation.h"
#include "ReceiveDispatch.h"
#include "frmBusHealth.h"
#include "frmBusScan.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");

// The read frame of every address a device can have, in the order the scan goes: "!" to "~" without the
// double quote. `count` limits it to the first ones.
QByteArray readFrames(int count = 1000) {
    QByteArray out;
    for (char c = 0x21; c < 0x7F && count > 0; ++c) {
        if (c == '"')
            continue;
        out += QByteArray(">") + c + "t\r";
        --count;
    }
    return out;
}

// Devsim serves A to E (E silent); the program starts on RS-485 with `table`.
bool startLine(E2EProgram& p, const QList<DeviceRecord>& table) {
    QList<DeviceRecord> line;
    for (int n = 1; n <= 5; ++n)
        line << E2EProgram::device(n, QChar(u'A' + n - 1), n % 2);
    p.writeSetup(line);
    if (!p.startDevsim({QStringLiteral("--silent"), QStringLiteral("E")}))
        return false;
    p.writeSetup(table);
    p.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
    p.start();
    return true;
}

QStringList column(QTreeWidget* list, int c) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(c);
    return out;
}

// Cancels the scan once `after` addresses have been probed.
void cancelAfter(frmBusScan& dialog, BusScan& scan, int after) {
    QObject::connect(&scan, &BusScan::progress, &dialog, [&dialog, after](int done, int) {
        if (done == after)
            dialog.cmdCancel_Click();
    });
}
} // namespace

class TestE2EBusTools : public QObject {
    Q_OBJECT
private slots:
    void healthOfTheMultiUnitMonitorsPolls() {
        E2EProgram p;
        QList<DeviceRecord> table;
        for (int n = 1; n <= 4; ++n)
            table << E2EProgram::device(n, QChar(u'A' + n - 1), n % 2);
        p.writeSetup(table);
        QVERIFY2(p.startDevsim({QStringLiteral("--garble"), QStringLiteral("D")}),
                 qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        p.settings->write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
        p.start();
        frmTerminal& w = p.win();
        w.runCommand(QStringLiteral("mnuBusHealth"));
        auto* health = w.findChild<frmBusHealth*>(QStringLiteral("frmBusHealth"));
        QVERIFY(health);
        QCOMPARE(health->model().rowCount(), 0); // nothing polled yet
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(p.state.autoMultiActive);
        // The window refreshes itself while shown: every device polled a few times.
        const auto figure = [health](int row, int column) {
            return health->model().index(row, column).data(BusHealthModel::SortRole);
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            health->model().rowCount() == 4 && figure(3, BusHealthModel::Polls).toInt() >= 5, 5000);
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(!p.state.autoMultiActive);
        health->refresh();
        for (int row = 0; row < 4; ++row) {
            const int polls = figure(row, BusHealthModel::Polls).toInt();
            QCOMPARE(figure(row, BusHealthModel::Address).toString(), QString(QChar(u'A' + row)));
            QCOMPARE(figure(row, BusHealthModel::Replies).toInt(), polls);
            QCOMPARE(figure(row, BusHealthModel::Timeouts).toInt(), 0);
            QCOMPARE(figure(row, BusHealthModel::BadReplies).toInt(), row == 3 ? polls : 0);
            if (row == 3)
                continue;
            // A reply on the pty at 9600 baud takes a few milliseconds, well within the 0.5 s limit.
            const double mean = figure(row, BusHealthModel::MeanMs).toDouble();
            QVERIFY2(mean >= 1.0 && mean < 500.0, qPrintable(QString::number(mean)));
            QVERIFY(figure(row, BusHealthModel::P95Ms).toInt() <= figure(row, BusHealthModel::MaxMs).toInt());
            QVERIFY(figure(row, BusHealthModel::LastReply).toDateTime().isValid());
        }
        p.prompts.verifyAllUsed();
    }

    void findsTheAnsweringDevicesWithReadFramesOnlyAndAddsThem() {
        E2EProgram p;
        QVERIFY2(startLine(p, {E2EProgram::device(1, u'A')}), qPrintable(p.devsim.error));
        frmTerminal& w = p.win();
        QVERIFY(!p.comm->PortOpen());
        auto dialog = p.app->scanDialog();
        QCOMPARE(dialog->spnTimeout->value(), 100);
        int heldOff = 0; // how many of the commands below were held off during the scan
        connect(p.app->busScan, &BusScan::progress, dialog.get(), [&](int done, int) {
            if (done == 1)
                for (const char* held :
                     {"mnuAutoM", "mnuAutoS", "Device", "mnuCommands", "mnuProperties", "mnuPort"})
                    heldOff += w.commandEnabled(QLatin1String(held)) ? 0 : 1;
        });
        dialog->cmdStart_Click();

        QCOMPARE(heldOff, 6); // the scan held the line as a mode
        QVERIFY(w.mnuAutoM->isEnabled());
        QCOMPARE(column(dialog->lstFound, 0), QStringList({"A", "B", "C", "D"}));
        for (const QString& reply : column(dialog->lstFound, 1))
            QVERIFY2(reply.size() > 1 && reply.startsWith(u'#') && reply[1].isDigit(), qPrintable(reply));
        QCOMPARE(p.received(), readFrames()); // every address once, read frames only
        QCOMPARE(dialog->prgScan->value(), dialog->prgScan->maximum());
        QVERIFY(!p.comm->PortOpen()); // closed again, as it was found
        QVERIFY(dialog->lblStatus->text().contains(QStringLiteral("4 address")));

        // A is in the table already; B, C and D are chosen.
        QCOMPARE(column(dialog->lstFound, 2), QStringList({"in the table", "", "", ""}));
        QCOMPARE(dialog->lstFound->topLevelItem(1)->checkState(0), Qt::Checked);
        QVERIFY(dialog->cmdAdd->isEnabled());
        dialog->cmdAdd_Click();
        QVERIFY(!dialog->cmdAdd->isEnabled()); // nothing new is left
        QCOMPARE(p.state.unitCount, 4);
        QCOMPARE(w.cboCurUnit->count(), 4);
        QTRY_COMPARE(w.lblCurUnit->text(), QStringLiteral("4"));
        const DeviceTableLoad saved = readDeviceTableFile(p.state.setupPath);
        QCOMPARE(saved.records.size(), 4);
        for (int i = 1; i < 4; ++i) {
            const DeviceRecord expected =
                DeviceRecord::newDevice(QString(QChar(u'A' + i)), QString(QChar(u'A' + i)));
            QVERIFY2(saved.records[i].sameStoredFields(expected), qPrintable(saved.records[i].Address));
        }
        QCOMPARE(column(dialog->lstFound, 2), QStringList(4, QStringLiteral("in the table")));
        QCOMPARE(p.received(), readFrames()); // adding sends nothing
        p.prompts.verifyAllUsed();
    }

    // Devices that answer later than the scan's time are not found, and their late replies are never
    // taken for the next address: no phantom device is listed.
    void lateDevicesMakeNoPhantoms() {
        E2EProgram p;
        QList<DeviceRecord> line;
        for (QChar a : {u'A', u'C', u'K'})
            line << E2EProgram::device(int(line.size()) + 1, a);
        p.writeSetup(line);
        QVERIFY2(p.startDevsim({QStringLiteral("--late"), QStringLiteral("A,K"), QStringLiteral("--late-ms"),
                                QStringLiteral("160")}),
                 qPrintable(p.devsim.error));
        p.writeSetup({E2EProgram::device(1, u'C')});
        p.settings->write(QStringLiteral("Interface"), QStringLiteral("False"));
        p.start();
        QCOMPARE(p.app->busScan->run(100), BusScan::Outcome::Finished);
        QStringList found;
        for (const BusScan::Responder& r : p.app->busScan->responders())
            found << QString(r.address);
        QCOMPARE(found, QStringList{QStringLiteral("C")});
        QVERIFY(p.app->dispatch->conversation().lateReplies() >= 2);
    }

    void cancelLeavesThePortAsFound() {
        E2EProgram p;
        QVERIFY2(startLine(p, {E2EProgram::device(1, u'A')}), qPrintable(p.devsim.error));
        {
            // Found closed: closed again after Cancel.
            auto dialog = p.app->scanDialog();
            cancelAfter(*dialog, *p.app->busScan, 5);
            dialog->cmdStart_Click();
            QVERIFY(!p.comm->PortOpen());
            QCOMPARE(p.received(), readFrames(5));
            QVERIFY(dialog->lblStatus->text().startsWith(QStringLiteral("Scan cancelled")));
            QVERIFY(dialog->cmdStart->isEnabled());
        }
        {
            // Found open: still open after Cancel.
            p.win().runCommand(QStringLiteral("mnuOpen"));
            QVERIFY(p.comm->PortOpen());
            auto dialog = p.app->scanDialog();
            cancelAfter(*dialog, *p.app->busScan, 3);
            dialog->cmdStart_Click();
            QVERIFY(p.comm->PortOpen());
            QCOMPARE(p.received(), readFrames(5) + readFrames(3));
            QVERIFY(p.win().mnuOpen->isChecked());
        }
        p.prompts.verifyAllUsed();
    }

    void refusedOnRs232AndWhileAModeRuns() {
        E2EProgram p;
        QVERIFY2(startLine(p, {E2EProgram::device(1, u'A'), E2EProgram::device(2, u'B')}),
                 qPrintable(p.devsim.error));
        frmTerminal& w = p.win();
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(p.state.autoMultiActive);
        QVERIFY(w.commandEnabled(QStringLiteral("mnuScanBus")));
        p.prompts.expectMessage(kSystemMonitor, QString(), OperatorPrompts::Ok);
        w.runCommand(QStringLiteral("mnuScanBus"));
        QVERIFY(p.prompts.asked().last().text.contains(QStringLiteral("Stop it first")));
        w.runCommand(QStringLiteral("mnuAutoM"));
        QVERIFY(!p.state.autoMultiActive);
        const QByteArray polled = p.received();

        p.state.rs232Selected = true;
        p.prompts.expectMessage(kSystemMonitor, QString(), OperatorPrompts::Ok);
        w.runCommand(QStringLiteral("mnuScanBus"));
        QVERIFY(p.prompts.asked().last().text.contains(QStringLiteral("RS-485")));
        // Run directly, the scan refuses the same way and sends nothing.
        p.prompts.expectMessage(kSystemMonitor, QString(), OperatorPrompts::Ok);
        QCOMPARE(p.app->busScan->run(100), BusScan::Outcome::Failed);
        QCOMPARE(p.received(), polled);
        QVERIFY(!p.comm->PortOpen());
        p.prompts.verifyAllUsed();
    }

    void addingStopsAtSixtyFourDevices() {
        // 63 devices at addresses that are not on the line, and A.
        QList<DeviceRecord> table{E2EProgram::device(1, u'A')};
        for (const QChar c : BusScan::addresses())
            if (table.size() < 63 && !QStringLiteral("ABCDE").contains(c))
                table << E2EProgram::device(int(table.size()) + 1, c);
        E2EProgram p;
        QVERIFY2(startLine(p, table), qPrintable(p.devsim.error));
        QCOMPARE(p.state.unitCount, 63);
        auto dialog = p.app->scanDialog();
        // Past E ("!" to "E" less the quote is 36 addresses): B, C and D have answered.
        cancelAfter(*dialog, *p.app->busScan, 40);
        dialog->cmdStart_Click();
        QCOMPARE(column(dialog->lstFound, 0), QStringList({"A", "B", "C", "D"}));
        p.prompts.expectMessage(kSystemMonitor, QString(), OperatorPrompts::Ok);
        dialog->cmdAdd_Click();
        QVERIFY(p.prompts.asked().last().text.contains(QStringLiteral("64 devices")));
        QCOMPARE(p.state.unitCount, 64);
        QCOMPARE(p.state.DeviceTable(64).Address, QStringLiteral("B"));
        QCOMPARE(readDeviceTableFile(p.state.setupPath).records.size(), 64);
        p.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestE2EBusTools)
#include "test_e2e_bus_tools.moc"
