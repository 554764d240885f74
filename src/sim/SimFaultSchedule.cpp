// Faults that come and go on the simulated line: the schedule's parser and its questions.
#include "SimFaultSchedule.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

QString lineError(int number, const QString& what) {
    return QStringLiteral("line %1: %2").arg(number).arg(what);
}

// Seconds: a finite number, not negative.
std::optional<double> seconds(const QString& word) {
    bool ok = false;
    const double s = word.toDouble(&ok);
    // Infinity and NaN are refused along with negative values and words that are not numbers; 0 is
    // allowed.
    if (!ok || !std::isfinite(s) || s < 0.0)
        return std::nullopt;
    return s;
}

// Milliseconds: a whole number, not negative.
std::optional<int> milliseconds(const QString& word) {
    bool ok = false;
    const int ms = word.toInt(&ok);
    // Only a base-10 integer parses, so "2.5" and "-1" are both refused.
    if (!ok || ms < 0)
        return std::nullopt;
    return ms;
}

} // namespace

SimFaultSchedule::Parsed SimFaultSchedule::parse(const QString& text) {
    Parsed out;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Splits on LF only; a CR left at a line's end is whitespace, and the split on \s+ drops it.
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QString line = lines[i];
        // A '#' anywhere ends the line, so "0 5 A silent # note" is one rule; an address of '#'
        // cannot be written.
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        const QStringList w = line.split(space, Qt::SkipEmptyParts);
        if (w.isEmpty())
            continue;
        auto fail = [&](const QString& what) {
            out.error = lineError(number, what);
            // Drops the rules already read, so a Parsed carrying an error always has an empty
            // schedule; parsing stops at the first bad line.
            out.schedule.m_rules.clear();
            return out;
        };
        if (w.size() < 4)
            return fail(QStringLiteral("expected '<from s> <to s> <address> <fault>', found '%1'")
                            .arg(line.trimmed()));
        SimFaultRule r;
        r.lineNumber = number;
        const auto from = seconds(w[0]);
        if (!from)
            return fail(QStringLiteral("'%1' is not a time in seconds").arg(w[0]));
        const auto to = seconds(w[1]);
        if (!to)
            return fail(QStringLiteral("'%1' is not a time in seconds").arg(w[1]));
        // A window must have length: "5 5 A silent" and "5 2 A silent" are both refused.
        if (*to <= *from)
            return fail(QStringLiteral("the window ends (%1 s) before it begins (%2 s)").arg(w[1], w[0]));
        r.fromS = *from;
        r.toS = *to;
        const QString target = w[2];
        // The fault word is lowercased, so "Silent" is accepted; the target is compared as
        // written, so "LINE" fails the one-character check.
        const QString fault = w[3].toLower();
        const QStringList args = w.mid(4);
        if (target == u"line") {
            if (fault != u"vanish")
                return fail(QStringLiteral("the line can only vanish, not '%1'").arg(w[3]));
            if (!args.isEmpty())
                return fail(QStringLiteral("unexpected '%1' after 'vanish'").arg(args.join(u' ')));
            r.device = u'*';
            r.kind = SimFaultRule::Kind::LineVanish;
            out.schedule.m_rules << r;
            continue;
        }
        if (target.size() != 1)
            return fail(QStringLiteral("'%1' is not a device address (one character, * for every device, "
                                       "or 'line')")
                            .arg(target));
        r.device = target[0];
        // The number of optional words allowed after the fault: none for silent, garble and
        // framing, and one for late and split.
        int maxArgs = 0;
        if (fault == u"silent") {
            r.kind = SimFaultRule::Kind::Silent;
        } else if (fault == u"garble") {
            r.kind = SimFaultRule::Kind::Garble;
        } else if (fault == u"framing") {
            r.kind = SimFaultRule::Kind::Framing;
        } else if (fault == u"late") {
            r.kind = SimFaultRule::Kind::Late;
            maxArgs = 1;
            // With no argument, the rule keeps SimFaultRule's defaults of 2500 ms and 40 ms.
            if (!args.isEmpty()) {
                const auto ms = milliseconds(args[0]);
                if (!ms)
                    return fail(
                        QStringLiteral("'late' takes a delay in whole milliseconds, not '%1'").arg(args[0]));
                r.lateMs = *ms;
            }
        } else if (fault == u"split") {
            r.kind = SimFaultRule::Kind::Split;
            maxArgs = 1;
            if (!args.isEmpty()) {
                const auto ms = milliseconds(args[0]);
                if (!ms)
                    return fail(
                        QStringLiteral("'split' takes a gap in whole milliseconds, not '%1'").arg(args[0]));
                r.splitGapMs = *ms;
            }
        } else if (fault == u"vanish") {
            // "vanish" for a single device gets an error that spells out the line-wide form.
            return fail(
                QStringLiteral("only the whole line can vanish: write '%1 %2 line vanish'").arg(w[0], w[1]));
        } else {
            return fail(QStringLiteral("unknown fault '%1' (silent, late, garble, split, framing or vanish)")
                            .arg(w[3]));
        }
        // Example: "1 2 A late 100 200" fails with "unexpected '200' after 'late'".
        if (args.size() > maxArgs)
            return fail(
                QStringLiteral("unexpected '%1' after '%2'").arg(args.mid(maxArgs).join(u' '), fault));
        out.schedule.m_rules << r;
    }
    return out;
}

