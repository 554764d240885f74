// Benchmark: the multi-unit monitor reading every unit of a 64-device table as fast as the line carries
// (Properties PollAllUnits=True, PollAsFast=True), the whole program over the real serial backend on a
// pseudo-terminal served by dravelo-devsim (--baud <speed> --answer-ms 2 --pace-frames), at 9600, 38400 and
// 115200 baud; then the 50 ms page polling (both keys False) at 9600 for comparison.
//
// For each run: polls per second (the read frames devsim received during the run, from its --record file),
// the line's limit (a poll is the read frame ">At" CR and its answer "#4000" CR, ten characters of ten bits,
// plus the devices' 2 ms answer delay), their ratio, each device's mean refresh period (ms between two
// readings the monitor showed of the same unit) and the program's CPU (this process, user + system, over
// wall time). Before the runs, a plain client polls the same devsim back to back at each speed: what the
// pty and devsim alone allow, a check of the limit's arithmetic and of devsim's pacing.
//
// A pty hands the program's frame over at once; with --pace-frames devsim takes it as a line would, ending
// when its last character has crossed, so that the line's limit holds on the pty. "unpaced" runs without
// it: the devices then answer a frame that took no line time, and a poll costs only the answer's six
// characters and the delay.
//
// Usage: bench_fast_poll [seconds=10] [paced|unpaced]
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "LineControl.h"
#include "LocalWait.h"
#include "MultiUnitMonitor.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDevices = 64;
constexpr double kAnswerMs = 2.0;
constexpr int kWarmUpMs = 1000;
// 64 printable addresses; "0" is the global address and ">" starts a frame.
constexpr char kAddresses[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789!$%";

// One character: start bit, eight data bits, stop bit.
double charMs(int baud) {
    return 10.0 * 1000.0 / baud;
}

// The line's limit: one poll per ten character times (">At" CR and "#4000" CR) plus the answer delay.
double lineLimit(int baud) {
    return 1000.0 / (10.0 * charMs(baud) + kAnswerMs);
}

// The read frames (">" address "t" CR) in what devsim recorded.
qint64 readFrames(const QString& recordPath) {
    QFile f(recordPath);
    const QByteArray rx = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    qint64 n = 0;
    for (qsizetype i = 0; i + 3 < rx.size(); ++i)
        if (rx[i] == '>' && rx[i + 2] == 't' && rx[i + 3] == '\r')
            ++n;
    return n;
}

// 64 devices on 4-20 mA: with no noise and no set point each answers "#4000" CR, six characters.
QList<DeviceRecord> table() {
    QList<DeviceRecord> out;
    for (int n = 1; n <= kDevices; ++n) {
        DeviceRecord r =
            DeviceRecord::newDevice(QString::number(n), QString(QChar::fromLatin1(kAddresses[n - 1])));
        r.FlowRange = 100;
        r.EuIndex = 3;
        r.AnalogInterface = 1;
        out << r;
    }
    return out;
}

// Whether devsim takes the program's frames at the line's pace (--pace-frames).
bool g_paceFrames = true;

// The answers in devsim's reply log: when each went on the line (ms on devsim's clock) and the device.
std::vector<std::pair<double, QByteArray>> replies(const QString& replyLogPath) {
    std::vector<std::pair<double, QByteArray>> out;
    QFile f(replyLogPath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 2)
            out.emplace_back(fields[0].toDouble(), fields[1]);
    }
    return out;
}

// Mean periods of the units in `times` (ms, in order) read twice or more: the mean over the units and the
// longest.
struct Periods {
    int units = 0; // units with at least one time
    double meanMs = 0.0;
    double maxMs = 0.0;
};
template <typename Key> Periods periods(const std::map<Key, std::vector<double>>& times) {
    Periods p;
    double sum = 0.0;
    int counted = 0;
    for (const auto& [unit, t] : times) {
        ++p.units;
        if (t.size() < 2)
            continue;
        const double mean = (t.back() - t.front()) / double(t.size() - 1);
        sum += mean;
        p.maxMs = std::max(p.maxMs, mean);
        ++counted;
    }
    p.meanMs = counted ? sum / counted : 0.0;
    return p;
}

