// dravelo-station over 64 devices of dravelo-devsim on a pty timed like a line: CPU share of a core and
// resident memory in a minute at the start and a minute at the end of a long run at 50 ms (every device,
// 20 reads a second), then a minute as fast as the line allows at 115200 baud (reads a second against the
// line's limit, CPU).
//   bench_station [seconds of the long run, default 3600]
#include "AppSettings.h"
#include "BenchSupport.h"
#include "DeviceTableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Device n takes the character at index n-1 of kAddresses, so device 1 is 'A' and device 27 is
// 'a'. The string has 66 characters, so its last two are never used.
constexpr int kDevices = 64;
constexpr char kAddresses[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$%&";

// The value is the first token after "VmRSS:", so "VmRSS:   12345 kB" gives 12345. It is -1 when
// the status file cannot be opened or has no such line.
long rssKbOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The answers devsim sent so far (a line each in its reply log).
long answers(const QString& replyLog) {
    // A reply log that does not exist yet counts as 0 answers.
    QFile f(replyLog);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n');
}

struct Window {
    double cpuPct = 0;
    double readsPerS = 0;
    long rssKb = 0;
};

// One minute (or `ms`) of the running station.
Window measure(qint64 pid, const QString& replyLog, int ms) {
    // CPU and answers are sampled, this thread sleeps, and both are sampled again. The rates use
    // the measured elapsed time rather than ms. For example, 6000 ms of CPU and 1200 answers over
    // 60000 ms give 10 % and 20.0 reads/s.
    QElapsedTimer wall;
    const double cpu0 = bench::cpuMsOf(pid);
    const long answers0 = answers(replyLog);
    wall.start();
    QThread::msleep(ulong(ms));
    Window w;
    const double elapsed = double(wall.elapsed());
    w.cpuPct = 100.0 * (bench::cpuMsOf(pid) - cpu0) / elapsed;
    w.readsPerS = 1000.0 * double(answers(replyLog) - answers0) / elapsed;
    // Memory is one reading, taken at the end of the window.
    w.rssKb = rssKbOf(pid);
    return w;
}

// Each Run has its own temporary folder holding the device table, the settings, the pty link, the
// reply log and the logs. Members are destroyed after the destructor body, so the folder outlives
// both processes.
struct Run {
    QTemporaryDir dir;
    QProcess sim;
    QProcess station;
    QString replyLog;
    bool start(int baud, bool asFast) {
        QList<DeviceRecord> table;
        for (int n = 1; n <= kDevices; ++n) {
            DeviceRecord r =
                DeviceRecord::newDevice(QString::number(n), QString(QChar::fromLatin1(kAddresses[n - 1])));
            r.AnalogInterface = 1;
            table << r;
        }
        const QString setup = dir.filePath(QStringLiteral("setup.dat"));
        const QString link = dir.filePath(QStringLiteral("line"));
        replyLog = dir.filePath(QStringLiteral("replies.log"));
        if (!writeDeviceTableFile(setup, table).isEmpty())
            return false;
        {
            // The store has its own scope and is synced, so Dravelo.conf is on disk before the
            // station is given the folder through --config.
            AppSettings store(dir.filePath(QStringLiteral("Dravelo.conf")));
            store.write(QStringLiteral("Interface"), QStringLiteral("False"));
            store.write(QStringLiteral("CommPort"), QStringLiteral("1"));
            store.write(QStringLiteral("Settings"), QStringLiteral("%1,n,8,1").arg(baud));
            store.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
            store.write(QStringLiteral("Time_mr"), QStringLiteral("0")); // a record line a second
            store.write(QStringLiteral("PollAsFast"),
                        asFast ? QStringLiteral("True") : QStringLiteral("False"));
            // Com 1 is pointed at the same path devsim is given as --link.
            store.setPortPath(1, link);
            store.sync();
        }
        sim.setProgram(QStringLiteral(DEVSIM_PATH));
        sim.setArguments({QStringLiteral("--setup"), setup, QStringLiteral("--link"), link,
                          QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--answer-ms"),
                          QStringLiteral("2"), QStringLiteral("--pace-frames"), QStringLiteral("--reply-log"),
                          replyLog});
        sim.start();
        // The station is launched only after devsim has started and written some output. A timeout
        // in either wait fails start.
        if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
            return false;
        station.setProgram(QStringLiteral(STATION_PATH));
        station.setArguments({QStringLiteral("--config"), dir.path(), QStringLiteral("--logs"),
                              dir.filePath(QStringLiteral("logs"))});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        station.setProcessEnvironment(env);
        // The station's error output goes to a file in the temporary folder, not to this console.
        station.setStandardErrorFile(dir.filePath(QStringLiteral("station.err")));
        station.start();
        return station.waitForStarted(5000);
    }
    // The station is asked to end and given up to 10 s; devsim is killed outright.
    ~Run() {
        station.terminate();
        station.waitForFinished(10000);
        sim.kill();
        sim.waitForFinished(5000);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least 180 s, so the settle time and both one-minute windows fit. With 3600, the sleep
    // between the windows is 3600000 - 120000 - 5000 = 3475000 ms.
    const int seconds = argc > 1 ? std::max(180, atoi(argv[1])) : 3600;
    constexpr int kMinuteMs = 60000;

    Window first;
    Window last;
    {
        Run run;
        if (!run.start(9600, false)) {
            std::fprintf(stderr, "bench_station: the simulator or the station did not start\n");
            return 1;
        }
        QThread::sleep(5); // started, the port opened, the first pass done
        first = measure(run.station.processId(), run.replyLog, kMinuteMs);
        // std::max keeps the sleep from going negative.
        QThread::msleep(ulong(std::max(0, seconds * 1000 - 2 * kMinuteMs - 5000)));
        last = measure(run.station.processId(), run.replyLog, kMinuteMs);
    }
    // The fast run gets a new Run, with its own folder and processes. The first Run's destructor
    // stopped the earlier processes when its block ended.
    Window fast;
    {
        Run run;
        if (!run.start(115200, true)) {
            std::fprintf(stderr, "bench_station: the simulator or the station did not start\n");
            return 1;
        }
        QThread::sleep(5);
        fast = measure(run.station.processId(), run.replyLog, kMinuteMs);
    }
    // A read and its answer are 10 characters of 10 bits, and the devices answer 2 ms after the read.
    const double limit115200 = 1000.0 / (100.0 * 1000.0 / 115200.0 + 2.0);
    std::printf("station, 64 devices at 50 ms (9600 baud), %d s:\n", seconds);
    std::printf("  first minute: CPU %.2f %%, %.1f reads/s, resident %ld kB\n", first.cpuPct, first.readsPerS,
                first.rssKb);
    std::printf("  last minute:  CPU %.2f %%, %.1f reads/s, resident %ld kB\n", last.cpuPct, last.readsPerS,
                last.rssKb);
    // At 115200 baud, 100 bits take about 0.868 ms. Adding the 2 ms answer delay gives 2.868 ms a
    // read, so the limit is about 348.7 reads/s.
    std::printf("as fast as the line allows at 115200: %.1f reads/s of the line's %.1f, CPU %.2f %%, "
                "resident %ld kB\n",
                fast.readsPerS, limit115200, fast.cpuPct, fast.rssKb);
    bench::result("station", {{"seconds", double(seconds)},
                              {"cpu_first", first.cpuPct},
                              {"cpu_last", last.cpuPct},
                              {"rss_first_kb", double(first.rssKb)},
                              {"rss_last_kb", double(last.rssKb)},
                              {"reads_first", first.readsPerS},
                              {"reads_last", last.readsPerS},
                              {"fast_reads", fast.readsPerS},
                              {"fast_limit", limit115200},
                              {"fast_cpu", fast.cpuPct},
                              {"fast_rss_kb", double(fast.rssKb)}});
    return 0;
}
