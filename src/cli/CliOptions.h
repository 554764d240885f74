// The command line's commands, options, exit codes and help texts.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// Exit codes, one per way a command can end.
enum Exit : int {
    kDone = 0,
    kFailed = 1,     // the settings store, the device table or a program file could not be used
    kUsage = 2,      // a command or option that is not understood, a value out of range
    kPortFailed = 3, // the port cannot be opened, or it went away while in use
    kNoReply = 4,    // a device did not answer (scan: no device answered)
    kBadReply = 5,   // a device answered with something other than what was asked for
};

struct Options {
    QString command;       // read, set, scan, watch, run
    QStringList arguments; // the command's own positional arguments
    QString port;          // --port: a device path, "sim" or "ComN"; empty: the stored port
    QString settings;      // --settings: "9600,n,8,1"; empty: the stored settings
    QString configDir;     // --config: the folder of Dravelo.conf and setup.dat; empty: the window's own
    int intervalMs = 1000; // watch --interval
    QString address;       // run --address
    int timeoutMs = -1;    // scan --timeout; -1: the stored ScanTimeoutMs or the default
    bool help = false;
};

struct Parsed {
    std::optional<Options> options; // empty when `error` says why
    QString error;
};

// Parses the arguments after the program's name.
[[nodiscard]] Parsed parse(const QStringList& arguments);

// The help of one command, or of the whole program for an empty or unknown command.
[[nodiscard]] QString helpText(const QString& command);

} // namespace cli
