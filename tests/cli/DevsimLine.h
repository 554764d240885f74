// dravelo-devsim serving its devices on a pseudo-terminal behind a link in a temporary folder, and a
// configuration folder (Dravelo.conf, setup.dat) for dravelo-cli, for the tests that run the command line.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class DevsimLine {
public:
    ~DevsimLine() { stop(); }

    // Starts dravelo-devsim with `args` on a link in the temporary folder; false when it did not come up.
    bool start(const QStringList& args) {
        link = dir.filePath(QStringLiteral("tty"));
        m_proc.start(QStringLiteral(DEVSIM_PATH), QStringList{QStringLiteral("--link"), link} + args);
        if (!m_proc.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!m_proc.canReadLine() && !deadline.hasExpired() &&
               m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
        }
        ptyPath = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
        return !ptyPath.isEmpty();
    }
    void stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // A setup.dat of two devices: A on 0 to 5 V, 100 SLPM; C on 4 to 20 mA, 50 in %FS. B and D (served by
    // the simulator) are not in it.
    void writeConfig() {
        QFile setup(dir.filePath(QStringLiteral("setup.dat")));
        QVERIFY(setup.open(QIODevice::WriteOnly));
        setup.write("\"1\",\"A\",\"Air\",100,3,0,0,0,0,0,0,0,0,0,0,0\r\n"
                    "\"2\",\"C\",\"Argon\",50,2,1,0,0,0,0,0,0,0,0,0,0\r\n");
        QFile conf(dir.filePath(QStringLiteral("Dravelo.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Properties]\nSettings=9600,n,8,1\n");
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    QString configDir() const { return dir.path(); }

    QTemporaryDir dir;
    QString link;
    QString ptyPath;

private:
    QProcess m_proc;
};

// A finished dravelo-cli run.
struct CliRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QList<QByteArray> lines; // standard output, a line each
    QString errors;          // standard error
};

inline CliRun runCli(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.start(QStringLiteral(CLI_PATH), args);
    CliRun r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            r.lines << line;
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
