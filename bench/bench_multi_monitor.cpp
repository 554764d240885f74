// Benchmark: the whole program running the multi-unit monitor at the 50 ms sampling interval against 64
// devices on the simulated line (recorder on). Reports the polls per second achieved against the tick rate,
// the replies handled, the spacing of the read frames, and the CPU the process used. With "nohealth" the
// bus health bookkeeping is switched off for the run (the benchmark's switch only), so the two runs show
// what it costs; either run also times the bookkeeping's calls alone.
//
// Usage: bench_multi_monitor [seconds=10] [panes=8] [health|nohealth]
#include "BenchSupport.h"
#include "BusHealth.h"
#include "DraveloApp.h"
#include "MultiUnitMonitor.h"
#include "ReceiveDispatch.h"
#include "SimulatedLineControl.h"
#include "SingleUnitMonitor.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The bookkeeping of one poll and its reply, alone: nanoseconds per poll over 64 addresses.
double bookkeepingNsPerPoll() {
    BusHealth health;
    constexpr int kPolls = 4'000'000;
    QElapsedTimer timer;
    timer.start();
    qint64 now = 0;
    for (int i = 0; i < kPolls; ++i) {
        const QChar address(u'0' + (i % 64));
        health.polled(address, now, 500);
        now += 3;
        health.answered(address, now, true);
    }
    const double ns = double(timer.nsecsElapsed()) / kPolls;
    // The figures are used, so the loop is not optimised away.
    return health.rows().size() == 64 ? ns : -1.0;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int panes = argc > 2 && atoi(argv[2]) == 4 ? 4 : 8;
    constexpr int kDevices = 64;
    const bool healthOn = !(argc > 3 && QByteArray(argv[3]) == "nohealth");
    const double healthNs = bookkeepingNsPerPoll();

    QList<DeviceRecord> table;
    for (int n = 1; n <= kDevices; ++n) {
        // 64 printable addresses; "0" is the global address and ">" starts a frame.
        static const char kAddresses[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123456789!$%";
        DeviceRecord r =
            DeviceRecord::newDevice(QString::number(n), QString(QChar::fromLatin1(kAddresses[n - 1])));
        r.FlowRange = 100;
        r.EuIndex = 3;
        r.AnalogInterface = n % 2;
        table << r;
    }
    bench::ProgramFiles files(table);
    if (!files.ok)
        return 1;
    AppState& state = files.state;
    files.settings.write(QStringLiteral("Interface"), QStringLiteral("False"));
    files.settings.write(QStringLiteral("Time_ms"), QStringLiteral("0")); // 50 ms
    files.settings.write(QStringLiteral("Time_mr"), QStringLiteral("0")); // a record line a second
    // No operator: the auto log goes to bench.log; any box is counted and answered OK (polling goes on).
    bench::Prompts& prompts = files.prompts;
    prompts.openPath = files.dir.filePath(QStringLiteral("bench.log"));
    prompts.answer = OperatorPrompts::Ok;
    SimulatedLineControl sim([&state] { return bench::tableDevices(state); });
    bench::TimedLine line(sim);
    AppContext ctx = files.context(line);

    double cpu = 0.0;
    double wallMs = 0.0;
    int interval = 0;
    int replies = 0;
    int simDevices = 0;
    {
        DraveloApp program(ctx);
        program.startup();
        if (!healthOn) {
            program.multi->setBusHealth(nullptr);
            program.single->setBusHealth(nullptr);
        }
        frmTerminal& w = program.window();
        w.show();
        if (panes == 8)
            w.runCommand(QStringLiteral("mnuVM8"));
        QObject::connect(program.multi, &MultiUnitMonitor::readingShown, [&replies] { ++replies; });
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoM"));
        if (!state.autoMultiActive || !line.PortOpen()) {
            std::fprintf(stderr, "the monitor did not start\n");
            return 1;
        }
        simDevices = sim.simulator().deviceCount();
        interval = program.multi->TimerM->interval();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpu0 = bench::cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpu = bench::cpuSeconds() - cpu0;
        program.multi->stopNow();
        w.runCommand(QStringLiteral("mnuFileALogC"));
    }

    const std::vector<double>& t = line.readTimesMs;
    if (t.size() < 3) {
        std::fprintf(stderr, "too few polls: %zu\n", t.size());
        return 1;
    }
    const bench::Spacing gaps = bench::spacing(t);
    const double tickRate = 1000.0 / interval;
    const double pollRate = double(t.size()) / (wallMs / 1000.0);

    std::printf(
        "simulated line, %d devices (%d on the line), %d-pane page, run %.1f s, sampling interval %d ms\n",
        kDevices, simDevices, panes, wallMs / 1000.0, interval);
    std::printf("polls: %zu = %.2f /s against a tick rate of %.2f /s (%.1f %%)\n", t.size(), pollRate,
                tickRate, 100.0 * pollRate / tickRate);
    std::printf("replies handled: %d (%.1f %% of polls); boxes: %d\n", replies,
                100.0 * replies / double(t.size()), prompts.unexpected);
    std::printf("poll spacing: mean %.2f ms, sd %.2f ms, min %.2f ms, max %.2f ms\n", gaps.mean, gaps.sd,
                gaps.min(), gaps.max());
    std::printf("CPU: %.3f s over %.1f s wall = %.2f %% of one core\n", cpu, wallMs / 1000.0,
                100.0 * cpu / (wallMs / 1000.0));
    std::printf("bus health bookkeeping %s for the run; alone it takes %.1f ns per poll and reply\n",
                healthOn ? "on" : "off", healthNs);
    // One machine-readable line for scripts/bench.sh; drift: how far the last poll landed behind a perfect
    // clock.
    const double drift = gaps.drift(interval);
    std::printf("RESULT %s seconds=%.3f devices=%d interval_ms=%d polls=%zu polls_per_s=%.4f "
                "tick_rate=%.4f "
                "replies_pct=%.2f mean_ms=%.4f sd_ms=%.4f min_ms=%.3f max_ms=%.3f drift_ms=%.3f "
                "drift_per_poll_ms=%.5f "
                "cpu_pct=%.4f boxes=%d health_ns_per_poll=%.2f\n",
                healthOn ? "multi_monitor" : "multi_monitor_nohealth", wallMs / 1000.0, kDevices, interval,
                t.size(), pollRate, tickRate, 100.0 * replies / double(t.size()), gaps.mean, gaps.sd,
                gaps.min(), gaps.max(), drift, drift / double(gaps.count()), 100.0 * cpu / (wallMs / 1000.0),
                prompts.unexpected, healthNs);
    return 0;
}
