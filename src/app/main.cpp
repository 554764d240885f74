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
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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

    AppContext ctx{state, settings, prompts, clock, comm, QStringLiteral("Dravelo"), {}};
    DraveloApp program(ctx);
    prompts.setParentWindow(&program.window());
    program.startup();
    program.window().show();
    QTimer::singleShot(0, &program, [&program] { program.showStartupProblems(); });
    return app.exec();
}
