// Entry point: creates the shared state, the settings store, the prompts, the clock and the serial control,
// builds the program and runs it.
#include "AppContext.h"
#include "DraveloApp.h"
#include "LineControl.h"
#include "RealOperatorPrompts.h"
#include "SetupLocation.h"
#include "SimDeviceTable.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

// Benchmarks only (bench_startup): with DRAVELO_EXIT_AFTER_SHOWN=1 in the environment, prints
// "DRAVELO_SHOWN_MS=<ms from main() to the first exposed window>" on stdout and quits at that point.
class ExitAfterShown final : public QObject {
public:
    explicit ExitAfterShown(const QElapsedTimer& started) : m_started(started) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!m_done && event->type() == QEvent::Expose && window && window->isExposed()) {
            m_done = true;
            std::printf("DRAVELO_SHOWN_MS=%.3f\n", double(m_started.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    QElapsedTimer m_started;
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
    // Said before any window or display is needed.
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        if (std::strcmp(argv[1], "--version") == 0)
            std::printf("dravelo %s\n", DRAVELO_VERSION);
        else
            std::printf(
                "Usage: dravelo [--version | --help]\n"
                "The Dravelo operator's console for flow meters and mass flow controllers on a serial line.\n"
                "See dravelo(1).\n");
        return 0;
    }
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    ExitAfterShown exitAfterShown(started);
    if (qEnvironmentVariable("DRAVELO_EXIT_AFTER_SHOWN") == QLatin1String("1"))
        app.installEventFilter(&exitAfterShown);
    QApplication::setOrganizationName(QStringLiteral("Dravelo"));
    QApplication::setApplicationName(QStringLiteral("Dravelo"));

    AppState state;
    state.setupPath = setupFilePath();
    AppSettings settings;
    RealOperatorPrompts prompts;
    SystemClock clock;
    LineControl comm(&settings);
    // The simulated line serves the devices of the program's own table.
    comm.setSimulatedDevices([&state] {
        QList<DeviceRecord> records;
        for (int i = 1; i <= state.unitCount; ++i)
            records << state.DeviceTable(i);
        return simDevicesFromRecords(records);
    });

    AppContext ctx{state, settings, prompts, clock, comm, QStringLiteral("Dravelo")};
    DraveloApp program(ctx);
    prompts.setParentWindow(&program.window());
    program.startup();
    program.window().show();
    QTimer::singleShot(0, &program, [&program] { program.showStartupProblems(); });
    return app.exec();
}
