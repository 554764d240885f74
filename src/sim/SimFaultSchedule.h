// Faults that come and go on the simulated line: windows of time in which a device (or every device) is
// silent, late, garbled, split or framed badly, or the whole line vanishes, read from a small text file.
#pragma once

#include "SimDevice.h"

#include <QChar>
#include <QList>
#include <QString>
#include <optional>

// One line of a fault schedule: `fault` holds for `device` from `fromS` (inclusive) to `toS` (exclusive),
// seconds since the simulator started.
struct SimFaultRule {
    enum class Kind { Silent, Late, Garble, Split, Framing, LineVanish };
    double fromS = 0.0;
    double toS = 0.0;
    QChar device = u'*'; // an address, or '*' for every device (unused for LineVanish)
    Kind kind = Kind::Silent;
    int lateMs = 2500;   // Late: how late the answer comes
    int splitGapMs = 40; // Split: the pause between the two pieces
    int lineNumber = 0;  // where it was written

    [[nodiscard]] bool covers(double ms) const { return ms >= fromS * 1000.0 && ms < toS * 1000.0; }
};

// A window in which the line has gone away, in milliseconds since the simulator started.
struct SimLineGap {
    double fromMs = 0.0;
    double toMs = 0.0;
};

class SimFaultSchedule {
public:
    // The text format, one rule per line; "#" starts a comment, blank lines are skipped:
    //   <from s> <to s> <address or *> silent|garble|framing
    //   <from s> <to s> <address or *> late [ms]      (default 2500 ms)
    //   <from s> <to s> <address or *> split [gap ms] (default 40 ms)
    //   <from s> <to s> line vanish
    // Times are seconds (decimals allowed) since the simulator started; a rule holds from its first time up
    // to, not including, its second. On a bad line, `error` names its line number and what is wrong.
    struct Parsed;
    [[nodiscard]] static Parsed parse(const QString& text);
    // Reads and parses a file; a file that cannot be read is an error too.
    [[nodiscard]] static Parsed readFile(const QString& path);

    [[nodiscard]] const QList<SimFaultRule>& rules() const { return m_rules; }
    [[nodiscard]] bool isEmpty() const { return m_rules.isEmpty(); }

    // `base` (a device's own faults) with every rule for `address` in force at `ms` added.
    [[nodiscard]] SimFaults faultsAt(QChar address, double ms, const SimFaults& base = {}) const;
    // The windows in which the line is gone, sorted, overlapping ones merged.
    [[nodiscard]] QList<SimLineGap> lineGaps() const;

private:
    QList<SimFaultRule> m_rules;
};

struct SimFaultSchedule::Parsed {
    SimFaultSchedule schedule;
    QString error; // empty when every line was good
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};
