// Benchmark: peak memory of the program built as main() builds it (the dravelo executable's own code, with
// the line control on the simulated line), during a short single-unit monitor run at 50 ms with the auto
// log and the recorder on. Reports VmHWM (the peak resident set) after the window is shown and after the
// run, and the resident set at the end.
//
// Usage: bench_peak_memory [seconds=5]
#include "BenchSupport.h"
#include "DraveloApp.h"
#include "SingleUnitMonitor.h"
#include "frmTerminal.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    bench::MainLikeProgram m(QStringLiteral("sim"));
    if (!m.ok)
        return 2;
    m.settings.write(QStringLiteral("Time_ss"), QStringLiteral("0")); // 50 ms
    m.settings.write(QStringLiteral("Time_sr"), QStringLiteral("0")); // a record line a second
    long shownKb = 0, peakKb = 0, endKb = 0;
    {
        DraveloApp program(m.ctx);
        program.startup();
        frmTerminal& w = program.window();
        w.show();
        bench::runEvents(500);
        shownKb = bench::statusKb("VmHWM");
        w.runCommand(QStringLiteral("mnuFileALogO"));
        w.runCommand(QStringLiteral("mnuDRecStart"));
        w.runCommand(QStringLiteral("mnuAutoS"));
        if (!m.state.autoSingleActive || !m.comm.PortOpen()) {
            std::fprintf(stderr, "the monitor did not start\n");
            return 1;
        }
        bench::runEvents(seconds * 1000);
        peakKb = bench::statusKb("VmHWM");
        endKb = bench::statusKb("VmRSS");
        program.single->stopNow();
        w.runCommand(QStringLiteral("mnuFileALogC"));
    }
    std::printf("peak resident set (VmHWM): %ld kB with the window shown, %ld kB after a %d s single-unit "
                "monitor run at 50 ms; resident at the end %ld kB\n",
                shownKb, peakKb, seconds, endKb);
    bench::result("peak_memory", {{"seconds", double(seconds)},
                                  {"shown_hwm_kb", double(shownKb)},
                                  {"monitor_hwm_kb", double(peakKb)},
                                  {"monitor_rss_kb", double(endKb)},
                                  {"prompts", double(m.prompts.unexpected)}});
    return m.prompts.unexpected == 0 ? 0 : 1;
}
