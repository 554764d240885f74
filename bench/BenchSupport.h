// Helpers of the benchmarks: CPU time, peak memory, spacing statistics of timed frames, a line that notes
// when frames go out, prompts no operator answers, the program's files in a temporary folder, the program
// built on the simulated line as main() builds it, and the RESULT line that scripts/bench.sh gathers into
// the report.
#pragma once

#include "AppContext.h"
#include "DeviceTableFile.h"
#include "LineControl.h"
#include "SimDeviceTable.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

namespace bench {

// CPU milliseconds of another process (Linux /proc), -1 when unknown.
inline double cpuMsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// User + system CPU seconds of this process.
inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Voluntary context switches of this process (every thread): how often it went to sleep and woke up
// again. Involuntary ones are left out: they count the other processes competing for the cores.
inline long wakeUps() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when unknown.
inline long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Lets the event loop run for `ms` milliseconds (timers, painting, the line).
inline void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One machine-readable line: "RESULT <name> key=value ...", gathered by scripts/bench.sh.
inline void result(const char* name, std::initializer_list<std::pair<const char*, double>> values) {
    std::printf("RESULT %s", name);
    for (const auto& [key, value] : values)
        std::printf(" %s=%.6g", key, value);
    std::printf("\n");
    std::fflush(stdout);
}

// The spacing of timed events (milliseconds): the gaps between neighbours, their mean and spread.
struct Spacing {
    std::vector<double> sorted; // the gaps, smallest first
    double mean = 0.0;
    double sd = 0.0;
    double span = 0.0; // first event to last

    [[nodiscard]] size_t count() const { return sorted.size(); }
    [[nodiscard]] double min() const { return sorted.front(); }
    [[nodiscard]] double median() const { return sorted[sorted.size() / 2]; }
    [[nodiscard]] double max() const { return sorted.back(); }
    // How far the last event landed behind a perfect clock of `intervalMs`.
    [[nodiscard]] double drift(double intervalMs) const { return span - double(count()) * intervalMs; }
};

// The spacing of `timesMs` (in the order they happened; at least two).
inline Spacing spacing(const std::vector<double>& timesMs) {
    Spacing s;
    for (size_t i = 1; i < timesMs.size(); ++i)
        s.sorted.push_back(timesMs[i] - timesMs[i - 1]);
    double sum = 0, sq = 0;
    for (double g : s.sorted) {
        sum += g;
        sq += g * g;
    }
    s.mean = sum / double(s.sorted.size());
    s.sd = std::sqrt(std::max(0.0, sq / double(s.sorted.size()) - s.mean * s.mean));
    std::sort(s.sorted.begin(), s.sorted.end());
    s.span = timesMs.back() - timesMs.front();
    return s;
}

// Forwards to another serial control and notes the time of every read frame written, and counts the set
// point frames.
class TimedLine final : public SerialControl {
public:
    explicit TimedLine(SerialControl& inner) : m_inner(inner) {
        QObject::connect(&m_inner, &SerialControl::OnComm, this,
                         [this] { raiseCommEvent(m_inner.CommEvent()); });
        m_clock.start();
    }
    [[nodiscard]] bool PortOpen() const override { return m_inner.PortOpen(); }
    [[nodiscard]] QString setPortOpen(bool open) override { return m_inner.setPortOpen(open); }
    [[nodiscard]] QString Output(const QByteArray& bytes) override {
        if (bytes.size() >= 3 && bytes[0] == '>' && bytes[2] == 't')
            readTimesMs.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        else if (bytes.size() >= 3 && bytes[0] == '>' && bytes[2] == 'r')
            ++setPointFrames;
        return m_inner.Output(bytes);
    }
    [[nodiscard]] int OutBufferCount() const override { return m_inner.OutBufferCount(); }
    [[nodiscard]] QByteArray Input() override { return m_inner.Input(); }
    [[nodiscard]] int InBufferCount() const override { return m_inner.InBufferCount(); }
    [[nodiscard]] LineStateRead CDHolding() const override { return m_inner.CDHolding(); }
    [[nodiscard]] LineStateRead CTSHolding() const override { return m_inner.CTSHolding(); }
    [[nodiscard]] LineStateRead DSRHolding() const override { return m_inner.DSRHolding(); }

    std::vector<double> readTimesMs;
    int setPointFrames = 0;

private:
    SerialControl& m_inner;
    QElapsedTimer m_clock;
};

// No operator: open-file dialogs answer `openPath`; any message box is reported on stderr, counted and
// answered with `answer`; beeps are counted.
class Prompts final : public OperatorPrompts {
public:
    QString openPath;
    int answer = Cancel;
    int unexpected = 0;
    int beeps = 0;
    int message(const QString& title, const QString& text, Icon, int, int) override {
        ++unexpected;
        std::fprintf(stderr, "prompt: %s: %s\n", qPrintable(title), qPrintable(text));
        return answer;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QString&, int, const QString&) override {
        if (openPath.isEmpty())
            return std::nullopt;
        return openPath;
    }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void beep() override { ++beeps; }
};

// The devices of the program's own table, for the simulated line to serve.
inline QList<SimDeviceConfig> tableDevices(const AppState& state) {
    QList<DeviceRecord> records;
    for (int i = 1; i <= state.unitCount; ++i)
        records << state.DeviceTable(i);
    return simDevicesFromRecords(records);
}

// What the program needs besides its line, in a temporary folder: a setup.dat of `devices` (none written
// when there are none), a settings file, the prompts above and the system clock.
struct ProgramFiles {
    explicit ProgramFiles(const QList<DeviceRecord>& devices = {})
        : settings(dir.filePath(QStringLiteral("settings.ini"))) {
        state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
        ok = devices.isEmpty() || writeDeviceTableFile(state.setupPath, devices).isEmpty();
    }
    // The context of a program on `line`.
    [[nodiscard]] AppContext context(SerialControl& line) {
        return AppContext{state, settings, prompts, clock, line, QStringLiteral("Dravelo")};
    }

    QTemporaryDir dir;
    bool ok = false;
    AppState state;
    AppSettings settings;
    Prompts prompts;
    SystemClock clock;
};

// What main() builds, in a temporary folder: a setup.dat of one 0-5 V device "A" at number 1, a settings
// file whose Com1 leads to `com1` ("sim" for the simulated line), and the line control main() uses, with
// the simulated line serving the devices of the program's own table.
struct MainLikeProgram : ProgramFiles {
    explicit MainLikeProgram(const QString& com1)
        : ProgramFiles({DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"))}), comm(&settings) {
        settings.setPortPath(1, com1);
        prompts.openPath = dir.filePath(QStringLiteral("bench.log"));
        comm.setSimulatedDevices([this] { return tableDevices(state); });
    }

    LineControl comm;
    AppContext ctx = context(comm);
};

} // namespace bench
