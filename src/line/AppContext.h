// What every subsystem works with: shared state, settings store, operator prompts, clock and the serial
// control. Handed by reference; nothing here is global.
#pragma once

#include "AppSettings.h"
#include "AppState.h"
#include "Clock.h"
#include "OperatorPrompts.h"
#include "SerialControl.h"

#include <QString>

struct AppContext {
    AppState& state;
    AppSettings& settings;
    OperatorPrompts& prompts;
    Clock& clock;
    SerialControl& MSComm1;

    // The title of message boxes that name none, and the settings store's application name.
    QString title = QStringLiteral("Dravelo");
};

// Commands that address the current device call this first: false, after a clear message, when no device
// table is loaded (start-up ended early).
[[nodiscard]] inline bool requireDevice(AppContext& ctx) {
    if (ctx.state.unitCount >= 1)
        return true;
    ctx.prompts.message(
        QStringLiteral("System Monitor"),
        QStringLiteral("No device is configured: the device table was not loaded at start-up.\n"
                       "Correct the port settings, then restart the program."),
        OperatorPrompts::Icon::Warning, OperatorPrompts::Ok, OperatorPrompts::Ok);
    return false;
}