// dravelo-devsim serving `setup` at `baud`, a --link, a --record and a --reply-log in `dir`.
class Devsim {
public:
    ~Devsim() { stop(); }
    bool start(const QString& setup, const QString& dir, int baud, bool paceFrames) {
        link = dir + QStringLiteral("/tty");
        record = dir + QStringLiteral("/rx.bin");
        replyLog = dir + QStringLiteral("/replies.log");
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("--setup"),     setup,
                         QStringLiteral("--link"),      link,
                         QStringLiteral("--record"),    record,
                         QStringLiteral("--reply-log"), replyLog,
                         QStringLiteral("--noise"),     QStringLiteral("0"),
                         QStringLiteral("--baud"),      QString::number(baud),
                         QStringLiteral("--answer-ms"), QString::number(kAnswerMs)};
        if (paceFrames)
            args << QStringLiteral("--pace-frames");
        m_proc.start(QStringLiteral(DEVSIM_PATH), args);
        if (!m_proc.waitForStarted(5000))
            return false;
        while (!m_proc.canReadLine())
            if (!m_proc.waitForReadyRead(5000))
                return false;
        ptyPath = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
        return !ptyPath.isEmpty();
    }
    void stop() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000)) {
                m_proc.kill();
                m_proc.waitForFinished(5000);
            }
        }
    }
    [[nodiscard]] qint64 pid() const { return m_proc.processId(); }
    QString ptyPath, link, record, replyLog;

private:
    QProcess m_proc;
};

// A plain client on the pty: read frames to the 64 devices in turn, each written as soon as the answer
// before it has its CR. Polls per second over `ms`; -1 when a device did not answer.
double plainPollRate(int baud, int ms, bool paceFrames) {
    bench::ProgramFiles files(table());
    Devsim sim;
    if (!files.ok || !sim.start(files.state.setupPath, files.dir.path(), baud, paceFrames))
        return -1.0;
    const int fd = ::open(QFile::encodeName(sim.ptyPath).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1.0;
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    int polls = 0;
    bool lost = false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !lost) {
        const char frame[] = {'>', kAddresses[polls % kDevices], 't', '\r'};
        if (::write(fd, frame, sizeof frame) != qsizetype(sizeof frame)) {
            lost = true;
            break;
        }
        QByteArray got;
        while (!got.endsWith('\r')) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                lost = true;
                break;
            }
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                lost = true;
        }
        if (got != "#4000\r")
            lost = true;
        ++polls;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    return lost ? -1.0 : polls / seconds;
}

struct Run {
    int baud = 0;
    bool fast = false;
    int seconds = 0;
    double wallS = 0.0;
    qint64 frames = 0;         // read frames devsim received during the run
    int readings = 0;          // readings shown
    int missed = 0;            // polls without a reading
    int unitsRead = 0;         // units with at least one reading
    double refreshMs = 0.0;    // mean over the units read twice or more of their mean reading period
    double refreshMaxMs = 0.0; // the slowest unit's mean period
    int unitsPolled = 0;       // devices that answered, by devsim's reply log
    double polledMs = 0.0;     // mean over those devices of their mean answer period
    double cpuPct = 0.0;
    double devsimCpuPct = -1.0;
    int interval = 0;
    int boxes = 0;
    bool ok = false;

    [[nodiscard]] double pps() const { return wallS > 0.0 ? double(frames) / wallS : 0.0; }
    // The program's CPU time per poll.
    [[nodiscard]] double cpuMsPerPoll() const { return frames > 0 ? cpuPct * 10.0 / pps() : 0.0; }
};

