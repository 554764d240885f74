// Benchmark: the whole program running a set point program (one ramp of 0 to 100 %F.S.) on the simulated
// line. Reports the CPU the process used during the run, as a share of one core, and the spacing of the
// runner's ticks (read frames) against the 0.108 s tick.
//
// Usage: [BENCH_HIDDEN=1] bench_program_run [ramp seconds=30]
#include "AppContext.h"
#include "DeviceTableFile.h"
#include "DraveloApp.h"
#include "ProgramRunner.h"
#include "SimulatedLineControl.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Forwards to another serial control and notes the time of every read frame and set point frame written.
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

// No operator: every prompt is reported and refused; beeps are counted.
class BenchPrompts final : public OperatorPrompts {
public:
    int unexpected = 0;
    int beeps = 0;
    int message(const QString& title, const QString& text, Icon, int, int) override {
        ++unexpected;
        std::fprintf(stderr, "prompt: %s: %s\n", qPrintable(title), qPrintable(text));
        return Cancel;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QString&, int, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void beep() override { ++beeps; }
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
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    QTemporaryDir dir;
    AppState state;
    state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
    if (!writeDeviceTableFile(state.setupPath,
                              {DeviceRecord::newDevice(QStringLiteral("1"), QStringLiteral("A"))})
             .isEmpty())
        return 1;
    AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
    BenchPrompts prompts;
    SystemClock clock;
    SimulatedLineControl sim;
    TimedLine line(sim);
    AppContext ctx{state, settings, prompts, clock, line, QStringLiteral("Dravelo"), {}};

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
            const double cpu0 = cpuSeconds();
            QElapsedTimer wall;
            wall.start();
            program.runner->onTimer9();
            wallMs = double(wall.nsecsElapsed()) / 1e6;
            cpu = cpuSeconds() - cpu0;
            QCoreApplication::quit();
        });
        app.exec();
    }

    const std::vector<double>& t = line.readTimesMs;
    if (t.size() < 3) {
        std::fprintf(stderr, "too few ticks: %zu\n", t.size());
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

    std::printf("ramp 0 to 100 %%F.S. over %d s on the simulated line; run took %.2f s (with the 0.5 s "
                "closing pause)\n",
                seconds, wallMs / 1000.0);
    std::printf("CPU: %.3f s over %.2f s wall = %.2f %% of one core\n", cpu, wallMs / 1000.0,
                100.0 * cpu / (wallMs / 1000.0));
    std::printf(
        "ticks: %zu (expected about %.0f); spacing mean %.3f ms, sd %.3f, min %.3f, median %.3f, max %.3f\n",
        t.size(), seconds / 0.108, mean, sd, sorted.front(), sorted[sorted.size() / 2], sorted.back());
    std::printf("set point frames: %d, beeps: %d, unexpected prompts: %d\n", line.setPointFrames,
                prompts.beeps, prompts.unexpected);
    // One machine-readable line for scripts/bench.sh.
    std::printf("RESULT program_run ramp_s=%d seconds=%.3f cpu_pct=%.4f ticks=%zu mean_ms=%.4f sd_ms=%.4f "
                "min_ms=%.3f "
                "median_ms=%.3f max_ms=%.3f setpoint_frames=%d prompts=%d\n",
                seconds, wallMs / 1000.0, 100.0 * cpu / (wallMs / 1000.0), t.size(), mean, sd, sorted.front(),
                sorted[sorted.size() / 2], sorted.back(), line.setPointFrames, prompts.unexpected);
    return 0;
}
