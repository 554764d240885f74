// One port, one owner: a second opener of a port (through the same path, the device behind it or another
// link) is refused with the holder's name and process, whether the holder is the command line or this
// process's serial control; a lock file whose process is gone is taken over.
#include "DevsimLine.h"
#include "PortLock.h"
#include "QSerialPortControl.h"

#include <QCoreApplication>
#include <QLockFile>

#include <csignal>
#include <unistd.h>

namespace {

// The comm name the kernel keeps for this process (at most 15 characters).
QString ownName() {
    QFile f(QStringLiteral("/proc/self/comm"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
}

} // namespace

class TestPortLock : public QObject {
    Q_OBJECT
private slots:
    void lockNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("usb adapter") << "/dev/ttyUSB0"
                                     << "LCK..ttyUSB0";
        QTest::newRow("pseudo-terminal") << "/dev/pts/3"
                                         << "LCK..pts_3";
        QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI"
                                    << "LCK..serial_by-id_usb-FTDI";
        QTest::newRow("outside /dev") << "/tmp/tty"
                                      << "LCK.._tmp_tty";
    }
    void lockNames() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(portlock::lockName(path), name);
    }

    // Which path each opener uses: the simulator's link or the pseudo-terminal it leads to.
    void cliRefusedWhileThisProcessHolds_data() {
        QTest::addColumn<bool>("holderOnLink");
        QTest::addColumn<bool>("cliOnLink");
        QTest::newRow("both on the link") << true << true;
        QTest::newRow("holder on the link, second on the device") << true << false;
        QTest::newRow("holder on the device, second on the link") << false << true;
        QTest::newRow("both on the device") << false << false;
    }
    void cliRefusedWhileThisProcessHolds() {
        QFETCH(bool, holderOnLink);
        QFETCH(bool, cliOnLink);
        DevsimLine line;
        QVERIFY(line.start({}));
        line.writeConfig();
        const QString holderPath = holderOnLink ? line.link : line.ptyPath;
        QSerialPortControl port([holderPath](int) { return holderPath; });
        QCOMPARE(port.setPortOpen(true), QString());

        const QString cliPath = cliOnLink ? line.link : line.ptyPath;
        const CliRun r = runCli({QStringLiteral("read"), QStringLiteral("A"), QStringLiteral("--port"),
                                 cliPath, QStringLiteral("--config"), line.configDir()});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.errors.trimmed(), QStringLiteral("dravelo-cli: %1 is in use by %2, process %3")
                                         .arg(cliPath, ownName())
                                         .arg(QCoreApplication::applicationPid()));

        // Once closed, the port is free for the next one.
        QCOMPARE(port.setPortOpen(false), QString());
        QCOMPARE(runCli({QStringLiteral("read"), QStringLiteral("A"), QStringLiteral("--port"), cliPath,
                         QStringLiteral("--config"), line.configDir()})
                     .exitCode,
                 0);
    }

    void thisProcessRefusedWhileTheCliHolds() {
        DevsimLine line;
        QVERIFY(line.start({}));
        line.writeConfig();
        QProcess cli;
        cli.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("watch"), QStringLiteral("A"), QStringLiteral("--port"), line.link,
                   QStringLiteral("--config"), line.configDir()});
        QVERIFY(cli.waitForStarted(5000));
        QVERIFY(cli.waitForReadyRead(10000)); // it has the port once it reads
        const QString expected = QStringLiteral("%1 is in use by dravelo-cli, process %2");
        for (const QString& path : {line.link, line.ptyPath}) {
            QSerialPortControl port([path](int) { return path; });
            QCOMPARE(port.setPortOpen(true), expected.arg(path).arg(cli.processId()));
            QVERIFY(!port.PortOpen());
        }
        ::kill(pid_t(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
    }

    void staleLockIsTakenOver() {
        const QString dir = portlock::lockDirectory();
        if (dir.isEmpty())
            QSKIP("no lock folder this user may write: exclusive mode alone");
        DevsimLine line;
        QVERIFY(line.start({}));
        // A lock of the device left by a process that is gone.
        QProcess gone;
        gone.start(QStringLiteral("/bin/true"));
        QVERIFY(gone.waitForFinished(5000));
        const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 0;
        QVERIFY(deadPid == 0 || ::kill(pid_t(deadPid), 0) != 0);
        const QString lockFile = QDir(dir).filePath(portlock::lockName(line.ptyPath));
        QFile stale(lockFile);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QStringLiteral("%1\n").arg(deadPid > 0 ? deadPid : 999999, 10).toLatin1());
        stale.close();
        QVERIFY(!portlock::holderOf(line.link).has_value());

        QSerialPortControl port([&line](int) { return line.link; });
        QCOMPARE(port.setPortOpen(true), QString());
        const std::optional<portlock::Holder> holder = portlock::holderOf(line.ptyPath);
        QVERIFY(holder.has_value());
        QCOMPARE(holder->pid, QCoreApplication::applicationPid());
        QCOMPARE(port.setPortOpen(false), QString());
        QVERIFY(!QFile::exists(lockFile));
    }
};

QTEST_GUILESS_MAIN(TestPortLock)
#include "test_port_lock.moc"
