// Where a port number leads: the settings store's [Ports] Com<n>, overridden for one run by the environment
// variable DRAVELO_COM<n>; the value "sim" selects the simulated line; without either, the platform's
// default device (/dev/ttyS<n-1> on Linux, COM<n> on Windows).
#pragma once

#include <QString>
#include <QStringList>

class AppSettings;

struct PortTarget {
    bool simulated = false;
    QString path;   // device path, empty for the simulated line
    QString origin; // where the choice came from, for messages: "DRAVELO_COM1", "[Ports] Com1", "default"
};

namespace portmap {

// The platform's default device for port n.
[[nodiscard]] QString defaultPath(int n);

// Resolves port n from a stored value and an environment value (either may be empty).
[[nodiscard]] PortTarget resolve(int n, const QString& storedValue, const QString& environmentValue);

// Resolves port n from the settings store (may be null) and the process environment.
[[nodiscard]] PortTarget resolve(int n, const AppSettings* settings);

// "Com1 (/dev/ttyUSB0)" or "Com1 (simulated line)".
[[nodiscard]] QString describe(int n, const PortTarget& target);

// The device paths of the serial ports the system offers now (for the port dialog's list).
[[nodiscard]] QStringList systemPorts();

// The serial number the system reports for the port at this path (a USB adapter's), empty when none.
[[nodiscard]] QString serialNumberOf(const QString& path);

} // namespace portmap
