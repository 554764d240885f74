// read, set, scan and watch on the conversation, with the window's protocol, units and scan rules.
#include "CliCommands.h"

#include "BusScanRules.h"
#include "EngineeringUnits.h"
#include "LocalWait.h"
#include "NumberText.h"
#include "Protocol.h"
#include "ReadingGap.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace cli {

namespace {

// How long a device may take to start its answer: the monitors' time.
constexpr int kAnswerMs = 500;

// Keeps only the text before the first carriage return and trims the rest, so "#2500\r" becomes
// "#2500"; a reply without a carriage return is only trimmed.
QString withoutLineEnd(const QString& reply) {
    return reply.section(u'\r', 0, 0).trimmed();
}

// Turns an outcome into the quality word of a JSON line. A Reply is "good" only when the protocol
// reads it as a reading; any other reply is reported like a bad one.
QString quality(const LineOutcome& o) {
    switch (o.kind) {
    case LineOutcomeKind::Reply:
        return protocol::isReading(o.text) ? QStringLiteral("good") : readinggap::kBadReply;
    case LineOutcomeKind::BadReply:
        return readinggap::kBadReply;
    case LineOutcomeKind::NoReply:
        return readinggap::kNoReply;
    case LineOutcomeKind::LineLost:
        return readinggap::kLineLost;
    }
    // Reached only for a kind value outside the listed cases.
    return readinggap::kNoReply;
}

// Stamped when the JSON line is built, after the outcome has arrived, in ISO 8601 with
// milliseconds.
QString utcNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A read frame for one address with the shared answer time; replyChars keeps the request's
// default.
LineRequest readRequest(QChar address) {
    LineRequest r;
    r.frame = protocol::readFrame(QString(address));
    r.address = address;
    r.answerMs = kAnswerMs;
    return r;
}

// A value as the single-unit monitor shows it: three decimals.
double shown(double value) {
    // Rounds by going through the three-decimal text and back, so 12.34567 leaves as 12.346 in the
    // JSON.
    return numtext::toNumber(numtext::fixed3(value));
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Writes the raw bytes and a newline, then flushes, so a reader on a pipe gets each JSON line as
// soon as it is made.
void out(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString& line) {
    std::fprintf(stderr, "dravelo-cli: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// Uses the same split as quality(): only a reply that parses as a reading is kDone, and a lost
// line means the port failed.
int readExit(const LineOutcome& o) {
    switch (o.kind) {
    case LineOutcomeKind::Reply:
        return protocol::isReading(o.text) ? kDone : kBadReply;
    case LineOutcomeKind::BadReply:
        return kBadReply;
    case LineOutcomeKind::NoReply:
        return kNoReply;
    case LineOutcomeKind::LineLost:
        return kPortFailed;
    }
    return kNoReply;
}

// The reading fraction of a good reply is written into the shared device record before the
// displayed value is taken from that record. A record left from an earlier reading is not used,
// because the value is null without a good reply.
QByteArray readingLine(Context& context, QChar address, const LineOutcome& outcome,
                       std::optional<double> setPoint) {
    QJsonObject o;
    o.insert(QStringLiteral("address"), QString(address));
    o.insert(QStringLiteral("time"), utcNow());
    const QString q = quality(outcome);
    o.insert(QStringLiteral("quality"), q);
    // A missing reply leaves the key out rather than writing an empty string.
    if (!outcome.text.isEmpty())
        o.insert(QStringLiteral("reply"), withoutLineEnd(outcome.text));
    const int unit = unitOf(context.state, address);
    const bool good = q == u"good";
    if (unit > 0) {
        AppState& s = context.state;
        // Runs before the record is used, so displayedReading and the unit label work from what it
        // sets for this unit.
        setEuFactor(s, unit);
        DeviceRecord& r = s.DeviceTable(unit);
        o.insert(QStringLiteral("unit"), units::label(r.EuIndex));
        if (good)
            r.ReadingFraction = protocol::readingFraction(outcome.text, r.AnalogInterface);
        o.insert(QStringLiteral("value"), good ? QJsonValue(shown(displayedReading(r))) : QJsonValue());
    } else {
        // Outside the table there is no full scale or unit, so the device's own number goes out as
        // it came.
        o.insert(QStringLiteral("unit"), QStringLiteral("raw"));
        o.insert(QStringLiteral("value"),
                 good ? QJsonValue(protocol::replyNumber(outcome.text)) : QJsonValue());
    }
    // Null unless a set point was passed in and the reply was good. runRead passes none, so read
    // always prints null here.
    o.insert(QStringLiteral("set_point"), setPoint && good ? QJsonValue(shown(*setPoint)) : QJsonValue());
    return compact(o);
}

// The exit code is that of the first address without a good reply; later outcomes still print but
// do not change it. A lost line ends the loop, and an interruption returns kDone, which is exit
// code 0.
int runRead(Context& context, const Options& options, Line& line) {
    int exit = kDone;
    for (const QString& a : options.arguments) {
        // parse() has already made each argument one character long.
        const std::optional<LineOutcome> o = line.ask(readRequest(a[0]));
        if (!o)
            return kDone; // interrupted
        out(readingLine(context, a[0], *o));
        if (exit == kDone)
            exit = readExit(*o);
        if (o->kind == LineOutcomeKind::LineLost)
            break;
    }
    return exit;
}

// The address must be in the table, because its analog interface decides how the set point is
// encoded.
int runSet(Context& context, const Options& options, Line& line) {
    const QChar address = options.arguments[0][0];
    const int unit = unitOf(context.state, address);
    if (unit == 0) {
        err(QStringLiteral("%1 is not in the device table (%2): its analog interface is not known")
                .arg(address)
                .arg(context.setupPath));
        return kUsage;
    }
    AppState& s = context.state;
    setEuFactor(s, unit);
    DeviceRecord& r = s.DeviceTable(unit);
    QString text = options.arguments[1].trimmed();
    // A trailing "%" switches the value from the engineering unit to percent of full scale.
    const bool percent = text.endsWith(u'%');
    if (percent)
        text.chop(1);
    if (!numtext::isWholeNumberText(text)) {
        err(QStringLiteral("not a number: %1").arg(options.arguments[1]));
        return kUsage;
    }
    const double value = numtext::toNumber(text);
    const double range = displayedRange(r);
    // Without a positive full scale, a value in the unit cannot become a fraction, so only percent
    // is accepted.
    if (!percent && range <= 0.0) {
        err(QStringLiteral("%1 has no full scale in its unit: give the set point in percent (50%)")
                .arg(address));
        return kUsage;
    }
    // With a full scale of 200 SLPM, "50" gives 50 / 200 = 0.25, and "50%" gives 0.5.
    const double fraction = percent ? value / 100.0 : value / range;
    // The 1e-9 margin lets "110%" pass even when 110 / 100 comes out a hair above 1.1 in floating
    // point.
    if (fraction < 0.0 || fraction > 1.1 + 1e-9) {
        err(QStringLiteral("a set point runs from 0 to 110 % of full scale: %1").arg(options.arguments[1]));
        return kUsage;
    }
    // The record takes the new set point before the frame is sent, so set_point below reports it
    // whatever the device answers.
    r.SetPointFraction = fraction;
    LineRequest request;
    request.frame =
        protocol::setPointFrame(QString(address), protocol::setPointValue(fraction, r.AnalogInterface));
    request.address = address;
    request.answerMs = kAnswerMs;
    request.replyChars = 4;
    const std::optional<LineOutcome> o = line.ask(request);
    if (!o)
        return kDone;
    QJsonObject j;
    j.insert(QStringLiteral("address"), QString(address));
    j.insert(QStringLiteral("frame"), request.frame);
    j.insert(QStringLiteral("set_point"), shown(displayedSetPoint(r)));
    j.insert(QStringLiteral("set_point_pct"), shown(fraction * 100.0));
    j.insert(QStringLiteral("unit"), units::label(r.EuIndex));
    j.insert(QStringLiteral("time"), utcNow());
    j.insert(QStringLiteral("reply"), o->text.isEmpty() ? QJsonValue() : QJsonValue(withoutLineEnd(o->text)));
    // Only an acknowledgement counts as good. Any other outcome gets its quality from quality(),
    // and the exit code below is never kDone.
    const bool acknowledged = o->kind == LineOutcomeKind::Reply && protocol::isAcknowledgement(o->text);
    j.insert(QStringLiteral("quality"), acknowledged ? QStringLiteral("good") : quality(*o));
    out(compact(j));
    if (acknowledged)
        return kDone;
    if (o->kind == LineOutcomeKind::NoReply)
        return kNoReply;
    if (o->kind == LineOutcomeKind::LineLost)
        return kPortFailed;
    return kBadReply;
}

int runScan(Context& context, const Options& options, Line& line) {
    // The timeout comes from the option first, then the stored ScanTimeoutMs, then the default. A
    // stored value that reads below 1 falls through to the default.
    int timeoutMs = options.timeoutMs;
    if (timeoutMs < 1) {
        timeoutMs = AppSettings::toWholeNumber(context.settings->read(QStringLiteral("ScanTimeoutMs")));
        if (timeoutMs < 1)
            timeoutMs = busscan::kDefaultTimeoutMs;
    }
    int found = 0;
    const QString all = busscan::addresses();
    for (const QChar address : all) {
        const std::optional<LineOutcome> o = line.ask(busscan::probeRequest(address, timeoutMs));
        if (!o)
            return kDone; // interrupted
        // A lost line ends the scan at once: every address left would fail the same way.
        if (o->kind == LineOutcomeKind::LineLost) {
            err(line.lostReason().isEmpty() ? QStringLiteral("the line was lost") : line.lostReason());
            return kPortFailed;
        }
        // Addresses that stay silent print nothing; only responders get a line.
        if (const std::optional<busscan::Responder> r = busscan::responder(*o)) {
            ++found;
            QJsonObject j;
            j.insert(QStringLiteral("address"), QString(r->address));
            j.insert(QStringLiteral("reply"), r->reply);
            j.insert(QStringLiteral("quality"), quality(*o));
            out(compact(j));
        }
    }
    // kNoReply only when not one address answered.
    return found > 0 ? kDone : kNoReply;
}

int runWatch(Context& context, const Options& options, Line& line) {
    // A pass reads every address in turn; the next pass starts at the next interval once the last one is
    // through, so a silent device never piles requests up.
    int pending = 0;
    bool lost = false;
    // pending and lost are captured by reference. The callbacks that change them run on the event
    // loop during waitUntil below.
    auto pass = [&] {
        // A timer tick that finds the last pass still waiting, or the line lost, is dropped rather
        // than queued.
        if (pending > 0 || lost)
            return;
        for (const QString& a : options.arguments) {
            const QChar address = a[0];
            const quint64 id =
                line.conversation().ask(readRequest(address), &line, [&, address](const LineOutcome& o) {
                    --pending;
                    out(readingLine(context, address, o));
                    if (o.kind == LineOutcomeKind::LineLost) {
                        lost = true;
                        LocalWait::wake();
                    }
                });
            // A zero id means the conversation refused the request, which Line::ask also treats as
            // a lost line.
            if (id == 0) {
                lost = true;
                return;
            }
            ++pending;
        }
    };
    QTimer interval;
    interval.setInterval(options.intervalMs);
    interval.setTimerType(Qt::PreciseTimer);
    // With &line as the context object, the connection goes away when line is destroyed.
    QObject::connect(&interval, &QTimer::timeout, &line, pass);
    // The first pass runs at once instead of one interval later.
    pass();
    interval.start();
    line.waitUntil([&] { return lost || !line.comm().PortOpen(); });
    interval.stop();
    line.conversation().withdrawAll(&line); // nothing may call back into this frame once it is left
    // An interruption is a normal end with exit code 0. Anything else that ended the wait is a
    // lost line or a closed port.
    if (line.interrupted())
        return kDone;
    err(line.lostReason().isEmpty() ? QStringLiteral("the line was lost") : line.lostReason());
    return kPortFailed;
}

} // namespace cli
