// What the program starts with: the stored line settings, the stored choices and the device table, read
// into the serial control and the shared state. The window and the station start the same way.
#pragma once

#include <QString>

struct AppContext;
struct AppState;

namespace stored_setup {
// The stored line settings ("Settings", "CommPort", "Handshaking") into the serial control. Returns the
// serial control's text for a setting it refuses (start-up ends there), empty when all were taken.
[[nodiscard]] QString applyLineSettings(AppContext& ctx);
// The device table from AppState::setupPath; what was wrong with it goes to AppState::startupProblems. A
// missing or empty table gives one device, as the device dialog makes a new one (nothing is written).
void loadDeviceTable(AppState& s);
// The stored choices: echo, no-reply box, polling, intervals, current device and interface.
void readChoices(AppContext& ctx);
} // namespace stored_setup