SimFaultSchedule::Parsed SimFaultSchedule::readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Parsed out;
        out.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return out;
    }
    Parsed out = parse(QString::fromUtf8(f.readAll()));
    if (!out.ok())
        out.error = path + QStringLiteral(": ") + out.error;
    return out;
}

SimFaults SimFaultSchedule::faultsAt(QChar address, double ms, const SimFaults& base) const {
    // Rules only switch flags on, so a fault set in `base` stays on outside every window. A rule
    // counts when fromS * 1000 <= ms < toS * 1000.
    SimFaults f = base;
    bool lateHere = false, splitHere = false;
    for (const SimFaultRule& r : m_rules) {
        if (r.kind == SimFaultRule::Kind::LineVanish || !r.covers(ms))
            continue;
        if (r.device != u'*' && r.device != address)
            continue;
        switch (r.kind) {
        case SimFaultRule::Kind::Silent:
            f.silent = true;
            break;
        case SimFaultRule::Kind::Garble:
            f.garble = true;
            break;
        case SimFaultRule::Kind::Framing:
            f.framing = true;
            break;
        // Example: base lateMs of 2500 and two rules of 100 and 300 ms in force; the first sets
        // 100, replacing the base, and the second raises it to 300.
        case SimFaultRule::Kind::Late:
            // The rule's delay wins over the device's own; of two rules, the later answer.
            f.lateMs = lateHere ? std::max(f.lateMs, r.lateMs) : r.lateMs;
            f.late = lateHere = true;
            break;
        case SimFaultRule::Kind::Split:
            // Same choice for the gap: the first matching rule replaces the base, and later ones
            // can only widen it.
            f.splitGapMs = splitHere ? std::max(f.splitGapMs, r.splitGapMs) : r.splitGapMs;
            f.split = splitHere = true;
            break;
        case SimFaultRule::Kind::LineVanish:
            break;
        }
    }
    return f;
}

QList<SimLineGap> SimFaultSchedule::lineGaps() const {
    // Seconds become milliseconds, gaps are sorted by start, and a gap that starts at or before
    // the end of the last merged one extends it. Example: 1-3 s and 2-5 s give 1000-5000 ms; 1-3 s
    // and 3-4 s touch and give 1000-4000 ms.
    QList<SimLineGap> gaps;
    for (const SimFaultRule& r : m_rules)
        if (r.kind == SimFaultRule::Kind::LineVanish)
            gaps << SimLineGap{r.fromS * 1000.0, r.toS * 1000.0};
    std::sort(gaps.begin(), gaps.end(),
              [](const SimLineGap& a, const SimLineGap& b) { return a.fromMs < b.fromMs; });
    QList<SimLineGap> merged;
    for (const SimLineGap& g : gaps) {
        if (!merged.isEmpty() && g.fromMs <= merged.last().toMs)
            merged.last().toMs = std::max(merged.last().toMs, g.toMs);
        else
            merged << g;
    }
    return merged;
}
