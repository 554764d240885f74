// What every subsystem of the window works with: shared state, settings store, operator prompts, clock and
// the serial control. Handed by reference; nothing here is global.
#pragma once

#include "AppSettings.h"
#include "AppState.h"
#include "Clock.h"
#include "OperatorPrompts.h"
#include "SerialControl.h"

#include <QString>
#include <functional>

struct AppContext {
    AppState& state;
    AppSettings& settings;
    OperatorPrompts& prompts;
    Clock& clock;
    SerialControl& MSComm1;

    // The title of message boxes that name none, and the settings store's application name.
    QString title = QStringLiteral("Dravelo");

    // Calls from the serial subsystem up into the monitors (set by the wiring).
    std::function<void(const QString&)> handleMultiReply;
};
