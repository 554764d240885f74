// The simulated line.
#include "SimulatedLineControl.h"

#include "SimDeviceTable.h"

#include <algorithm>
#include <cmath>

namespace {
// Returned by Output and by the modem line reads while the port is closed.
const QString kNotOpen = QStringLiteral("Operation valid only when the port is open");
}

SimulatedLineControl::SimulatedLineControl(DeviceSource devices, QObject* parent)
    : SerialControl(parent), m_source(std::move(devices)) {
    // All simulated times are milliseconds since this start, including the fault schedule and the
    // queue deadlines.
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedLineControl::wake);
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gapTimer, &QTimer::timeout, this, &SimulatedLineControl::vanish);
}

void SimulatedLineControl::setFaultSchedule(const SimFaultSchedule& schedule) {
    m_sim.setFaultSchedule(schedule, 0.0); // the schedule counts from this line's own start
    // The gap timer is re-armed at once, so a schedule set while the port is open takes effect.
    m_gaps = schedule.lineGaps();
    armGapTimer();
}

std::optional<SimLineGap> SimulatedLineControl::gapAt(double ms) const {
    // Each gap is half-open: at exactly toMs it is over, so an open at that moment succeeds.
    for (const SimLineGap& g : m_gaps)
        if (ms >= g.fromMs && ms < g.toMs)
            return g;
    return std::nullopt;
}

void SimulatedLineControl::armGapTimer() {
    m_gapTimer.stop();
    if (!m_open)
        return;
    const double now = nowMs();
    // Aims at the first gap in list order that has not ended yet. A gap already under way fires at
    // once (0). For example, fromMs 5000 at now 4200.3 waits ceil(799.7) = 800 ms.
    for (const SimLineGap& g : m_gaps) {
        if (g.toMs <= now)
            continue;
        m_gapTimer.start(g.fromMs <= now ? 0 : int(std::ceil(g.fromMs - now)));
        return;
    }
}

void SimulatedLineControl::vanish() {
    if (!m_open)
        return;
    if (!gapAt(nowMs())) {
        armGapTimer(); // woke a little early
        return;
    }
    (void)setPortOpen(false);
    emit portLost(QStringLiteral("%1 is gone: the simulated line vanished").arg(portDescription()));
    raiseCommEvent(comEventDCB);
}

QString SimulatedLineControl::portDescription() const {
    return QStringLiteral("Com%1 (simulated line)").arg(m_commPort);
}

double SimulatedLineControl::charTimeMs() const {
    return m_lineSettings.bitsPerChar() * 1000.0 / double(m_lineSettings.baud);
}

QString SimulatedLineControl::setPortOpen(bool open) {
    if (open == m_open)
        return open ? QStringLiteral("Port already open") : QString();
    if (open) {
        if (const auto gap = gapAt(nowMs()))
            return QStringLiteral("%1 is gone until %2 s").arg(portDescription()).arg(gap->toMs / 1000.0);
    }
    // Both opening and closing drop queued output, pending input and any pending send event.
    // Resetting the queue end to now makes OutBufferCount read 0.
    m_toDevices.clear();
    m_sendEventAtMs.reset();
    m_input.clear();
    m_queueEndMs = nowMs();
    m_timer.stop();
    m_open = open;
    if (open) {
        // The device list is fetched anew at each open.
        QList<SimDeviceConfig> devices = m_source ? m_source() : QList<SimDeviceConfig>{};
        if (devices.isEmpty())
            devices = defaultSimDevices();
        m_sim.setDevices(devices);
        m_sim.setNoise(m_noise);
        m_sim.setCharTimeMs(charTimeMs());
        m_sim.powerUp(nowMs());
        reschedule();
        armGapTimer();
    } else {
        m_gapTimer.stop();
        m_sim.setDevices({});
    }
    return {};
}

QString SimulatedLineControl::applyLineSettings() {
    // Only the character time changes. Deliveries already queued keep the times computed when they
    // were written.
    m_sim.setCharTimeMs(charTimeMs());
    return {};
}

QString SimulatedLineControl::Output(const QByteArray& bytes) {
    if (!m_open)
        return kNotOpen;
    if (bytes.isEmpty())
        return {};
    const double now = nowMs();
    const double charMs = charTimeMs();
    // Output queues behind whatever is still leaving. At 9600,n,8,1 one character takes 10 × 1000
    // / 9600 ≈ 1.042 ms, so 12 bytes written at 100 ms on an idle line end at 112.5 ms.
    m_queueEndMs = std::max(now, m_queueEndMs) + charMs * double(bytes.size());
    m_toDevices.push_back({m_queueEndMs, bytes});
    if (m_sThreshold > 0 && OutBufferCount() >= m_sThreshold)
        m_sendEventAtMs = m_queueEndMs - charMs * double(m_sThreshold - 1);
    reschedule();
    return {};
}

