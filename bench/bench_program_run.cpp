// Benchmark: the whole program running a set point program (one ramp of 0 to 100 %F.S.) on the simulated
// line. Reports the CPU the process used during the run, as a share of one core, and the spacing of the
// runner's ticks (read frames) against the 0.108 s tick.
//
// Usage: [BENCH_HIDDEN=1] bench_program_run [ramp seconds=30]
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "ProgramRunner.h"
#include "SimulatedLineControl.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    bench::ProgramFiles files({DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"))});
    if (!files.ok)
        return 1;
    AppState& state = files.state;
    // No operator: every prompt is reported and refused; beeps are counted.
    const bench::Prompts& prompts = files.prompts;
    SimulatedLineControl sim;
    bench::TimedLine line(sim);
    AppContext ctx = files.context(line);

    double cpu = 0.0;
    double wallMs = 0.0;
    {
        DraveloApp program(ctx);
        program.startup();
        // BENCH_HIDDEN=1 leaves the window unshown: the runner's own share without painting.
        if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
            program.window().show();
        // One ramp over the whole time, the other steps empty (jumps to 0 at the end).
        state.programSetPoints[0] = QStringLiteral("100");
        state.programTimes[0] = QString::number(seconds);
        // Started from the event loop, as Timer9 starts it.
        QTimer::singleShot(0, &program, [&] {
            const double cpu0 = bench::cpuSeconds();
            QElapsedTimer wall;
            wall.start();
            program.runner->onTimer9();
            wallMs = double(wall.nsecsElapsed()) / 1e6;
            cpu = bench::cpuSeconds() - cpu0;
            QCoreApplication::quit();
        });
        app.exec();
    }

    const std::vector<double>& t = line.readTimesMs;
    if (t.size() < 3) {
        std::fprintf(stderr, "too few ticks: %zu\n", t.size());
        return 1;
    }
    const bench::Spacing gaps = bench::spacing(t);

    std::printf("ramp 0 to 100 %%F.S. over %d s on the simulated line; run took %.2f s (with the 0.5 s "
                "closing pause)\n",
                seconds, wallMs / 1000.0);
    std::printf("CPU: %.3f s over %.2f s wall = %.2f %% of one core\n", cpu, wallMs / 1000.0,
                100.0 * cpu / (wallMs / 1000.0));
    std::printf(
        "ticks: %zu (expected about %.0f); spacing mean %.3f ms, sd %.3f, min %.3f, median %.3f, max %.3f\n",
        t.size(), seconds / 0.108, gaps.mean, gaps.sd, gaps.min(), gaps.median(), gaps.max());
    std::printf("set point frames: %d, beeps: %d, unexpected prompts: %d\n", line.setPointFrames,
                prompts.beeps, prompts.unexpected);
    // One machine-readable line for scripts/bench.sh.
    std::printf("RESULT program_run ramp_s=%d seconds=%.3f cpu_pct=%.4f ticks=%zu mean_ms=%.4f sd_ms=%.4f "
                "min_ms=%.3f "
                "median_ms=%.3f max_ms=%.3f setpoint_frames=%d prompts=%d\n",
                seconds, wallMs / 1000.0, 100.0 * cpu / (wallMs / 1000.0), t.size(), gaps.mean, gaps.sd,
                gaps.min(), gaps.median(), gaps.max(), line.setPointFrames, prompts.unexpected);
    return 0;
}
