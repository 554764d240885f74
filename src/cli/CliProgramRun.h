// "run": a set point program on one device, by the window's runner rules (ticks of 0.108 s, the ramp
// arithmetic of ProgramRamp, a read frame a tick, a set point frame for every 0.1 %F.S. the ramp moves,
// steps of time 0 sent at once), with progress on standard error and readings on standard output.
#pragma once

#include "CliLine.h"
#include "ProgramFile.h"
#include "ProgramRamp.h"

namespace cli {

class ProgramRun {
public:
    ProgramRun(Context& context, Line& line, int unit, const progfile::Column& setPoints,
               const progfile::Column& times);
    // Runs the program through once; returns the exit code.
    int run();

private:
    void runStep(int n);
    void tick();
    void applyChange(double& c);
    void jumpTo(double pct);
    void askSetPoint(const QString& frame);
    [[nodiscard]] bool tickIsDue() const;
    [[nodiscard]] qint64 msUntilTick() const;
    [[nodiscard]] DeviceRecord& device();
    [[nodiscard]] bool quitting() const;

    Context& m_ctx;
    Line& m_line;
    int m_unit;
    progfile::Column m_setPoints;
    progfile::Column m_times;
    QChar m_address;
    double m_appliedPct = 0.0;
    double m_previousTargetPct = 0.0;
    ramp::Step m_step;
    bool m_tickDue = false;
    qint64 m_tickStartMs = 0;
    bool m_readPending = false;
    int m_failure = 0; // the exit code of the first set point without its #OK
    bool m_lost = false;
};

// Reads the program file and runs it on `options.address`.
int runProgram(Context& context, const Options& options, Line& line);

} // namespace cli
