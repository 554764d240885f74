// The command line's commands: read, set, scan, watch (run is in CliProgramRun).
#pragma once

#include "CliLine.h"
#include "LineConversation.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace cli {

// The JSON line of a read outcome: the reading in the device's unit when the address is in the table
// (`unit` its index, 0 when not), else the device's own number with the unit "raw". `setPoint` is the set
// point to show in that unit, when one is known.
[[nodiscard]] QByteArray readingLine(Context& context, QChar address, const LineOutcome& outcome,
                                     std::optional<double> setPoint = std::nullopt);
// The exit code an outcome of a read means.
[[nodiscard]] int readExit(const LineOutcome& outcome);

// Writes a line to standard output (flushed) or standard error.
void out(const QByteArray& line);
void err(const QString& line);

int runRead(Context& context, const Options& options, Line& line);
int runSet(Context& context, const Options& options, Line& line);
int runScan(Context& context, const Options& options, Line& line);
int runWatch(Context& context, const Options& options, Line& line);

} // namespace cli
