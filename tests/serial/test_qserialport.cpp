// The real port backend against dravelo-devsim on a pseudo-terminal: open, settings applied to the line,
// frames answered, refusals from the platform, a line without modem lines, and the device going away.
#include "LocalWait.h"
#include "QSerialPortControl.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

// dravelo-devsim as a child process; its pty path is the first line it prints.
class Devsim {
public:
    explicit Devsim(const QStringList& args = {}) {
        m_proc.setProgram(QStringLiteral(DEVSIM_PATH));
        m_proc.setArguments(QStringList{QStringLiteral("--noise"), QStringLiteral("0")} + args);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (m_proc.waitForStarted(5000)) {
            while (!m_proc.canReadLine() && m_proc.waitForReadyRead(5000)) {
            }
            path = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
        }
    }
    ~Devsim() { kill(); }
    void kill() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    void terminate() {
        m_proc.terminate();
        m_proc.waitForFinished(5000);
    }
    [[nodiscard]] bool running() const { return m_proc.state() == QProcess::Running; }
    [[nodiscard]] int exitCode() const { return m_proc.exitCode(); }
    QString path;

private:
    QProcess m_proc;
};

std::unique_ptr<QSerialPortControl> controlFor(const QString& path) {
    return std::make_unique<QSerialPortControl>([path](int) { return path; });
}

// Sends a frame and collects what the receive events deliver until a CR has come.
QByteArray roundTrip(SerialControl& c, const QByteArray& frame, int* receiveEvents = nullptr) {
    QByteArray got;
    int events = 0;
    QMetaObject::Connection conn = QObject::connect(&c, &SerialControl::OnComm, &c, [&] {
        if (c.CommEvent() == SerialControl::comEvReceive) {
            ++events;
            got += c.Input();
        }
    });
    if (c.Output(frame).isEmpty())
        (void)LocalWait::until([&] { return got.endsWith('\r'); }, 3000, 5);
    QObject::disconnect(conn);
    if (receiveEvents)
        *receiveEvents = events;
    return got;
}

// The line's termios as the kernel holds it, read through a descriptor of our own.
bool lineTermios(const QString& path, termios& out) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = tcgetattr(fd, &out) == 0;
    ::close(fd);
    return ok;
}

// Modem lines set by the test.
class FakePins final : public PinSource {
public:
    PinRead next;
    int reads = 0;
    PinRead read() override {
        ++reads;
        return next;
    }
    QString setDtr(bool) override { return {}; }
};

} // namespace

