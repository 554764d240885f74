// Benchmark: the program idle, built as main() builds it on the simulated line, window shown, nothing
// running: CPU and wake-ups first with the port closed, then with the port open.
//
// Usage: bench_idle [seconds with the port open=10]
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace {

// Wall time and CPU in seconds, and the voluntary context switches, of one measured stretch.
struct Figures {
    double wall = 0, cpu = 0;
    long switches = 0;
};

// Takes CPU and wake-ups as differences of the process totals before and after the event loop
// runs, so work done before the call is left out.
Figures measure(int ms) {
    const double cpu0 = bench::cpuSeconds();
    const long sw0 = bench::wakeUps();
    QElapsedTimer t;
    t.start();
    bench::runEvents(ms);
    return {double(t.nsecsElapsed()) / 1e9, bench::cpuSeconds() - cpu0, bench::wakeUps() - sw0};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // "sim" leads Com1 to the simulated line, which serves the table's one device "A".
    bench::MainLikeProgram m(QStringLiteral("sim"));
    // Exit code 2 means setup.dat could not be written; 1 means the port did not open or a prompt
    // came up.
    if (!m.ok)
        return 2;
    DraveloApp program(m.ctx);
    program.startup();
    program.window().show();
    bench::runEvents(1000); // start-up work and the first paints are over

    // Half the open stretch, but at least a second: 5000 ms with the default 10 s, and 1000 ms
    // with 1 s.
    const Figures closed = measure(std::max(1000, seconds * 500));
    program.window().runCommand(QStringLiteral("mnuOpen"));
    if (!m.comm.PortOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    // Lets the work of opening the port settle, so it stays out of the open figures.
    bench::runEvents(500);
    const Figures open = measure(seconds * 1000);

    std::printf("idle, window shown on the simulated line (%s)\n", qPrintable(m.comm.portDescription()));
    std::printf("  port closed: CPU %.3f s over %.1f s = %.3f %% of one core, %.1f wake-ups/s\n", closed.cpu,
                closed.wall, 100.0 * closed.cpu / closed.wall, double(closed.switches) / closed.wall);
    std::printf("  port open:   CPU %.3f s over %.1f s = %.3f %% of one core, %.1f wake-ups/s\n", open.cpu,
                open.wall, 100.0 * open.cpu / open.wall, double(open.switches) / open.wall);
    // Percentages are of one core: CPU seconds over wall seconds, times 100.
    bench::result("idle", {{"seconds", open.wall},
                           {"cpu_pct", 100.0 * open.cpu / open.wall},
                           {"wakeups_per_s", double(open.switches) / open.wall},
                           {"closed_cpu_pct", 100.0 * closed.cpu / closed.wall},
                           {"closed_wakeups_per_s", double(closed.switches) / closed.wall},
                           {"prompts", double(m.prompts.unexpected)}});
    (void)m.comm.setPortOpen(false);
    // Any message box during the run fails it.
    return m.prompts.unexpected == 0 ? 0 : 1;
}
