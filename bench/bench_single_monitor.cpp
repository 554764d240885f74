// Benchmark: the whole program running the single-unit monitor at 50 ms polls (recorder on) against the
// simulated line or an instant responder. Reports the CPU the process used and the spacing of the read
// frames against the sampling interval (mean, spread and the drift accumulated over the run).
//
// Usage: bench_single_monitor [seconds=10] [sim|responder]
#include "AlarmLog.h"
#include "AppContext.h"
#include "AutoLog.h"
#include "DeviceTableFile.h"
#include "DraveloApp.h"
#include "SimulatedLineControl.h"
#include "SingleUnitMonitor.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Forwards to another serial control and notes the time of every read frame written.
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
        return m_inner.Output(bytes);
    }
    [[nodiscard]] int OutBufferCount() const override { return m_inner.OutBufferCount(); }
    [[nodiscard]] QByteArray Input() override { return m_inner.Input(); }
    [[nodiscard]] int InBufferCount() const override { return m_inner.InBufferCount(); }
    [[nodiscard]] LineStateRead CDHolding() const override { return m_inner.CDHolding(); }
    [[nodiscard]] LineStateRead CTSHolding() const override { return m_inner.CTSHolding(); }
    [[nodiscard]] LineStateRead DSRHolding() const override { return m_inner.DSRHolding(); }

    std::vector<double> readTimesMs;

private:
    SerialControl& m_inner;
    QElapsedTimer m_clock;
};

// Answers frames at once, like a device with no line time.
class Responder final : public SerialControl {
public:
    [[nodiscard]] bool PortOpen() const override { return m_open; }
    [[nodiscard]] QString setPortOpen(bool open) override {
        m_open = open;
        return {};
    }
    [[nodiscard]] QString Output(const QByteArray& bytes) override {
        const QByteArray reply =
            bytes.size() >= 3 && bytes[2] == 't' ? QByteArray("#2500\r") : QByteArray("#OK\r");
        QTimer::singleShot(0, this, [this, reply] {
            m_input += reply;
            raiseCommEvent(comEvReceive);
        });
        return {};
    }
    [[nodiscard]] int OutBufferCount() const override { return 0; }
    [[nodiscard]] QByteArray Input() override { return std::exchange(m_input, {}); }
    [[nodiscard]] int InBufferCount() const override { return int(m_input.size()); }
    [[nodiscard]] LineStateRead CDHolding() const override { return {}; }
    [[nodiscard]] LineStateRead CTSHolding() const override { return {}; }
    [[nodiscard]] LineStateRead DSRHolding() const override { return {}; }

private:
    bool m_open = false;
    QByteArray m_input;
};

// No operator: the auto log goes to the given path; any other prompt is reported and refused.
class BenchPrompts final : public OperatorPrompts {
public:
    QString logPath;
    int unexpected = 0;
    int message(const QString& title, const QString& text, Icon, int, int) override {
        ++unexpected;
        std::fprintf(stderr, "prompt: %s: %s\n", qPrintable(title), qPrintable(text));
        return Cancel;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QString&, int, const QString&) override {
        return logPath;
    }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void beep() override {}
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const bool useSim = !(argc > 2 && QByteArray(argv[2]) == "responder");

    QTemporaryDir dir;
    AppState state;
    state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    DeviceRecord dev = DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"));
    dev.TotalizerEnabled = 1;
    dev.TotalizerStopTotal = 0;
    if (!writeDeviceTableFile(state.setupPath, {dev}).isEmpty())
        return 1;
    AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
    settings.write(QStringLiteral("Time_ss"), QStringLiteral("0")); // 50 ms
    settings.write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a record line a second
    BenchPrompts prompts;
    prompts.logPath = dir.filePath(QStringLiteral("bench.log"));
    SystemClock clock;
    std::unique_ptr<SerialControl> inner;
    if (useSim)
        inner = std::make_unique<SimulatedLineControl>();
    else
        inner = std::make_unique<Responder>();
    TimedLine line(*inner);
    AppContext ctx{state, settings, prompts, clock, line, QStringLiteral("Dravelo"), {}};

    double cpu = 0.0;
    double wallMs = 0.0;
    int interval = 0;
    {
        DraveloApp program(ctx);
        program.startup();
        frmTerminal& w = program.window();
        w.show();
        interval = w.Timer4->interval();
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoS"));
        if (!state.autoSingleActive || !line.PortOpen()) {
            std::fprintf(stderr, "the monitor did not start\n");
            return 1;
        }
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpu = cpuSeconds() - cpu0;
        program.single->stopNow();
        program.window().runCommand(QStringLiteral("mnuFileALogC"));
    }

    const std::vector<double>& t = line.readTimesMs;
    if (t.size() < 3) {
        std::fprintf(stderr, "too few polls: %zu\n", t.size());
        return 1;
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < t.size(); ++i)
        gaps.push_back(t[i] - t[i - 1]);
    double sum = 0, sq = 0;
    for (double g : gaps) {
        sum += g;
        sq += g * g;
    }
    const double mean = sum / double(gaps.size());
    const double sd = std::sqrt(std::max(0.0, sq / double(gaps.size()) - mean * mean));
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double drift = (t.back() - t.front()) - double(gaps.size()) * interval;
    QFile log(prompts.logPath);
    const int recordLines = log.open(QIODevice::ReadOnly) ? int(log.readAll().count("\t,")) - 1 : -1;

    std::printf("line: %s, run %.1f s, sampling interval %d ms\n",
                useSim ? "simulated line" : "instant responder", wallMs / 1000.0, interval);
    std::printf("CPU: %.3f s over %.1f s wall = %.2f %% of one core\n", cpu, wallMs / 1000.0,
                100.0 * cpu / (wallMs / 1000.0));
    std::printf(
        "read frames: %zu; spacing mean %.3f ms (interval %d), sd %.3f, min %.3f, median %.3f, max %.3f\n",
        t.size(), mean, interval, sd, sorted.front(), sorted[sorted.size() / 2], sorted.back());
    std::printf("drift over the run: %.1f ms after %zu intervals (%.3f ms per poll)\n", drift, gaps.size(),
                drift / double(gaps.size()));
    std::printf("record lines written: %d, unexpected prompts: %d\n", recordLines, prompts.unexpected);
    // One machine-readable line for scripts/bench.sh.
    std::printf("RESULT single_monitor seconds=%.3f cpu_pct=%.4f interval_ms=%d polls=%zu mean_ms=%.4f sd_ms=%.4f "
                "min_ms=%.3f max_ms=%.3f drift_ms=%.3f drift_per_poll_ms=%.5f prompts=%d\n",
                wallMs / 1000.0, 100.0 * cpu / (wallMs / 1000.0), interval, t.size(), mean, sd, sorted.front(),
                sorted.back(), drift, drift / double(gaps.size()), prompts.unexpected);
    return 0;
}