class TestQSerialPort : public QObject {
    Q_OBJECT
private slots:
    void frameAnsweredAndSetPointAcknowledged() {
        QTemporaryDir dir;
        const QString record = dir.filePath("record");
        Devsim sim({QStringLiteral("--record"), record});
        QVERIFY(!sim.path.isEmpty());
        auto c = controlFor(sim.path);
        QCOMPARE(c->portDescription(), QStringLiteral("Com1 (%1)").arg(sim.path));
        QCOMPARE(c->setPortOpen(true), QString());
        QVERIFY(c->PortOpen());
        int events = 0;
        QCOMPARE(roundTrip(*c, ">At\r", &events), QByteArray("#0\r"));
        QVERIFY(events >= 1);
        QCOMPARE(roundTrip(*c, ">Ar2.50\r"), QByteArray("#OK\r"));
        QCOMPARE(roundTrip(*c, ">Ct\r"), QByteArray("#4000\r"));
        QCOMPARE(c->OutBufferCount(), 0);
        QCOMPARE(c->setPortOpen(false), QString());
        QVERIFY(!c->PortOpen());
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(">At\r>Ar2.50\r>Ct\r"));
    }

    void sendEventAfterTheWrite() {
        Devsim sim;
        auto c = controlFor(sim.path);
        QCOMPARE(c->setPortOpen(true), QString());
        QList<int> codes;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] { codes << c->CommEvent(); });
        QCOMPARE(c->Output(">Zt\r"), QString()); // nobody answers
        QVERIFY(codes.isEmpty());
        QVERIFY(LocalWait::until([&] { return !codes.isEmpty(); }, 3000, 5) == LocalWait::Result::Done);
        (void)LocalWait::sleepMs(50);
        QCOMPARE(codes, QList<int>{SerialControl::comEvSend});
    }

    // A receive handler that waits on a nested event loop (as under a box): what arrives meanwhile is
    // announced after the handler returns, without waiting for the device to send more.
    void textArrivingWhileAHandlerWaitsIsAnnounced() {
        Devsim sim;
        auto c = controlFor(sim.path);
        QCOMPARE(c->setPortOpen(true), QString());
        QByteArray got;
        int events = 0;
        bool asked = false;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] {
            if (c->CommEvent() != SerialControl::comEvReceive)
                return;
            ++events;
            got += c->Input();
            if (!asked && got.endsWith('\r')) {
                asked = true;
                (void)c->Output(">Ct\r");      // answered while this handler still waits
                (void)LocalWait::sleepMs(300); // the device answers long before this ends
            }
        });
        QCOMPARE(c->Output(">At\r"), QString());
        QVERIFY(LocalWait::until([&] { return got.count('\r') >= 2; }, 3000, 5) == LocalWait::Result::Done);
        QCOMPARE(got, QByteArray("#0\r#4000\r"));
        QVERIFY(events >= 2);
    }

    // The settings reach the line itself, while open and at open. (A pseudo-terminal keeps 8 data bits
    // and no parity whatever it is told, so those are checked as refusals below.)
    void settingsAppliedToTheLine() {
        Devsim sim;
        auto c = controlFor(sim.path);
        QCOMPARE(c->setSettings("4800,N,8,2"), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        termios t{};
        QVERIFY(lineTermios(sim.path, t));
        QCOMPARE(cfgetospeed(&t), speed_t(B4800));
        QVERIFY(t.c_cflag & CSTOPB);
        QVERIFY(!(t.c_cflag & CRTSCTS));

        QCOMPARE(c->setSettings("19200,N,8,1"), QString());
        QCOMPARE(c->setHandshaking(SerialControl::comRTS), QString());
        QVERIFY(lineTermios(sim.path, t));
        QCOMPARE(cfgetospeed(&t), speed_t(B19200));
        QVERIFY(!(t.c_cflag & CSTOPB));
        QVERIFY(t.c_cflag & CRTSCTS);
        QVERIFY(!(t.c_iflag & IXON));

        QCOMPARE(c->setHandshaking(SerialControl::comRTSXOnXOff), QString()); // runs on RTS/CTS
        QVERIFY(lineTermios(sim.path, t));
        QVERIFY(t.c_cflag & CRTSCTS);

        QCOMPARE(c->setHandshaking(SerialControl::comXOnXoff), QString());
        QVERIFY(lineTermios(sim.path, t));
        QVERIFY(!(t.c_cflag & CRTSCTS));
        QVERIFY(t.c_iflag & IXON);
        QCOMPARE(c->setHandshaking(SerialControl::comNone), QString());
        QCOMPARE(c->setSettings("9600,n,8,1"), QString());
        QCOMPARE(roundTrip(*c, ">Bt\r"), QByteArray("#0\r"));
    }

    void refusalsFromThePlatform() {
        auto missing = controlFor(QStringLiteral("/dev/dravelo-no-such-port"));
        const QString e = missing->setPortOpen(true);
        QVERIFY(!e.isEmpty());
        QVERIFY2(e.contains(QStringLiteral("/dev/dravelo-no-such-port")), qPrintable(e));
        QVERIFY(!missing->PortOpen());
        QVERIFY(!missing->Output(">At\r").isEmpty());

        // The pty takes 8 data bits only: 7 is refused with the platform's text, the old settings stay.
        Devsim sim;
        auto c = controlFor(sim.path);
        QCOMPARE(c->setPortOpen(true), QString());
        const QString refused = c->setSettings("9600,n,7,1");
        QVERIFY(!refused.isEmpty());
        QVERIFY2(refused.contains(QStringLiteral("9600,n,7,1")), qPrintable(refused));
        QCOMPARE(c->Settings(), QStringLiteral("9600,n,8,1"));
        QVERIFY(c->PortOpen());
        QCOMPARE(roundTrip(*c, ">At\r"), QByteArray("#0\r"));
        QCOMPARE(c->setPortOpen(false), QString());
        QCOMPARE(c->setSettings("9600,n,7,1"), QString()); // closed: accepted, then refused at open
        QVERIFY(!c->setPortOpen(true).isEmpty());
        QVERIFY(!c->PortOpen());
        QCOMPARE(c->setSettings("9600,n,8,1"), QString());
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(roundTrip(*c, ">At\r"), QByteArray("#0\r"));
    }

    void portInUseIsRefused() {
        Devsim sim;
        auto first = controlFor(sim.path);
        auto second = controlFor(sim.path);
        QCOMPARE(first->setPortOpen(true), QString());
        QVERIFY(!second->setPortOpen(true).isEmpty());
        QVERIFY(!second->PortOpen());
        QCOMPARE(roundTrip(*first, ">At\r"), QByteArray("#0\r"));
    }

    // A pseudo-terminal has no modem lines: the poll stays quiet, the operator's own reads say why.
    void lineWithoutModemLines() {
        Devsim sim;
        auto c = controlFor(sim.path);
        QCOMPARE(c->setPortOpen(true), QString()); // setting DTR at open fails quietly
        QList<int> codes;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] { codes << c->CommEvent(); });
        QSignalSpy lost(c.get(), &SerialControl::portLost);
        (void)LocalWait::sleepMs(4 * QSerialPortControl::kPollMs);
        QVERIFY(codes.isEmpty());
        QVERIFY(lost.isEmpty());
        for (const LineStateRead& r : {c->CDHolding(), c->CTSHolding(), c->DSRHolding()})
            QVERIFY2(r.error.contains(QStringLiteral("Inappropriate ioctl")), qPrintable(r.error));
        const QString dtr = c->setDTREnable(false);
        QVERIFY2(dtr.contains(QStringLiteral("Inappropriate ioctl")), qPrintable(dtr));
        QCOMPARE(c->DTREnable(), true);
        QVERIFY(c->PortOpen());
        QCOMPARE(roundTrip(*c, ">At\r"), QByteArray("#0\r"));
    }

    // The device goes away while the port is open (devsim killed, or ended by SIGTERM): the port is closed
    // and reported lost with a line error event, once.
    void deviceGoesAway_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("terminated") << false;
    }
    void deviceGoesAway() {
        QFETCH(bool, killed);
        auto sim = std::make_unique<Devsim>();
        auto c = controlFor(sim->path);
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(roundTrip(*c, ">At\r"), QByteArray("#0\r"));
        QList<int> codes;
        bool openAtEvent = true;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] {
            codes << c->CommEvent();
            openAtEvent = c->PortOpen();
        });
        QSignalSpy lost(c.get(), &SerialControl::portLost);
        if (killed) {
            sim->kill();
        } else {
            sim->terminate();
            QCOMPARE(sim->exitCode(), 0);
        }
        QVERIFY(lost.wait(3000));
        QVERIFY(LocalWait::until([&] { return codes.contains(SerialControl::comEventDCB); }, 2000, 5) ==
                LocalWait::Result::Done);
        (void)LocalWait::sleepMs(3 * QSerialPortControl::kPollMs);
        QCOMPARE(lost.size(), 1);
        QVERIFY(lost[0][0].toString().contains(sim->path));
        QCOMPARE(codes.count(SerialControl::comEventDCB), 1);
        QVERIFY(!openAtEvent);
        QVERIFY(!c->PortOpen());
        QVERIFY(!c->Output(">At\r").isEmpty());
        QCOMPARE(c->InBufferCount(), 0);
        QCOMPARE(c->setPortOpen(false), QString());
        QVERIFY(!c->setPortOpen(true).isEmpty()); // the pty is gone
    }

    void symlinkedPortAndCleanStop() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyDRAVELO");
        auto sim = std::make_unique<Devsim>(QStringList{QStringLiteral("--link"), link});
        QVERIFY(QFileInfo(link).isSymLink());
        auto c = controlFor(link);
        QCOMPARE(c->setPortOpen(true), QString());
        QCOMPARE(roundTrip(*c, ">Dt\r"), QByteArray("#4000\r"));
        QCOMPARE(c->setPortOpen(false), QString());
        sim->terminate();
        QCOMPARE(sim->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    }

    // Modem line changes from a fake source: one event per change, quiet when unreadable, lost when gone.
    void modemLineEventsFromThePoll() {
        Devsim sim;
        auto c = controlFor(sim.path);
        auto pins = std::make_unique<FakePins>();
        FakePins* p = pins.get();
        p->next.ok = true;
        p->next.cts = true;
        c->setPinSource(std::move(pins));
        QCOMPARE(c->setPortOpen(true), QString());
        QVERIFY(p->reads >= 1); // the baseline at open
        QList<int> codes;
        connect(c.get(), &SerialControl::OnComm, c.get(), [&] { codes << c->CommEvent(); });
        QCOMPARE(c->CTSHolding().state, true);

        p->next.cts = false;
        p->next.cd = true;
        c->pollLines();
        c->pollLines(); // no further change
        (void)LocalWait::sleepMs(20);
        QCOMPARE(codes, (QList<int>{SerialControl::comEvCTS, SerialControl::comEvCD}));

        const int readsBefore = p->reads;
        QVERIFY(LocalWait::until([&] { return p->reads >= readsBefore + 2; }, 2000, 5) ==
                LocalWait::Result::Done);
        p->next.ri = true; // the timer's poll finds the ring
        QVERIFY(LocalWait::until([&] { return codes.size() == 3; }, 2000, 5) == LocalWait::Result::Done);
        QCOMPARE(codes.last(), int(SerialControl::comEvRing));

        codes.clear();
        p->next = PinRead{};
        p->next.error = QStringLiteral("Inappropriate ioctl for device");
        c->pollLines();
        (void)LocalWait::sleepMs(20);
        QVERIFY(codes.isEmpty());
        QCOMPARE(c->DSRHolding().error, QStringLiteral("Inappropriate ioctl for device"));

        QSignalSpy lost(c.get(), &SerialControl::portLost);
        p->next.gone = true;
        p->next.error = QStringLiteral("Input/output error");
        c->pollLines();
        QVERIFY(!c->PortOpen());
        QVERIFY(lost.wait(2000));
        QVERIFY(lost[0][0].toString().contains(QStringLiteral("Input/output error")));
    }
};

QTEST_GUILESS_MAIN(TestQSerialPort)
#include "test_qserialport.moc"
