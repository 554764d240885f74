// Benchmark: the whole program running the multi-unit monitor at the 50 ms sampling interval against 64
// devices on the simulated line (recorder on). Reports the polls per second achieved against the tick rate,
// the replies handled, the spacing of the read frames, and the CPU the process used.
//
// Usage: bench_multi_monitor [seconds=10] [panes=8]
#include "AppContext.h"
#include "DeviceTableFile.h"
#include "DraveloApp.h"
#include "MultiUnitMonitor.h"
#include "SimDeviceTable.h"
#include "SimulatedLineControl.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Forwards to the simulated line and notes the time of every read frame written.
class TimedLine final : public SerialControl {
public:
    explicit TimedLine(SerialControl& inner) : m_inner(inner)
    {
        QObject::connect(&m_inner, &SerialControl::OnComm, this, [this] { raiseCommEvent(m_inner.CommEvent()); });
        m_clock.start();
    }
    [[nodiscard]] bool PortOpen() const override { return m_inner.PortOpen(); }
    [[nodiscard]] QString setPortOpen(bool open) override { return m_inner.setPortOpen(open); }
    [[nodiscard]] QString Output(const QByteArray& bytes) override
    {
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

// No operator: the auto log goes to the given path; any box is counted and answered OK (polling goes on).
class BenchPrompts final : public OperatorPrompts {
public:
    QString logPath;
    int boxes = 0;
    int message(const QString& title, const QString& text, Icon, int, int) override
    {
        ++boxes;
        std::fprintf(stderr, "prompt: %s: %s\n", qPrintable(title), qPrintable(text));
        return Ok;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> openFile(const QString&, const QString&, int, const QString&) override { return logPath; }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override { return std::nullopt; }
    void beep() override {}
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int panes = argc > 2 && atoi(argv[2]) == 4 ? 4 : 8;
    constexpr int kDevices = 64;

    QTemporaryDir dir;
    AppState state;
    state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    QList<DeviceRecord> table;
    for (int n = 1; n <= kDevices; ++n) {
        // 64 printable addresses; "0" is the global address and ">" starts a frame.
        static const char kAddresses[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789!$%";
        DeviceRecord r = DeviceRecord::newDevice(QString::number(n), QString(QChar::fromLatin1(kAddresses[n - 1])));
        r.FlowRange = 100;
        r.EuIndex = 3;
        r.AnalogInterface = n % 2;
        table << r;
    }
    if (!writeDeviceTableFile(state.setupPath, table).isEmpty())
        return 1;
    AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
    settings.write(QStringLiteral("Interface"), QStringLiteral("False"));
    settings.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
    settings.write(QStringLiteral("Time_mr"), QStringLiteral("0")); // a record line a second
    BenchPrompts prompts;
    prompts.logPath = dir.filePath(QStringLiteral("bench.log"));
    SystemClock clock;
    SimulatedLineControl sim([&state] {
        QList<DeviceRecord> records;
        for (int i = 1; i <= state.unitCount; ++i)
            records << state.DeviceTable(i);
        return simDevicesFromRecords(records);
    });
    TimedLine line(sim);
    AppContext ctx{state, settings, prompts, clock, line, QStringLiteral("Dravelo"), {}};

    double cpu = 0.0;
    double wallMs = 0.0;
    int interval = 0;
    int replies = 0;
    int simDevices = 0;
    {
        DraveloApp program(ctx);
        program.startup();
        frmTerminal& w = program.window();
        w.show();
        if (panes == 8)
            w.runCommand(QStringLiteral("mnuVM8"));
        const auto handle = ctx.handleMultiReply;
        ctx.handleMultiReply = [&](const QString& reply) {
            ++replies;
            handle(reply);
        };
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoM"));
        if (!state.autoMultiActive || !line.PortOpen()) {
            std::fprintf(stderr, "the monitor did not start\n");
            return 1;
        }
        simDevices = sim.simulator().deviceCount();
        interval = w.TimerM->interval();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpu = cpuSeconds() - cpu0;
        program.multi->stopNow();
        w.runCommand(QStringLiteral("mnuFileALogC"));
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
    std::sort(gaps.begin(), gaps.end());
    const double tickRate = 1000.0 / interval;
    const double pollRate = double(t.size()) / (wallMs / 1000.0);

    std::printf("simulated line, %d devices (%d on the line), %d-pane page, run %.1f s, sampling interval %d ms\n",
                kDevices, simDevices, panes, wallMs / 1000.0, interval);
    std::printf("polls: %zu = %.2f /s against a tick rate of %.2f /s (%.1f %%)\n", t.size(), pollRate, tickRate,
                100.0 * pollRate / tickRate);
    std::printf("replies handled: %d (%.1f %% of polls); boxes: %d\n", replies, 100.0 * replies / double(t.size()),
                prompts.boxes);
    std::printf("poll spacing: mean %.2f ms, sd %.2f ms, min %.2f ms, max %.2f ms\n", mean, sd, gaps.front(),
                gaps.back());
    std::printf("CPU: %.3f s over %.1f s wall = %.2f %% of one core\n", cpu, wallMs / 1000.0, 100.0 * cpu / (wallMs / 1000.0));
    // One machine-readable line for scripts/bench.sh; drift: how far the last poll landed behind a perfect clock.
    const double drift = (t.back() - t.front()) - double(gaps.size()) * interval;
    std::printf("RESULT multi_monitor seconds=%.3f devices=%d interval_ms=%d polls=%zu polls_per_s=%.4f tick_rate=%.4f "
                "replies_pct=%.2f mean_ms=%.4f sd_ms=%.4f min_ms=%.3f max_ms=%.3f drift_ms=%.3f drift_per_poll_ms=%.5f "
                "cpu_pct=%.4f boxes=%d\n",
                wallMs / 1000.0, kDevices, interval, t.size(), pollRate, tickRate, 100.0 * replies / double(t.size()),
                mean, sd, gaps.front(), gaps.back(), drift, drift / double(gaps.size()),
                100.0 * cpu / (wallMs / 1000.0), prompts.boxes);
    return 0;
}
