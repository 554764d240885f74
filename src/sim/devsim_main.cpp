// dravelo-devsim: serves simulated devices on a pseudo-terminal, so the program (or any terminal) can open
// the pty's slave path like a serial port and talk to them. Prints the slave path as its first line (and
// "vanished" / "relinked <path>" when a fault schedule takes the line away and brings it back).
#include "DeviceSimulator.h"
#include "DeviceTableFile.h"
#include "SimDeviceTable.h"
#include "SimFaultSchedule.h"
#include "SimReplyLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/timerfd.h>
#endif

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// Nanoseconds of the monotonic clock.
qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The master side of the pty and the devices behind it. The devices' answers go to the pty byte by byte,
// each when its time on the line has come; the line can vanish (the pty closed, the link removed) and come
// back on a new pty behind the same link. With `paceFrames`, the bytes the program writes take their time on
// the line as well: the pty hands them over at once, and each is taken as arriving one character time after
// the one before it (a frame ends when its last character would have crossed the line).
class PtyServer : public QObject {
public:
    PtyServer(DeviceSimulator& sim, const QString& linkPath, const QString& recordPath, bool paceFrames)
        : m_sim(sim), m_linkPath(linkPath), m_paceFrames(paceFrames), m_originNs(monotonicNs()) {
        if (!recordPath.isEmpty()) {
            m_record.setFileName(recordPath);
            if (!m_record.open(QIODevice::WriteOnly | QIODevice::Append))
                std::fprintf(stderr, "dravelo-devsim: cannot open %s: %s\n", qPrintable(recordPath),
                             qPrintable(m_record.errorString()));
        }
#ifdef __linux__
        // A timerfd wakes at the nanosecond asked for: at 115200 baud a character takes 87 us, far below the
        // millisecond of a QTimer.
        m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timerFd >= 0) {
            m_timerFdNotifier = std::make_unique<QSocketNotifier>(m_timerFd, QSocketNotifier::Read);
            connect(m_timerFdNotifier.get(), &QSocketNotifier::activated, this, [this] {
                quint64 expirations = 0;
                [[maybe_unused]] const auto n = ::read(m_timerFd, &expirations, sizeof expirations);
                deliverDue();
            });
        }
#endif
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &PtyServer::deliverDue);
    }
    ~PtyServer() override {
        closePty();
        m_timerFdNotifier.reset();
        if (m_timerFd >= 0)
            ::close(m_timerFd);
    }

    // Milliseconds since the simulator started (the time axis of the devices and the fault schedule).
    double nowMs() const {
        return double(monotonicNs() - m_originNs) / 1e6;
    }

    // Creates the pty (and the link to it); false with the reason on stderr when it cannot.
    bool openPty() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::fprintf(stderr, "dravelo-devsim: cannot create a pseudo-terminal: %s\n",
                         std::strerror(errno));
            if (master >= 0)
                ::close(master);
            return false;
        }
        const char* slaveName = ptsname(master);
        if (!slaveName) {
            std::fprintf(stderr, "dravelo-devsim: ptsname: %s\n", std::strerror(errno));
            ::close(master);
            return false;
        }
        // Keep a slave descriptor of our own: without one, the master reports a hang-up whenever the program
        // closes the port, and the line's raw mode would be lost between opens.
        const int slave = ::open(slaveName, O_RDWR | O_NOCTTY);
        if (slave < 0) {
            std::fprintf(stderr, "dravelo-devsim: cannot open %s: %s\n", slaveName, std::strerror(errno));
            ::close(master);
            return false;
        }
        termios tio{};
        if (tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        if (!m_linkPath.isEmpty()) {
            if (QFileInfo(m_linkPath).isSymLink())
                QFile::remove(m_linkPath);
            if (::symlink(slaveName, QFile::encodeName(m_linkPath).constData()) != 0) {
                std::fprintf(stderr, "dravelo-devsim: cannot create the link %s: %s\n",
                             qPrintable(m_linkPath), std::strerror(errno));
                ::close(slave);
                ::close(master);
                return false;
            }
        }
        m_slavePath = QString::fromLocal8Bit(slaveName);
        m_master = master;
        m_slave = slave;
        m_readNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
        m_writeNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
        connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyServer::readFromProgram);
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyServer::flushOut);
        m_writeNotifier->setEnabled(false);
        return true;
    }

    [[nodiscard]] const QString& slavePath() const {
        return m_slavePath;
    }

    // Powers the devices up and starts serving.
    void start() {
        m_sim.powerUp(nowMs());
        reschedule();
    }

    // At each gap the line vanishes, and at its end it comes back on a new pty ("relinked <path>" on stdout).
    void scheduleGaps(const QList<SimLineGap>& gaps) {
        for (const SimLineGap& g : gaps) {
            QTimer::singleShot(std::max(0, int(std::ceil(g.fromMs - nowMs()))), Qt::PreciseTimer, this,
                               [this] { vanish(); });
            QTimer::singleShot(std::max(0, int(std::ceil(g.toMs - nowMs()))), Qt::PreciseTimer, this,
                               [this] { relink(); });
        }
    }