Run monitorRun(int baud, bool fast, int seconds) {
    Run run;
    run.baud = baud;
    run.fast = fast;
    run.seconds = seconds;
    LocalWait::resetCancelled();
    bench::ProgramFiles files(table());
    Devsim sim;
    if (!files.ok || !sim.start(files.state.setupPath, files.dir.path(), baud, g_paceFrames)) {
        std::fprintf(stderr, "dravelo-devsim did not start\n");
        return run;
    }
    AppSettings& settings = files.settings;
    settings.write(QStringLiteral("Interface"), QStringLiteral("False")); // RS-485
    settings.write(QStringLiteral("Settings"), QStringLiteral("%1,n,8,1").arg(baud));
    settings.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
    settings.write(QStringLiteral("AskOnNoReply"), QStringLiteral("False"));
    const QString flag = fast ? QStringLiteral("True") : QStringLiteral("False");
    settings.write(QStringLiteral("PollAllUnits"), flag);
    settings.write(QStringLiteral("PollAsFast"), flag);
    settings.setPortPath(1, sim.link);
    settings.sync();
    files.prompts.answer = OperatorPrompts::Ok; // a box is counted and answered OK: polling goes on

    LineControl comm(&settings);
    AppContext ctx = files.context(comm);
    {
        DraveloApp program(ctx);
        program.startup();
        frmTerminal& w = program.window();
        w.show();
        w.runCommand(QStringLiteral("mnuVM8"));

        QElapsedTimer clock;
        clock.start();
        bool measuring = false;
        std::map<int, std::vector<double>> shownAt; // unit -> times of its readings (ms)
        QObject::connect(program.multi, &MultiUnitMonitor::readingShown, program.multi,
                         [&](int unit, double, double) {
                             if (measuring) {
                                 shownAt[unit].push_back(double(clock.nsecsElapsed()) / 1e6);
                                 ++run.readings;
                             }
                         });
        QObject::connect(program.multi, &MultiUnitMonitor::readingMissed, program.multi,
                         [&](int, const QString&) {
                             if (measuring)
                                 ++run.missed;
                         });
        w.runCommand(QStringLiteral("mnuAutoM"));
        if (!files.state.autoMultiActive || !comm.PortOpen()) {
            std::fprintf(stderr, "the multi-unit monitor did not start at %d baud\n", baud);
            return run;
        }
        run.interval = program.multi->TimerM->interval();
        bench::runEvents(kWarmUpMs);

        const qint64 frames0 = readFrames(sim.record);
        const size_t replies0 = replies(sim.replyLog).size();
        const double devsim0 = bench::cpuMsOf(sim.pid());
        const double cpu0 = bench::cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        measuring = true;
        bench::runEvents(seconds * 1000);
        measuring = false;
        const double cpu = bench::cpuSeconds() - cpu0;
        run.wallS = double(wall.nsecsElapsed()) / 1e9;
        const double devsim1 = bench::cpuMsOf(sim.pid());
        run.frames = readFrames(sim.record) - frames0;
        const auto answered = replies(sim.replyLog);
        program.multi->stopNow();

        run.cpuPct = 100.0 * cpu / run.wallS;
        if (devsim0 >= 0.0 && devsim1 >= 0.0)
            run.devsimCpuPct = 100.0 * (devsim1 - devsim0) / 1000.0 / run.wallS;
        const Periods shown = periods(shownAt);
        run.unitsRead = shown.units;
        run.refreshMs = shown.meanMs;
        run.refreshMaxMs = shown.maxMs;
        // The same seen from the line: each device's answers during the run.
        std::map<QByteArray, std::vector<double>> answeredAt;
        for (size_t i = replies0; i < answered.size(); ++i)
            answeredAt[answered[i].second].push_back(answered[i].first);
        const Periods line = periods(answeredAt);
        run.unitsPolled = line.units;
        run.polledMs = line.meanMs;
        run.boxes = files.prompts.unexpected;
    }
    sim.stop();
    run.ok = run.frames > 0;
    return run;
}

