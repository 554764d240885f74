// dravelo-devsim as a line: answers paced byte by byte at --baud and held back by --answer-ms, a fault
// schedule (--faults) with a window of silence and the line vanishing and coming back behind the same link,
// and the reply log (--reply-log) read while it runs. A functional check with generous bounds, not a measure
// of speed.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A byte from the pty and when it came (ms since the frame was written).
struct Arrival {
    double atMs;
    char byte;
};

// The program's end of the line: the pty's slave opened raw, not blocking.
class Port {
public:
    explicit Port(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            termios tio{};
            if (tcgetattr(m_fd, &tio) == 0) {
                cfmakeraw(&tio);
                tcsetattr(m_fd, TCSANOW, &tio);
            }
        }
    }
    ~Port() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

    // Writes `frame` and collects what comes back until a CR or `timeoutMs`, each byte with its time.
    QList<Arrival> ask(const QByteArray& frame, int timeoutMs) {
        QList<Arrival> got;
        if (::write(m_fd, frame.constData(), size_t(frame.size())) != frame.size())
            return got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && (got.isEmpty() || got.last().byte != '\r')) {
            char buf[64];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            const double at = double(t.nsecsElapsed()) / 1e6;
            for (ssize_t i = 0; i < n; ++i)
                got.append({at, buf[i]});
            if (n <= 0)
                QThread::usleep(500);
        }
        return got;
    }

private:
    int m_fd = -1;
};

QByteArray bytesOf(const QList<Arrival>& arrivals) {
    QByteArray out;
    for (const Arrival& a : arrivals)
        out += a.byte;
    return out;
}

// dravelo-devsim with these arguments; the first line it prints is the pty's path.
class Devsim {
public:
    ~Devsim() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(3000)) {
                m_proc.kill();
                m_proc.waitForFinished(3000);
            }
        }
    }
    bool start(const QStringList& args) {
        m_proc.start(QStringLiteral(DEVSIM_PATH), args);
        if (!m_proc.waitForStarted(5000))
            return false;
        ptyPath = readLine(5000);
        return !ptyPath.isEmpty();
    }
    // The next line it prints, or empty after `timeoutMs`.
    QString readLine(int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_proc.canReadLine() && !deadline.hasExpired() &&
               m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
        }
        return QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    }
    QProcess& process() { return m_proc; }
    QString ptyPath;

private:
    QProcess m_proc;
};

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QList<QByteArrayList> logLines(const QString& path) {
    QFile f(path);
    QList<QByteArrayList> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << line.split('\t');
    return out;
}

} // namespace