int SimulatedLineControl::OutBufferCount() const {
    if (!m_open)
        return 0;
    const double left = m_queueEndMs - nowMs();
    const double charMs = charTimeMs();
    if (left <= 0.0 || charMs <= 0.0)
        return 0;
    // Whole characters still to leave, rounded up, so 2.5 characters counts as 3. The 1e-9 stops a
    // floating error such as 3.0000000001 from counting as 4.
    return int(std::ceil(left / charMs - 1e-9));
}

QByteArray SimulatedLineControl::Input() {
    QByteArray out;
    // With InputLen 4 and 10 bytes waiting, this returns the first 4 and leaves 6. Otherwise the
    // swap empties the queue.
    if (m_inputLen > 0 && m_input.size() > m_inputLen) {
        out = m_input.left(m_inputLen);
        m_input.remove(0, m_inputLen);
    } else {
        out.swap(m_input);
    }
    return out;
}

LineStateRead SimulatedLineControl::lineState(bool state) const {
    if (!m_open)
        return {false, kNotOpen};
    return {state, {}};
}

void SimulatedLineControl::setModemLines(bool cd, bool cts, bool dsr) {
    // New states are stored even while closed, but events are posted only while open, and only for
    // lines that actually changed.
    const bool ctsChanged = cts != m_cts, dsrChanged = dsr != m_dsr, cdChanged = cd != m_cd;
    m_cd = cd;
    m_cts = cts;
    m_dsr = dsr;
    if (!m_open)
        return;
    if (ctsChanged)
        postCommEvent(comEvCTS);
    if (dsrChanged)
        postCommEvent(comEvDSR);
    if (cdChanged)
        postCommEvent(comEvCD);
}

void SimulatedLineControl::wake() {
    if (!m_open)
        return;
    const double now = nowMs();
    // Each delivery is handed to the devices at the time its last byte left, not at this wake-up
    // time, and in write order.
    while (!m_toDevices.empty() && m_toDevices.front().atMs <= now) {
        m_sim.receive(m_toDevices.front().bytes, m_toDevices.front().atMs);
        m_toDevices.pop_front();
    }
    if (m_sendEventAtMs && *m_sendEventAtMs <= now) {
        m_sendEventAtMs.reset();
        postCommEvent(comEvSend);
    }
    // The devices' bytes arrive one by one at the line's pace; those due by this wake-up join the input
    // queue together, in order, with one receive event (a framing error is raised before the bytes it came
    // with). The events are queued, so a handler that reads Input takes everything that has arrived by then.
    bool arrived = false;
    for (const SimEmission& e : m_sim.takeDue(now)) {
        if (e.framingError) {
            // Bytes already gathered in this wake-up get their receive event before the framing
            // error, so events keep the order of arrival.
            if (arrived && m_rThreshold > 0 && m_input.size() >= m_rThreshold)
                postCommEvent(comEvReceive);
            arrived = false;
            postCommEvent(comEventFrame);
        }
        m_input += e.bytes;
        arrived = true;
    }
    if (arrived && m_rThreshold > 0 && m_input.size() >= m_rThreshold)
        postCommEvent(comEvReceive);
    // Re-arms for whatever is still pending after this round.
    reschedule();
}

void SimulatedLineControl::reschedule() {
    std::optional<double> next = m_sim.nextDueMs();
    // The timer goes to the earliest of three times: the devices' next emission, the front
    // delivery, and the send event. With none of them pending, the timer stops.
    auto consider = [&next](double t) { next = next ? std::min(*next, t) : t; };
    if (!m_toDevices.empty())
        consider(m_toDevices.front().atMs);
    if (m_sendEventAtMs)
        consider(*m_sendEventAtMs);
    if (!next) {
        m_timer.stop();
        return;
    }
    const double wait = *next - nowMs();
    // Rounding up avoids waking before the due time. wake only handles items due by now, so an
    // early wake would do nothing. For example, due at 100.2 ms with now at 99.5 gives 1 ms.
    m_timer.start(wait <= 0.0 ? 0 : int(std::ceil(wait)));
}
