// The trend's model: feeds from the modes, the history, and the view's settings.
#include "TrendModel.h"

#include "Clock.h"

#include <cmath>
#include <limits>

namespace trend {

namespace {
// 3 660 000 ms of retention at 50 ms per poll gives 73 200 samples per ring, half the history's
// limit.
constexpr qsizetype kExtrasLimit = kRetentionMs / kFastestPollMs;
}

// Each ring of the pair is constructed with kExtrasLimit.
TrendModel::Extras::Extras() : limits(kExtrasLimit), alarms(kExtrasLimit) {}

TrendModel::TrendModel(Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_profile(kExtrasLimit) {}

const TrendModel::Extras& TrendModel::extrasOfShown() const {
    // A single shared empty pair serves every caller outside the single-unit monitor, so the
    // returned reference stays valid.
    static const Extras none;
    if (m_mode != Mode::Single || m_units.isEmpty())
        return none;
    const auto it = m_extras.find(m_units.first());
    return it == m_extras.end() ? none : it->second;
}

TrendModel::Extras& TrendModel::extrasOf(int unit) {
    // `operator[]` creates a device's extras on first use.
    return m_extras[unit];
}

qint64 TrendModel::nowMs() const {
    return m_clock.now().toMSecsSinceEpoch();
}

const QList<int>& TrendModel::windowChoicesMinutes() {
    static const QList<int> choices{1, 5, 15, 60};
    return choices;
}

// Hidden devices are cleared only when no run was going, so switching devices within a run keeps
// the legend's choices.
void TrendModel::begin(Mode mode, const QList<int>& units) {
    // A new run starts with every device shown (a device hidden in an earlier run's legend included).
    if (!m_running)
        m_hidden.clear();
    m_mode = mode;
    m_running = true;
    m_units = units;
    emit viewChanged();
}

// Trims every device's extras and the profile against the newest sample's time, not only those of
// the device that just reported; the history trims itself in add().
void TrendModel::added(qint64 ms) {
    // The extras follow the history's retention.
    const qint64 oldest = ms - kRetentionMs;
    for (auto& [unit, extras] : m_extras) {
        extras.limits.dropBefore(oldest);
        extras.alarms.dropBefore(oldest);
    }
    m_profile.dropBefore(oldest);
    emit samplesAdded();
}

// The closing NaN goes onto the limits of the device shown so far, so it must be pushed before
// begin() replaces m_units.
void TrendModel::showSingle(const ShownDevice& device) {
    m_history.describe(device);
    // The device shown until now: its limits end here (they join no later stretch of its own).
    if (m_mode == Mode::Single && !m_units.isEmpty() && m_alarmOn) {
        SampleRing& limits = extrasOf(m_units.first()).limits;
        if (!limits.isEmpty())
            limits.push({nowMs(), qQNaN(), qQNaN()});
    }
    begin(Mode::Single, {device.unit});
}

// Stamped with the model's clock; the limit sample stores the high limit as its reading and the
// low limit as its set point.
void TrendModel::singleReading(double reading, double setPoint) {
    if (m_mode != Mode::Single || m_units.isEmpty())
        return;
    const qint64 t = nowMs();
    m_history.add(m_units.first(), {t, reading, setPoint});
    if (m_alarmOn)
        extrasOf(m_units.first()).limits.push({t, setPoint + m_highDeviation, setPoint - m_lowDeviation});
    added(t);
}

// A gap sample in the history only; an existing limit stretch is not broken here.
void TrendModel::singleMissed() {
    if (m_mode != Mode::Single || m_units.isEmpty())
        return;
    const qint64 t = nowMs();
    m_history.add(m_units.first(), {t, qQNaN(), qQNaN()});
    added(t);
}

void TrendModel::multiMissed(int unit) {
    if (m_mode != Mode::Multi || !m_units.contains(unit))
        return;
    const qint64 t = nowMs();
    m_history.add(unit, {t, qQNaN(), qQNaN()});
    added(t);
}

void TrendModel::programMissed() {
    if (m_mode != Mode::Program || m_units.isEmpty())
        return;
    const qint64 t = nowMs();
    m_history.add(m_units.first(), {t, qQNaN(), qQNaN()});
    added(t);
}

// Only the switch from on to off closes the limit stretch; the new deviations apply to later
// readings.
void TrendModel::singleAlarmSettings(bool on, double highDeviation, double lowDeviation) {
    if (m_alarmOn && !on && m_mode == Mode::Single && !m_units.isEmpty())
        extrasOf(m_units.first()).limits.push({nowMs(), qQNaN(), qQNaN()});
    m_alarmOn = on;
    m_highDeviation = highDeviation;
    m_lowDeviation = lowDeviation;
}

void TrendModel::singleAlarm(bool high, double reading) {
    if (m_mode != Mode::Single || m_units.isEmpty())
        return;
    // The set point slot encodes the direction: +1 for high, -1 for low.
    extrasOf(m_units.first()).alarms.push({nowMs(), reading, high ? 1.0 : -1.0});
}

// Each device is described before the run begins; describe() may discard its earlier samples.
void TrendModel::showMulti(const QList<ShownDevice>& devices) {
    QList<int> units;
    for (const ShownDevice& d : devices) {
        m_history.describe(d);
        units << d.unit;
    }
    begin(Mode::Multi, units);
}

void TrendModel::multiReading(int unit, double reading, double setPoint) {
    if (m_mode != Mode::Multi || !m_units.contains(unit))
        return;
    const qint64 t = nowMs();
    m_history.add(unit, {t, reading, setPoint});
    added(t);
}

void TrendModel::showProgram(const ShownDevice& device) {
    m_history.describe(device);
    m_profile.clear();
    begin(Mode::Program, {device.unit});
}

// Each corner is placed at now plus its seconds: at t = 10000 a corner at 2.5 s lands at 12500.
// The profile is not trimmed against the retention here.
void TrendModel::programPass(const QList<QPointF>& profilePct) {
    const qint64 t = nowMs();
    // What an earlier pass planned beyond now did not happen.
    m_profile.dropFrom(t);
    for (const QPointF& p : profilePct)
        m_profile.push({t + qint64(std::llround(p.x() * 1000.0)), p.y(), 0.0});
    emit samplesAdded();
}

void TrendModel::programReading(double reading, double setPointPct) {
    if (m_mode != Mode::Program || m_units.isEmpty())
        return;
    const qint64 t = nowMs();
    const int unit = m_units.first();
    // Converts the percentage to the device's unit: 50 % of a full scale of 200 is 100.
    const double setPoint = setPointPct / 100.0 * m_history.device(unit).fullScale;
    m_history.add(unit, {t, reading, setPoint});
    added(t);
}

// Repeated calls do nothing once stopped; m_endedAt fixes where the view ends.
void TrendModel::modeEnded() {
    if (!m_running)
        return;
    m_running = false;
    m_endedAt = nowMs();
    // A later run's limits do not join this one's.
    if (m_mode == Mode::Single && !m_units.isEmpty()) {
        SampleRing& limits = extrasOf(m_units.first()).limits;
        if (!limits.isEmpty())
            limits.push({m_endedAt, qQNaN(), qQNaN()});
    }
    emit viewChanged();
}

QString TrendModel::axisUnit() const {
    if (inPercent())
        return QStringLiteral("%F.S.");
    return m_units.isEmpty() ? QString() : m_history.device(m_units.first()).unitLabel;
}

double TrendModel::axisFullScale() const {
    if (inPercent())
        return 100.0;
    return m_units.isEmpty() ? 0.0 : m_history.device(m_units.first()).fullScale;
}

double TrendModel::scaleOf(int unit) const {
    if (!inPercent())
        return 1.0;
    const double fs = m_history.device(unit).fullScale;
    // An unknown full scale (zero or below) scales the line to 0; a full scale of 200 gives 0.5.
    return fs > 0.0 ? 100.0 / fs : 0.0;
}

void TrendModel::setWindowMinutes(int minutes) {
    // Minutes outside the offered choices are ignored, leaving the window unchanged.
    if (!windowChoicesMinutes().contains(minutes))
        return;
    m_windowMs = qint64(minutes) * 60 * 1000;
    emit viewChanged();
}

void TrendModel::setPaused(bool paused) {
    if (paused == m_paused)
        return;
    // viewEnd() is read before m_paused is set, since once paused it returns m_pausedAt itself.
    if (paused)
        m_pausedAt = viewEnd();
    m_paused = paused;
    emit viewChanged();
}

void TrendModel::setToFullScale(bool on) {
    m_toFullScale = on;
    emit viewChanged();
}

void TrendModel::setHidden(int unit, bool hidden) {
    if (hidden)
        m_hidden.insert(unit);
    else
        m_hidden.remove(unit);
    emit viewChanged();
}

qint64 TrendModel::viewEnd() const {
    if (m_paused)
        return m_pausedAt;
    // An m_endedAt of 0 means no mode has ended yet, so the view follows the clock.
    if (m_running || m_endedAt == 0)
        return nowMs();
    return m_endedAt;
}

QList<int> TrendModel::shownUnits() const {
    QList<int> out;
    for (int unit : m_units)
        if (!m_hidden.contains(unit))
            out << unit;
    return out;
}

QByteArray TrendModel::csv() const {
    // Exports over the same window as the view, without the hidden devices.
    return m_history.csv(shownUnits(), viewStart(), viewEnd());
}

size_t TrendModel::bytesHeld() const {
    size_t n = m_history.bytes() + m_profile.bytes();
    for (const auto& [unit, extras] : m_extras)
        n += extras.limits.bytes() + extras.alarms.bytes();
    return n;
}

} // namespace trend
