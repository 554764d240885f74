// Faults end to end: a device that stops answering, garbled and split replies, a framing error, the port
// vanishing while open, logs on a full disk, an unwritable setup.dat, a save killed half-way, and a settings
// store full of junk. The program reports each plainly, loses nothing it wrote, and never hangs or crashes.
#include "BigTable.h"
#include "DeviceTableFile.h"
#include "E2EProgram.h"

#include "LocalWait.h"
#include "NumberText.h"
#include "SimulatedLineControl.h"
#include "SingleUnitMonitor.h"
#include "SingleUnitPane.h"
#include "frmDProp.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

namespace {
const QString kQuitOrIgnore = QStringLiteral("Click Cancel to quit, OK to ignore.");

// Files larger than `bytes` cannot be written by this process while it lives (even by root).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of the process being killed
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};
} // namespace

class TestE2EFaults : public QObject {
    Q_OBJECT
private slots:
    // The device never answers: the reply watchdog reports it once within a few seconds; the monitor polls
    // one frame at a time, each waiting out its reply time, and the pane shows that it has no reading.
    void deviceStopsAnswering() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim({QStringLiteral("--silent"), QStringLiteral("A")}),
                 qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("0"));
        p.start();
        frmTerminal& w = p.win();
        p.prompts.expectMessage(QStringLiteral("Communication Error"), QStringLiteral("No connection!"),
                                OperatorPrompts::Ok);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(p.comm->PortOpen());
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 8000);
        QCOMPARE(p.app->singleView->pane().lblRead->text(), QStringLiteral("---")); // nothing was ever read
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(!p.state.autoSingleActive);
        QVERIFY(!p.comm->PortOpen());
        const QByteArray got = p.received();
        QVERIFY(got.count(">At\r") >= 2);
        QCOMPARE(got.count(">At\r") * 4, got.size());
        p.prompts.verifyAllUsed();
    }

    // A reply that does not begin with "#" while one is awaited: the bad-reply box; OK goes on (and the next
    // bad reply asks again), Cancel closes the port.
    void garbledReplies() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim({QStringLiteral("--garble"), QStringLiteral("A")}),
                 qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("1")); // 100 ms
        p.start();
        frmTerminal& w = p.win();
        p.prompts.expectMessage(kQuitOrIgnore, QLatin1String(""), OperatorPrompts::Ok);
        p.prompts.expectMessage(kQuitOrIgnore, QLatin1String(""), OperatorPrompts::Cancel);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 3000);
        QVERIFY(!p.comm->PortOpen());
        QVERIFY(!w.mnuOpen->isChecked());
        QVERIFY(p.prompts.beeps() >= 2);
        // Cancel closed the line, and the monitor stopped with it as its own stop command stops it.
        QVERIFY(!p.state.autoSingleActive);
        QVERIFY(!w.mnuAutoS->isChecked());
        QVERIFY(w.mnuAutoM->isEnabled() || p.state.rs232Selected);
        QVERIFY(p.received().startsWith(">At\r>At\r"));
        p.prompts.verifyAllUsed();
    }

    // Every reply arrives in two pieces. Polled slowly enough that each tail comes before the next poll,
    // nothing is awaited when the tail comes: no box; the monitor should still show the device's reading.
    void splitReplies() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim({QStringLiteral("--split"), QStringLiteral("A")}), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("4")); // 400 ms
        p.start();
        frmTerminal& w = p.win();
        SingleUnitPane& pane = p.app->singleView->pane();
        w.routeToolbarButton(QStringLiteral("StartAS"));
        pane.hscSetP->setValue(500);
        QTRY_VERIFY_WITH_TIMEOUT(p.received().contains(">Ar2.50\r"), 2000);
        // The pieces of a split reply are put together before the monitor reads them: the reading follows
        // the set point and the #OK acknowledges it.
        QTRY_VERIFY_WITH_TIMEOUT(numtext::toNumber(pane.lblRead->text()) >= 40.0, 2500);
        QTRY_VERIFY_WITH_TIMEOUT(!p.state.DeviceTable(1).SetPointPending, 2000);
        QVERIFY(p.received().count(">Ar2.50\r") <= 3);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(!p.state.autoSingleActive);
        QVERIFY(!p.comm->PortOpen());
        QVERIFY(p.prompts.asked().isEmpty());
    }

    // The simulated line raises a framing error with a reply: the status bar names it and the operator's
    // Cancel closes the port.
    void framingErrorOnTheSimulatedLine() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        p.settings->setPortPath(1, QStringLiteral("sim"));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("2"));
        p.start();
        frmTerminal& w = p.win();
        p.prompts.expectMessage(kQuitOrIgnore, QStringLiteral("Framing Error"), OperatorPrompts::Cancel);
        w.routeToolbarButton(QStringLiteral("StartAS"));
        QVERIFY(p.comm->PortOpen());
        auto* line = qobject_cast<SimulatedLineControl*>(p.comm->backend());
        QVERIFY(line);
        SimDevice* dev = line->simulator().device(u'A');
        QVERIFY(dev);
        dev->faults().framing = true;
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 3000);
        QCOMPARE(p.panel(QStringLiteral("Status")), QStringLiteral("Status: Framing Error"));
        QVERIFY(!p.comm->PortOpen());
        QVERIFY(p.prompts.beeps() >= 1);
        QVERIFY(!p.state.autoSingleActive); // the monitor ended with the line
        p.prompts.verifyAllUsed();
    }

    // The pseudo-terminal vanishes while the port is open (devsim killed): the window shows the port closed,
    // the operator is told, and the open log keeps everything written before.
    void portVanishes_data() {
        QTest::addColumn<bool>("monitor");
        QTest::newRow("terminal with communications log") << false;
        QTest::newRow("monitor with auto log") << true;
    }
    void portVanishes() {
        QFETCH(bool, monitor);
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.settings->write(QStringLiteral("Time_ss"), QStringLiteral("0"));
        p.settings->write(QStringLiteral("Time_sr"), QStringLiteral("0"));
        p.settings->write(QStringLiteral("Reconnect"), QStringLiteral("False"));
        p.start();
        frmTerminal& w = p.win();
        const QString log = p.path(QStringLiteral("kept.log"));
        if (monitor) {
            p.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), log);
            w.routeToolbarButton(QStringLiteral("ALogO"));
            w.routeToolbarButton(QStringLiteral("RStart"));
            w.routeToolbarButton(QStringLiteral("StartAS"));
            QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count(",0.000\t,") >= 1, 3000);
        } else {
            p.prompts.expectOpenFile(QStringLiteral("Open Communications Log File"), log);
            w.routeToolbarButton(QStringLiteral("OpenLogFile"));
            w.runCommand(QStringLiteral("mnuStart"));
            for (const char c : QByteArray(">At"))
                QTest::keyClick(w.txtTerm, c);
            QTest::keyClick(w.txtTerm, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(readAll(log), QByteArray("#0\r\n"), 3000);
        }
        QVERIFY(p.comm->PortOpen());
        const QByteArray before = readAll(log);

        // With a monitor running, one box says that the line was lost and that the monitor stopped.
        if (monitor)
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        else
            p.prompts.expectMessage(kQuitOrIgnore, QString(), OperatorPrompts::Ok);
        p.devsim.kill();
        QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 3000);
        const QString told = p.prompts.asked().last().text;
        QVERIFY2(told.contains(p.path(QStringLiteral("tty"))), qPrintable(told));
        QVERIFY(!p.comm->PortOpen());
        QVERIFY(!w.mnuOpen->isChecked());
        QCOMPARE(w.frontIndicator(), w.imgNotConnected);
        QVERIFY(readAll(log).startsWith(before));

        if (monitor) {
            QVERIFY2(told.contains(QStringLiteral("single-unit monitor was stopped")), qPrintable(told));
            QVERIFY(!p.state.autoSingleActive);
            w.routeToolbarButton(QStringLiteral("ALogC"));
            const QByteArray all = readAll(log);
            QVERIFY(all.startsWith(before));
            QVERIFY(all.contains("\r\r\nClosed:"));
        } else {
            w.runCommand(QStringLiteral("mnuStop"));
            w.routeToolbarButton(QStringLiteral("CloseLogFile"));
            QCOMPARE(readAll(log), before);
        }
        p.prompts.verifyAllUsed();
    }

    // A log on a full disk: every failed write asks Retry or Cancel; Retry tries again, Cancel closes the
    // log.
    void logOnAFullDisk_data() {
        QTest::addColumn<bool>("autoLog");
        QTest::newRow("auto log") << true;
        QTest::newRow("communications log") << false;
    }
    void logOnAFullDisk() {
        QFETCH(bool, autoLog);
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A')});
        QVERIFY2(p.startDevsim(), qPrintable(p.devsim.error));
        p.start();
        frmTerminal& w = p.win();
        // A link, so that nothing the program does to the chosen path can touch /dev/full itself.
        const QString full = p.path(QStringLiteral("full.log"));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
        const QString replace = QStringLiteral("Replace existing file - %1?").arg(full);
        if (autoLog) {
            p.prompts.expectOpenFile(QStringLiteral("Open Auto Log File"), full);
            p.prompts.expectMessage(QStringLiteral("Dravelo"), replace, OperatorPrompts::No);
            // The header fails: Retry fails again, Cancel gives it up; the trailer of the close fails too.
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Retry);
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
            w.routeToolbarButton(QStringLiteral("ALogO"));
            QVERIFY(w.mnuFileALogO->isEnabled());
            QVERIFY(!w.mnuFileALogC->isEnabled());
            QCOMPARE(w.windowTitle(), QStringLiteral("Dravelo"));
        } else {
            p.prompts.expectOpenFile(QStringLiteral("Open Communications Log File"), full);
            p.prompts.expectMessage(QStringLiteral("Dravelo"), replace, OperatorPrompts::No);
            w.routeToolbarButton(QStringLiteral("OpenLogFile"));
            QVERIFY(w.mnuCloseLog->isEnabled());
            w.runCommand(QStringLiteral("mnuStart"));
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Retry);
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Cancel);
            for (const char c : QByteArray(">At"))
                QTest::keyClick(w.txtTerm, c);
            QTest::keyClick(w.txtTerm, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(p.prompts.pending(), 0, 3000);
            QVERIFY(w.mnuOpenLog->isEnabled());
            QVERIFY(!w.mnuCloseLog->isEnabled());
            // The terminal shows the reply all the same.
            QTRY_VERIFY_WITH_TIMEOUT(w.txtTerm->toPlainText().contains(QStringLiteral("#0")), 2000);
            w.runCommand(QStringLiteral("mnuStop"));
        }
        const QList<ScriptedPrompts::Asked>& asked = p.prompts.asked();
        QVERIFY2(asked.last().text.contains(QStringLiteral("space"), Qt::CaseInsensitive),
                 qPrintable(asked.last().text));
        QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
        p.prompts.verifyAllUsed();
    }

    // setup.dat cannot be written: the device dialog's OK says why, stays open, and the old file stays whole;
    // once the cause is gone, OK writes it.
    void setupFileUnwritable() {
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A'), E2EProgram::device(2, u'B')});
        const QByteArray old = readAll(p.state.setupPath);
        p.start();
        const auto dialogDialog = p.app->deviceDialog();
        frmDProp& dialog = *dialogDialog;
        dialog.txtName->setText(QStringLiteral("Renamed"));
        p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        {
            const FileSizeLimit limit(16);
            QVERIFY(limit.ok());
            dialog.cmdOK_Click();
        }
        QCOMPARE(p.prompts.pending(), 0);
        const QString told = p.prompts.asked().last().text;
        QVERIFY2(told.contains(p.state.setupPath) && told.contains(QStringLiteral("too large")),
                 qPrintable(told));
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // not accepted: the dialog stays
        QCOMPARE(readAll(p.state.setupPath), old);
        // No half-written file is left beside it.
        QCOMPARE(QDir(p.dir.path()).entryList({QStringLiteral("setup.dat*")}, QDir::Files),
                 QStringList{"setup.dat"});

        dialog.cmdOK_Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const DeviceTableLoad load = readDeviceTableFile(p.state.setupPath);
        QCOMPARE(load.records.size(), 2);
        QCOMPARE(load.records[0].Name, QStringLiteral("Renamed"));
        p.prompts.verifyAllUsed();
    }

    // kill -9 in the middle of saves: setup.dat always parses to one whole table, the old or the new.
    void killedDuringSaveLeavesAWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setup.dat"));
        const QList<DeviceRecord> oldTable = bigtable::make(QStringLiteral("old"));
        const QList<DeviceRecord> newTable = bigtable::make(QStringLiteral("new"));
        QVERIFY(writeDeviceTableFile(path, oldTable).isEmpty());
        auto same = [](const QList<DeviceRecord>& a, const QList<DeviceRecord>& b) {
            if (a.size() != b.size())
                return false;
            for (int i = 0; i < a.size(); ++i)
                if (!a[i].sameStoredFields(b[i]))
                    return false;
            return true;
        };
        int sawOld = 0, sawNew = 0;
        for (const int delayMs : {3, 17, 41, 73, 109, 151}) {
            QProcess writer;
            writer.start(QStringLiteral(SETUP_WRITER_PATH), {path});
            QVERIFY(writer.waitForStarted(5000));
            QVERIFY(writer.waitForReadyRead(5000)); // "writing": the loop runs
            QTest::qSleep(delayMs);
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished(5000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            const DeviceTableLoad load = readDeviceTableFile(path);
            QVERIFY2(load.problems.isEmpty(), qPrintable(load.problems.join(u'\n')));
            const bool isOld = same(load.records, oldTable);
            const bool isNew = same(load.records, newTable);
            QVERIFY2(
                isOld || isNew,
                qPrintable(QStringLiteral("after %1 ms: %2 records").arg(delayMs).arg(load.records.size())));
            sawOld += isOld;
            sawNew += isNew;
        }
        qInfo("old table %d times, new table %d times", sawOld, sawNew);
    }

    // Every value of the settings store is junk: start-up still opens the window, says what it could not
    // use, and the program stays usable and closes cleanly.
    void malformedSettingsStore_data() {
        QTest::addColumn<bool>("junkLineSettings");
        QTest::newRow("every key junk") << true;
        QTest::newRow("junk past the line settings") << false;
    }
    void malformedSettingsStore() {
        QFETCH(bool, junkLineSettings);
        E2EProgram p;
        p.writeSetup({E2EProgram::device(1, u'A'), E2EProgram::device(2, u'B')});
        const QStringList keys = {"Settings", "CommPort", "Handshaking", "Echo",     "Time_ss",
                                  "Time_sr",  "Time_ms",  "Time_mr",     "Cur_unit", "Interface"};
        for (const QString& key : keys)
            p.settings->write(key, QStringLiteral("\x01junk,,;\"%1\"").arg(key));
        if (!junkLineSettings) {
            p.settings->write(QStringLiteral("Settings"), QStringLiteral("9600,n,8,1"));
            p.settings->write(QStringLiteral("Handshaking"), QStringLiteral("0"));
        }
        p.settings->setPortPath(1, QStringLiteral("sim"));
        if (junkLineSettings) {
            // The line settings are refused with the control's own words; start-up ends there.
            p.prompts.expectMessage(QStringLiteral("Dravelo"), QString(), OperatorPrompts::Ok);
        }
        p.start();
        frmTerminal& w = p.win();
        QVERIFY(w.isVisible());
        if (junkLineSettings) {
            QVERIFY2(p.prompts.asked().first().text.contains(QStringLiteral("junk")),
                     qPrintable(p.prompts.asked().first().text));
            QVERIFY(p.state.startupEndedEarly);
            QCOMPARE(p.comm->Settings(), QStringLiteral("9600,n,8,1"));
            // Commands that need a device say why they cannot run.
            p.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
            w.routeToolbarButton(QStringLiteral("StartAS"));
            QVERIFY(!p.state.autoSingleActive);
        } else {
            // Defaults where the values are unusable: the first device, RS-232, the shortest intervals.
            QCOMPARE(p.state.unitCount, 2);
            QCOMPARE(p.state.currentUnit, 1);
            QVERIFY(p.state.rs232Selected);
            QVERIFY(!p.state.echoOn);
            QCOMPARE(p.panel(QStringLiteral("Interface")), QStringLiteral("Interface: RS232"));
            QVERIFY(p.state.timeSsIndex >= 0 && p.state.timeSsIndex <= 12);
            QVERIFY(p.state.timeSrIndex >= 0 && p.state.timeSrIndex <= 12);
            // The simulated line still works: a short monitor run reads device A.
            w.routeToolbarButton(QStringLiteral("StartAS"));
            QVERIFY(p.comm->PortOpen());
            QTRY_VERIFY_WITH_TIMEOUT(!p.app->singleView->pane().lblRead->text().isEmpty(), 3000);
            w.routeToolbarButton(QStringLiteral("StartAS"));
            QVERIFY(!p.comm->PortOpen());
        }
        QVERIFY(w.close());
        p.prompts.verifyAllUsed();
    }
};

QTEST_MAIN(TestE2EFaults)
#include "test_e2e_faults.moc"
