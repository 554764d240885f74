// Benchmark: the whole program running the single-unit monitor at 50 ms polls (recorder on) against the
// simulated line or an instant responder. Reports the CPU the process used and the spacing of the read
// frames against the sampling interval (mean, spread and the drift accumulated over the run).
//
// Usage: bench_single_monitor [seconds=10] [sim|responder]
#include "AlarmLog.h"
#include "AutoLog.h"
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "SimulatedLineControl.h"
#include "SingleUnitMonitor.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Answers frames at once, like a device with no line time.
class Responder final : public SerialControl {
public:
    [[nodiscard]] bool PortOpen() const override { return m_open; }
    [[nodiscard]] QString setPortOpen(bool open) override {
        m_open = open;
        return {};
    }
    // Only the third byte is checked: ">At\r" has 't' there and gets "#2500\r", while every other
    // frame gets "#OK\r". The reply is queued with a zero-delay single shot, so it arrives as a
    // receive event in a later event-loop turn and never inside Output.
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
    // Each call hands over everything buffered and empties the buffer, so InBufferCount falls to
    // 0.
    [[nodiscard]] QByteArray Input() override { return std::exchange(m_input, {}); }
    [[nodiscard]] int InBufferCount() const override { return int(m_input.size()); }
    [[nodiscard]] LineStateRead CDHolding() const override { return {}; }
    [[nodiscard]] LineStateRead CTSHolding() const override { return {}; }
    [[nodiscard]] LineStateRead DSRHolding() const override { return {}; }

private:
    bool m_open = false;
    QByteArray m_input;
};

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used unless the caller has already set one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // Any second argument other than "responder" keeps the simulated line.
    const bool useSim = !(argc > 2 && QByteArray(argv[2]) == "responder");

    DeviceRecord dev = DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"));
    dev.TotalizerEnabled = 1;
    dev.TotalizerStopTotal = 0;
    bench::ProgramFiles files({dev});
    if (!files.ok)
        return 1;
    AppState& state = files.state;
    files.settings.write(QStringLiteral("Time_ss"), QStringLiteral("0")); // 50 ms
    files.settings.write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a record line a second
    bench::Prompts& prompts = files.prompts;
    // After the run this file is read back to count the record lines.
    prompts.openPath = files.dir.filePath(QStringLiteral("bench.log"));
    std::unique_ptr<SerialControl> inner;
    if (useSim)
        inner = std::make_unique<SimulatedLineControl>();
    else
        inner = std::make_unique<Responder>();
    // TimedLine wraps whichever control was chosen. Its readTimesMs is the series of poll times
    // analysed below.
    bench::TimedLine line(*inner);
    AppContext ctx = files.context(line);

    double cpu = 0.0;
    double wallMs = 0.0;
    int interval = 0;
    {
        // The program lives in this block, so it is destroyed after the monitor stops and the log
        // closes, and before the log is read back.
        DraveloApp program(ctx);
        program.startup();
        frmTerminal& w = program.window();
        w.show();
        // The interval is read after startup, when the settings above have been applied. It is the
        // reference for the spacing and the drift.
        interval = program.single->Timer4->interval();
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoS"));
        // The run is refused unless the auto-single monitor became active and the line is open.
        if (!state.autoSingleActive || !line.PortOpen()) {
            std::fprintf(stderr, "the monitor did not start\n");
            return 1;
        }
        QEventLoop loop;
        // CPU and wall time cover only loop.exec, so the startup and the three commands are left
        // out.
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpu0 = bench::cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpu = bench::cpuSeconds() - cpu0;
        // The monitor is stopped before the log is closed, so no poll writes to a closed log.
        program.single->stopNow();
        program.window().runCommand(QStringLiteral("mnuFileALogC"));
    }

    const std::vector<double>& t = line.readTimesMs;
    // Fewer than three read times are treated as a failed run.
    if (t.size() < 3) {
        std::fprintf(stderr, "too few polls: %zu\n", t.size());
        return 1;
    }
    const bench::Spacing gaps = bench::spacing(t);
    const double drift = gaps.drift(interval);
    QFile log(prompts.openPath);
    // The count of "\t," in the log, minus one. It is -1 when the log cannot be opened, and also
    // when the count is zero.
    const int recordLines = log.open(QIODevice::ReadOnly) ? int(log.readAll().count("\t,")) - 1 : -1;

    std::printf("line: %s, run %.1f s, sampling interval %d ms\n",
                useSim ? "simulated line" : "instant responder", wallMs / 1000.0, interval);
    // For example, 0.5 s of CPU over 10 s of wall time gives 5.00 % of one core.
    std::printf("CPU: %.3f s over %.1f s wall = %.2f %% of one core\n", cpu, wallMs / 1000.0,
                100.0 * cpu / (wallMs / 1000.0));
    std::printf(
        "read frames: %zu; spacing mean %.3f ms (interval %d), sd %.3f, min %.3f, median %.3f, max %.3f\n",
        t.size(), gaps.mean, interval, gaps.sd, gaps.min(), gaps.median(), gaps.max());
    // The per-poll figure divides the accumulated drift by the number of gaps between read frames.
    std::printf("drift over the run: %.1f ms after %zu intervals (%.3f ms per poll)\n", drift, gaps.count(),
                drift / double(gaps.count()));
    std::printf("record lines written: %d, unexpected prompts: %d\n", recordLines, prompts.unexpected);
    // One machine-readable line for scripts/bench.sh.
    std::printf(
        "RESULT single_monitor seconds=%.3f cpu_pct=%.4f interval_ms=%d polls=%zu mean_ms=%.4f sd_ms=%.4f "
        "min_ms=%.3f max_ms=%.3f drift_ms=%.3f drift_per_poll_ms=%.5f prompts=%d\n",
        wallMs / 1000.0, 100.0 * cpu / (wallMs / 1000.0), interval, t.size(), gaps.mean, gaps.sd, gaps.min(),
        gaps.max(), drift, drift / double(gaps.count()), prompts.unexpected);
    return 0;
}