class TestDevsimLine : public QObject {
    Q_OBJECT
private slots:
    // "#4000\r" is six characters: from its first byte to its last five character times pass, and the
    // bytes come spread over them rather than in one piece.
    void answersPacedByBaud_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("300") << 300;
        QTest::newRow("1200") << 1200;
    }
    void answersPacedByBaud() {
        QFETCH(int, baud);
        Devsim sim;
        QVERIFY(sim.start({QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--noise"),
                           QStringLiteral("0")}));
        Port port(sim.ptyPath);
        QVERIFY(port.isOpen());
        const QList<Arrival> got = port.ask(">Ct\r", 5000);
        QCOMPARE(bytesOf(got), QByteArray("#4000\r"));
        const double charMs = 10000.0 / baud;
        const double span = got.last().atMs - got.first().atMs;
        QVERIFY2(span >= 5 * charMs * 0.7 && span <= 5 * charMs + 150.0, qPrintable(QString::number(span)));
        QSet<double> times;
        for (const Arrival& a : got)
            times.insert(a.atMs);
        QVERIFY2(times.size() >= 4, qPrintable(QString::number(times.size())));
        QVERIFY(got.first().atMs >= charMs * 0.7); // not before its first character has crossed the line
    }

    // --answer-ms holds every answer back that long after the frame's end; a late device's --late-ms comes
    // on top; with --pace-frames the frame ends when its last character would have crossed the line. Only
    // "not before" is checked: how much later depends on the machine.
    void answerDelay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("notBeforeMs");
        QTest::newRow("every device") << QStringList{QStringLiteral("--answer-ms"), QStringLiteral("250")}
                                      << QByteArray(">Ct\r") << QByteArray("#4000\r") << 250.0;
        QTest::newRow("late device on top")
            << QStringList{QStringLiteral("--answer-ms"), QStringLiteral("150"),
                           QStringLiteral("--late"),      QStringLiteral("A"),
                           QStringLiteral("--late-ms"),   QStringLiteral("300")}
            << QByteArray(">At\r") << QByteArray("#0\r") << 450.0;
        QTest::newRow("others not late") << QStringList{QStringLiteral("--answer-ms"), QStringLiteral("150"),
                                                        QStringLiteral("--late"),      QStringLiteral("A"),
                                                        QStringLiteral("--late-ms"),   QStringLiteral("300")}
                                         << QByteArray(">Bt\r") << QByteArray("#0\r") << 150.0;
        // At 1200 baud the frame's four characters take 33.3 ms on the line and the answer's first 8.3 ms.
        QTest::newRow("paced frame") << QStringList{QStringLiteral("--baud"), QStringLiteral("1200"),
                                                    QStringLiteral("--answer-ms"), QStringLiteral("0"),
                                                    QStringLiteral("--pace-frames")}
                                     << QByteArray(">Ct\r") << QByteArray("#4000\r") << 41.0;
    }
    void answerDelay() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        QFETCH(double, notBeforeMs);
        Devsim sim;
        QVERIFY(sim.start(QStringList{QStringLiteral("--baud"), QStringLiteral("115200"),
                                      QStringLiteral("--noise"), QStringLiteral("0")} +
                          args));
        Port port(sim.ptyPath);
        QVERIFY(port.isOpen());
        const QList<Arrival> got = port.ask(frame, 5000);
        QCOMPARE(bytesOf(got), reply);
        QVERIFY2(got.first().atMs >= notBeforeMs, qPrintable(QString::number(got.first().atMs)));
    }

    // An answer delay that is not a number of milliseconds stops devsim before it serves anything.
    void badAnswerDelayRefused() {
        for (const QString& bad : {QStringLiteral("-5"), QStringLiteral("soon")}) {
            QProcess p;
            p.start(QStringLiteral(DEVSIM_PATH), {QStringLiteral("--answer-ms"), bad});
            QVERIFY(p.waitForFinished(5000));
            QCOMPARE(p.exitCode(), 2);
            QCOMPARE(p.readAllStandardOutput(), QByteArray());
            QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("--answer-ms")));
        }
    }

    // A device silent in its window answers after it, and the reply log tells of both while devsim runs.
    void faultWindowAndReplyLog() {
        QTemporaryDir dir;
        const QString faults = dir.filePath(QStringLiteral("faults.txt"));
        const QString log = dir.filePath(QStringLiteral("replies.log"));
        writeFile(faults, "# A keeps quiet for the first second\n0 1.0 A silent\n");
        Devsim sim;
        QVERIFY(sim.start({QStringLiteral("--noise"), QStringLiteral("0"), QStringLiteral("--faults"), faults,
                           QStringLiteral("--reply-log"), log}));
        Port port(sim.ptyPath);
        QVERIFY(port.isOpen());
        QCOMPARE(bytesOf(port.ask(">At\r", 300)), QByteArray());
        QCOMPARE(bytesOf(port.ask(">Bt\r", 2000)), QByteArray("#0\r"));
        QTest::qWait(1200);
        QCOMPARE(bytesOf(port.ask(">At\r", 2000)), QByteArray("#0\r"));

        const QList<QByteArrayList> lines = logLines(log); // devsim still runs
        QCOMPARE(lines.size(), 3);
        for (const QByteArrayList& l : lines)
            QCOMPARE(l.size(), 6);
        QCOMPARE(lines[0].mid(1, 4), (QByteArrayList{"A", ">At\\r", "", "silent"}));
        QCOMPARE(lines[1].mid(1, 4), (QByteArrayList{"B", ">Bt\\r", "#0\\r", "ok"}));
        QCOMPARE(lines[2].mid(1, 4), (QByteArrayList{"A", ">At\\r", "#0\\r", "ok"}));
        QVERIFY(lines[0][0].toDouble() < 1000.0);
        QVERIFY(lines[2][5].toDouble() >= 1000.0); // received after the window
        for (const QByteArrayList& l : lines) {
            QVERIFY(l[0].toDouble() >= l[5].toDouble()); // the answer starts after its frame came
            QCOMPARE(l[0].mid(l[0].indexOf('.') + 1).size(), 3);
        }
    }

    // The line vanishes in its window (the link goes away) and comes back on a new pty behind the link.
    void lineVanishesAndComesBack() {
        QTemporaryDir dir;
        const QString faults = dir.filePath(QStringLiteral("faults.txt"));
        const QString link = dir.filePath(QStringLiteral("tty"));
        writeFile(faults, "0.5 1.2 line vanish\n");
        Devsim sim;
        QVERIFY(sim.start({QStringLiteral("--noise"), QStringLiteral("0"), QStringLiteral("--faults"), faults,
                           QStringLiteral("--link"), link}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath);
        {
            Port port(link);
            QVERIFY(port.isOpen());
            QCOMPARE(bytesOf(port.ask(">At\r", 2000)), QByteArray("#0\r"));
            QCOMPARE(sim.readLine(3000), QStringLiteral("vanished"));
            QVERIFY(!QFileInfo::exists(link));
            QCOMPARE(bytesOf(port.ask(">At\r", 200)), QByteArray()); // nobody behind the old pty
        }
        const QString relinked = sim.readLine(3000);
        QVERIFY2(relinked.startsWith(QStringLiteral("relinked /")), qPrintable(relinked));
        const QString path = relinked.mid(QStringLiteral("relinked ").size());
        QCOMPARE(QFileInfo(link).symLinkTarget(), path);
        Port again(link);
        QVERIFY(again.isOpen());
        QCOMPARE(bytesOf(again.ask(">Ct\r", 2000)), QByteArray("#4000\r"));
    }

    // A bad schedule stops devsim before it serves anything, naming the line.
    void badScheduleRefused() {
        QTemporaryDir dir;
        const QString faults = dir.filePath(QStringLiteral("faults.txt"));
        writeFile(faults, "0 1 A silent\n2 1 B garble\n");
        QProcess p;
        p.start(QStringLiteral(DEVSIM_PATH), {QStringLiteral("--faults"), faults});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("line 2: the window ends (1 s) before it begins (2 s)")),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestDevsimLine)
#include "test_devsim_line.moc"