// `plain`: what the plain client got on the same line, the most the pty and devsim allow.
void printRow(const char* mode, const Run& r, double plain) {
    std::printf(
        "| %-22s | %6d | %8.1f | %8.1f | %6.1f %% | %6.1f %% | %9.1f | %9.1f | %5d | %6d | %9.1f | %6d "
        "| %6.2f %% | %7.3f | %6.2f %% |\n",
        mode, r.baud, r.pps(), lineLimit(r.baud), 100.0 * r.pps() / lineLimit(r.baud),
        100.0 * r.pps() / plain, r.refreshMs, r.refreshMaxMs, r.unitsRead, r.unitsPolled, r.polledMs,
        r.missed, r.cpuPct, r.cpuMsPerPoll(), r.devsimCpuPct);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    g_paceFrames = !(argc > 2 && QByteArray(argv[2]) == "unpaced");
    const int speeds[] = {9600, 38400, 115200};

    std::printf("64 devices on RS-485, dravelo-devsim on a pty (--answer-ms %.0f%s, no noise: every answer "
                "\"#4000\" CR)\n",
                kAnswerMs, g_paceFrames ? " --pace-frames" : "");
    std::printf(
        "line limit: one poll per 10 character times (\">At\" CR + \"#4000\" CR, 10 bits a character) + "
        "%.0f ms\n\n",
        kAnswerMs);

    // What the pty and devsim allow a client that does nothing else, the frames paced and not.
    std::printf("Plain client, back to back, 2 s each, devsim with --pace-frames and without:\n\n");
    std::printf("| %6s | %8s | %8s | %8s | %8s | %13s |\n", "baud", "limit", "paced", "ratio", "unpaced",
                "unpaced model");
    std::printf("|--------|----------|----------|----------|----------|---------------|\n");
    std::map<int, double> plain, plainUnpaced;
    for (const int baud : speeds) {
        plain[baud] = plainPollRate(baud, 2000, true);
        plainUnpaced[baud] = plainPollRate(baud, 2000, false);
        // Unpaced, devsim answers a frame as soon as it reads its CR: the frame takes no line time, and a
        // poll costs the answer's six characters and the answer delay.
        const double unpacedModel = 1000.0 / (6.0 * charMs(baud) + kAnswerMs);
        std::printf("| %6d | %8.1f | %8.1f | %6.1f %% | %8.1f | %13.1f |\n", baud, lineLimit(baud),
                    plain[baud], 100.0 * plain[baud] / lineLimit(baud), plainUnpaced[baud], unpacedModel);
    }

    std::printf("\nThe program, multi-unit monitor, %d s a run after a %d ms start:\n\n", seconds, kWarmUpMs);
    std::printf(
        "| %-22s | %6s | %8s | %8s | %8s | %8s | %9s | %9s | %5s | %6s | %9s | %6s | %8s | %7s | %8s |\n",
        "mode", "baud", "polls/s", "limit", "ratio", "of plain", "refresh", "slowest", "units", "polled",
        "polled ms", "missed", "CPU", "ms/poll", "devsim");
    std::printf("|------------------------|--------|----------|----------|----------|----------|-----------|"
                "-----------|-------|--------|-----------|--------|----------|---------|----------|\n");
    // The plain client on the line the program gets.
    std::map<int, double>& plainSame = g_paceFrames ? plain : plainUnpaced;
    std::map<int, Run> fast;
    for (const int baud : speeds) {
        fast[baud] = monitorRun(baud, true, seconds);
        if (!fast[baud].ok)
            return 1;
        printRow("all units, as fast", fast[baud], plainSame[baud]);
    }
    const Run page = monitorRun(9600, false, seconds);
    if (!page.ok)
        return 1;
    printRow("page, 50 ms interval", page, plainSame[9600]);
    std::printf(
        "\nof plain: polls/s against the plain client's on the same line; refresh: mean ms between two\n"
        "readings of one unit (mean over the units read); slowest: the unit with the longest mean; units:\n"
        "units with a reading; polled, polled ms: the devices that answered and their mean answer period,\n"
        "from devsim's reply log; missed: polls without a reading; CPU: this process (the program) as %%\n"
        "of one core; ms/poll: its CPU time per poll; devsim: the dravelo-devsim process.\n");
    for (const int baud : speeds) {
        const Run& r = fast[baud];
        if (r.unitsPolled < kDevices)
            std::printf(
                "note: at %d baud the monitor polled %d of the %d units: this build does not poll every "
                "unit (PollAllUnits)\n",
                baud, r.unitsPolled, kDevices);
        else if (r.unitsRead < r.unitsPolled)
            std::printf(
                "note: at %d baud every unit was polled, but the monitor showed readings (readingShown) "
                "of %d: \"polled ms\" is the refresh of every unit\n",
                baud, r.unitsRead);
    }
    const int boxes = page.boxes + fast[9600].boxes + fast[38400].boxes + fast[115200].boxes;
    if (boxes > 0)
        std::printf("note: %d message boxes came up during the runs\n", boxes);

    // One machine-readable line for scripts/bench.sh.
    QByteArray line = "RESULT fast_poll";
    const auto add = [&line](const QByteArray& key, double value) {
        line += ' ' + key + '=' + QByteArray::number(value, 'g', 6);
    };
    add("seconds", seconds);
    add("paced", g_paceFrames ? 1 : 0);
    for (const int baud : speeds) {
        const Run& r = fast[baud];
        const QByteArray b = QByteArray::number(baud);
        add("pps_" + b, r.pps());
        add("limit_" + b, lineLimit(baud));
        add("ratio_" + b, r.pps() / lineLimit(baud));
        add("refresh_ms_" + b, r.refreshMs);
        add("refresh_max_ms_" + b, r.refreshMaxMs);
        add("units_" + b, r.unitsRead);
        add("polled_units_" + b, r.unitsPolled);
        add("polled_ms_" + b, r.polledMs);
        add("missed_" + b, r.missed);
        add("cpu_" + b, r.cpuPct);
        add("cpu_ms_per_poll_" + b, r.cpuMsPerPoll());
        add("devsim_cpu_" + b, r.devsimCpuPct);
        add("plain_pps_" + b, plain[baud]);
        add("plain_ratio_" + b, plain[baud] / lineLimit(baud));
        add("plain_unpaced_pps_" + b, plainUnpaced[baud]);
        add("of_plain_" + b, r.pps() / plainSame[baud]);
    }
    add("pps_page50", page.pps());
    add("ratio_page50", page.pps() / lineLimit(9600));
    add("refresh_ms_page50", page.refreshMs);
    add("units_page50", page.unitsRead);
    add("polled_units_page50", page.unitsPolled);
    add("cpu_page50", page.cpuPct);
    add("cpu_ms_per_poll_page50", page.cpuMsPerPoll());
    add("interval_ms", page.interval);
    add("boxes", boxes);
    std::printf("%s\n", line.constData());
    return 0;
}