private:
    void closePty() {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        if (m_master >= 0) {
            if (!m_linkPath.isEmpty())
                QFile::remove(m_linkPath);
            ::close(m_slave);
            ::close(m_master);
        }
        m_master = m_slave = -1;
    }

    void vanish() {
        if (m_master < 0)
            return;
        closePty();
        m_sim.clearPending(); // what was on its way is lost with the line
        m_out.clear();
        m_inputFreeMs = 0.0;
        disarm();
        std::printf("vanished\n");
        std::fflush(stdout);
    }

    void relink() {
        if (m_master >= 0)
            return;
        if (!openPty()) {
            QCoreApplication::exit(1);
            return;
        }
        std::printf("relinked %s\n", qPrintable(m_slavePath));
        std::fflush(stdout);
        reschedule();
    }

    void readFromProgram() {
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                std::fprintf(stderr, "dravelo-devsim: read: %s\n", std::strerror(errno));
                QCoreApplication::exit(1);
            }
            return;
        }
        const QByteArray bytes(buf, n);
        if (m_record.isOpen()) {
            m_record.write(bytes);
            m_record.flush();
        }
        const double now = nowMs();
        if (m_paceFrames) {
            double at = std::max(now, m_inputFreeMs);
            for (const char c : bytes) {
                at += m_sim.charTimeMs();
                m_sim.receive(QByteArray(1, c), at);
            }
            m_inputFreeMs = at;
        } else {
            m_sim.receive(bytes, now);
        }
        reschedule();
    }

    void deliverDue() {
        // Every byte due by this wake-up goes to the pty at once; the rest wait for their own time. A pty
        // carries bytes only: a framing error asked of a device cannot be produced here.
        for (const SimEmission& e : m_sim.takeDue(nowMs()))
            m_out += e.bytes;
        flushOut();
        reschedule();
    }

    void flushOut() {
        if (m_master < 0) {
            m_out.clear();
            return;
        }
        while (!m_out.isEmpty()) {
            const ssize_t n = ::write(m_master, m_out.constData(), size_t(m_out.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break; // EAGAIN: the program is not reading; try again when the pty has room
            }
            m_out.remove(0, n);
        }
        m_writeNotifier->setEnabled(!m_out.isEmpty());
    }

    void reschedule() {
        const auto next = m_sim.nextDueMs();
        if (!next || m_master < 0) {
            disarm();
            return;
        }
        // Never early (a byte is not sent before its time), and late by no more than the timer's resolution.
#ifdef __linux__
        if (m_timerFd >= 0) {
            const qint64 at = m_originNs + qint64(std::ceil(*next * 1e6));
            itimerspec when{};
            when.it_value.tv_sec = at / 1'000'000'000;
            when.it_value.tv_nsec = at % 1'000'000'000;
            if (timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
                return;
        }
#endif
        const double wait = *next - nowMs();
        m_timer.start(wait <= 0.0 ? 0 : int(std::ceil(wait)));
    }

    void disarm() {
        m_timer.stop();
#ifdef __linux__
        if (m_timerFd >= 0) {
            const itimerspec off{};
            timerfd_settime(m_timerFd, 0, &off, nullptr);
        }
#endif
    }

    DeviceSimulator& m_sim;
    QString m_linkPath;
    QString m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    bool m_paceFrames = false;
    double m_inputFreeMs = 0.0; // when the last byte from the program has crossed the line (paceFrames)
    qint64 m_originNs = 0;
    QTimer m_timer; // where there is no timerfd
    int m_timerFd = -1;
    std::unique_ptr<QSocketNotifier> m_timerFdNotifier;
    QFile m_record;
    QByteArray m_out;
};

// Applies a fault option ("A", "A,B" or "AB"; "*" for every device) to the configs.
void applyFault(QList<SimDeviceConfig>& devices, const QStringList& values, bool SimFaults::*flag) {
    for (const QString& v : values) {
        for (const QChar c : v) {
            if (c == u',' || c == u' ')
                continue;
            for (SimDeviceConfig& d : devices)
                if (c == u'*' || d.address == c)
                    d.faults.*flag = true;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravelo-devsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVELO_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated Dravelo devices on a pseudo-terminal. Prints the pty's path on the first line.\n"
        "Fault options take device addresses (A, A,B or * for all) and may be repeated.\n"
        "Framing errors cannot be produced on a pty; use the in-process simulated line for those."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption setupOpt(
        QStringLiteral("setup"), QStringLiteral("Devices from a setup.dat file."), QStringLiteral("FILE"));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Also make a symlink to the pty here."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption recordOpt(QStringLiteral("record"),
                                       QStringLiteral("Append every byte received from the program to FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption silentOpt(QStringLiteral("silent"), QStringLiteral("Devices that never answer."),
                                       QStringLiteral("ADDR"));
    const QCommandLineOption lateOpt(QStringLiteral("late"), QStringLiteral("Devices that answer late."),
                                     QStringLiteral("ADDR"));
    const QCommandLineOption lateMsOpt(QStringLiteral("late-ms"),
                                       QStringLiteral("How late (default 2500 ms)."), QStringLiteral("MS"),
                                       QStringLiteral("2500"));
    const QCommandLineOption garbleOpt(QStringLiteral("garble"),
                                       QStringLiteral("Devices whose answers do not begin with #."),
                                       QStringLiteral("ADDR"));
    const QCommandLineOption splitOpt(QStringLiteral("split"),
                                      QStringLiteral("Devices whose answers arrive in two pieces."),
                                      QStringLiteral("ADDR"));
    const QCommandLineOption programOpt(QStringLiteral("program"),
                                        QStringLiteral("Devices powered up with the programming jumper."),
                                        QStringLiteral("ADDR"));
    const QCommandLineOption answerMsOpt(
        QStringLiteral("answer-ms"),
        QStringLiteral("Every device starts its answer MS after the end of the frame it answers (default 3); "
                       "--late-ms comes on top for the late devices."),
        QStringLiteral("MS"));
    const QCommandLineOption paceFramesOpt(
        QStringLiteral("pace-frames"),
        QStringLiteral("Frames from the program take their time on the line too: a frame ends when its last "
                       "character would have crossed the line at --baud (the pty hands it over at once)."));
    const QCommandLineOption baudOpt(QStringLiteral("baud"),
                                     QStringLiteral("Line speed used to time the answers (default 9600)."),
                                     QStringLiteral("BAUD"), QStringLiteral("9600"));
    const QCommandLineOption noiseOpt(
        QStringLiteral("noise"), QStringLiteral("Reading noise as a fraction of full scale (default 0.001)."),
        QStringLiteral("FRACTION"), QStringLiteral("0.001"));
    const QCommandLineOption faultsOpt(
        QStringLiteral("faults"),
        QStringLiteral("Faults that come and go, one rule a line: '<from s> <to s> <address or *> "
                       "silent|garble|framing|late [ms]|split [gap ms]' or '<from s> <to s> line vanish' "
                       "(the pty goes away and comes back behind the same --link; \"relinked <path>\" is "
                       "printed). Seconds since start; # starts a comment."),
        QStringLiteral("FILE"));
    const QCommandLineOption replyLogOpt(
        QStringLiteral("reply-log"),
        QStringLiteral("Append a line per answer the devices send: <ms its first byte goes on the line>\t"
                       "<address>\t<frame received>\t<answer>\t<fault or ok>\t<ms the frame was received> "
                       "(escaped, \\r for CR; an answer a silent fault drops is empty with fault silent)."),
        QStringLiteral("FILE"));
    p.addOptions({setupOpt, linkOpt, recordOpt, silentOpt, lateOpt, lateMsOpt, garbleOpt, splitOpt,
                  programOpt, answerMsOpt, paceFramesOpt, baudOpt, noiseOpt, faultsOpt, replyLogOpt});
    p.process(app);

    QList<SimDeviceConfig> devices = defaultSimDevices();
    if (p.isSet(setupOpt)) {
        const DeviceTableLoad load = readDeviceTableFile(p.value(setupOpt));
        if (load.fileMissing) {
            std::fprintf(stderr, "dravelo-devsim: %s: no such file\n", qPrintable(p.value(setupOpt)));
            return 2;
        }
        for (const QString& problem : load.problems)
            std::fprintf(stderr, "dravelo-devsim: %s\n", qPrintable(problem));
        devices = simDevicesFromRecords(load.records);
    }
    applyFault(devices, p.values(silentOpt), &SimFaults::silent);
    applyFault(devices, p.values(lateOpt), &SimFaults::late);
    applyFault(devices, p.values(garbleOpt), &SimFaults::garble);
    applyFault(devices, p.values(splitOpt), &SimFaults::split);
    for (SimDeviceConfig& d : devices) {
        d.faults.lateMs = p.value(lateMsOpt).toInt();
        for (const QString& v : p.values(programOpt))
            if (v.contains(d.address) || v == u"*")
                d.programmingJumper = true;
    }

    const int baud = p.value(baudOpt).toInt();
    DeviceSimulator sim(devices);
    sim.setCharTimeMs(baud > 0 ? 10000.0 / baud : 0.0);
    sim.setNoise(p.value(noiseOpt).toDouble());
    if (p.isSet(answerMsOpt)) {
        bool ok = false;
        const double answerMs = p.value(answerMsOpt).toDouble(&ok);
        if (!ok || !std::isfinite(answerMs) || answerMs < 0.0) {
            std::fprintf(stderr, "dravelo-devsim: --answer-ms takes milliseconds (0 or more), not \"%s\"\n",
                         qPrintable(p.value(answerMsOpt)));
            return 2;
        }
        sim.setTurnaroundMs(answerMs);
    }

    SimFaultSchedule schedule;
    if (p.isSet(faultsOpt)) {
        const SimFaultSchedule::Parsed parsed = SimFaultSchedule::readFile(p.value(faultsOpt));
        if (!parsed.ok()) {
            std::fprintf(stderr, "dravelo-devsim: %s\n", qPrintable(parsed.error));
            return 2;
        }
        schedule = parsed.schedule;
        sim.setFaultSchedule(schedule);
    }
    SimReplyLog replyLog;
    if (p.isSet(replyLogOpt)) {
        QString error;
        if (!replyLog.open(p.value(replyLogOpt), &error)) {
            std::fprintf(stderr, "dravelo-devsim: cannot open %s: %s\n", qPrintable(p.value(replyLogOpt)),
                         qPrintable(error));
            return 2;
        }
        sim.onReply([&replyLog](const SimReply& r) { replyLog.write(r); });
    }

    const QString linkPath = p.value(linkOpt);
    PtyServer server(sim, linkPath, p.value(recordOpt), p.isSet(paceFramesOpt));
    if (!server.openPty())
        return 1;

    if (::pipe(g_signalPipe) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    std::printf("%s\n", qPrintable(server.slavePath()));
    std::fflush(stdout);
    server.start();
    server.scheduleGaps(schedule.lineGaps());

    return app.exec(); // the server closes the pty and removes the link
}
