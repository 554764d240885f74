// The simulated devices on one line.
#include "DeviceSimulator.h"

#include "NumberText.h"

#include <algorithm>

namespace {
// A frame that grows past this length is cleared in receive, and the bytes after it are dropped
// until the next '>'.
constexpr qsizetype kMaxFrame = 64; // longer "frames" are line noise

// The faults that changed an answer, as the reply log names them.
QString faultNames(const SimFaults& f) {
    // The names are joined with '+' in a fixed order, so late and split give "late+split"; with no
    // fault the result is "ok".
    QStringList names;
    if (f.silent)
        names << QStringLiteral("silent");
    if (f.late)
        names << QStringLiteral("late");
    if (f.garble)
        names << QStringLiteral("garble");
    if (f.split)
        names << QStringLiteral("split");
    if (f.framing)
        names << QStringLiteral("framing");
    return names.isEmpty() ? QStringLiteral("ok") : names.join(u'+');
}
} // namespace

DeviceSimulator::DeviceSimulator(const QList<SimDeviceConfig>& devices, quint32 seed) : m_seed(seed) {
    setDevices(devices);
}

void DeviceSimulator::setDevices(const QList<SimDeviceConfig>& devices) {
    m_devices.clear();
    // Each device gets its own seed, counting up from m_seed: with seed 1, three devices get 1, 2
    // and 3.
    quint32 seed = m_seed;
    for (const SimDeviceConfig& c : devices)
        m_devices.push_back(std::make_unique<SimDevice>(c, seed++));
    // A new line starts empty: no emissions pending, no frame half received, and the line free at
    // once.
    m_pending.clear();
    m_frame.clear();
    m_lineBusyUntil = 0.0;
}

SimDevice* DeviceSimulator::device(QChar address) {
    for (auto& d : m_devices)
        if (d->address() == address)
            return d.get();
    return nullptr;
}

void DeviceSimulator::setNoise(double fraction) {
    for (auto& d : m_devices)
        d->setNoise(fraction);
}

void DeviceSimulator::setFaultSchedule(const SimFaultSchedule& schedule, double originMs) {
    m_schedule = schedule;
    m_scheduleOriginMs = originMs;
}

void DeviceSimulator::clearPending() {
    m_pending.clear();
    m_frame.clear();
    m_lineBusyUntil = 0.0;
}

SimFaults DeviceSimulator::faultsNow(const SimDevice& dev, double nowMs) const {
    // Schedule times are counted from originMs: with originMs 1000 and nowMs 1500, the schedule is
    // asked about 500.
    return m_schedule.faultsAt(dev.address(), nowMs - m_scheduleOriginMs, dev.config().faults);
}

void DeviceSimulator::tell(const SimReply& reply) const {
    if (m_onReply)
        m_onReply(reply);
}

// Returns the first such device in m_devices order, so if several qualify only the first one hears
// the bytes.
SimDevice* DeviceSimulator::dialogueDevice() {
    for (auto& d : m_devices)
        if (d->inDialogue() || d->config().programmingJumper)
            return d.get();
    return nullptr;
}

void DeviceSimulator::powerUp(double nowMs) {
    for (auto& d : m_devices)
        sendTexts(d->address(), {}, d->powerUp(), nowMs);
}

void DeviceSimulator::receive(const QByteArray& bytes, double nowMs) {
    for (const char c : bytes) {
        // A device in a dialogue (or waiting with its programming jumper) takes every byte raw.
        if (SimDevice* d = dialogueDevice()) {
            m_frame.clear();
            sendTexts(d->address(), QByteArray(1, c), d->dialogueByte(c), nowMs);
            continue;
        }
        // A '>' always starts a fresh frame and discards any partial one. Bytes before the first
        // '>' are ignored, and a CR hands on the frame.
        if (c == '>') {
            m_frame = ">";
        } else if (c == '\r') {
            if (!m_frame.isEmpty())
                handleFrame(m_frame, nowMs);
            m_frame.clear();
        } else if (!m_frame.isEmpty()) {
            m_frame += c;
            if (m_frame.size() > kMaxFrame)
                m_frame.clear();
        }
    }
}

void DeviceSimulator::handleFrame(const QByteArray& frame, double nowMs) {
    // A frame needs at least '>', an address and a command letter.
    if (frame.size() < 3)
        return;
    const QChar address = QChar::fromLatin1(frame[1]);
    const char letter = frame[2];
    const QByteArray value = frame.mid(3);

    // For example, ">0g50" gives each device a fraction of 0.5. A value that does not start with a
    // number is ignored.
    if (address == u'0' && letter == 'g') {
        // Global set point: a percentage of full scale for every device, whatever its interface; no answer.
        const QString text = QString::fromLatin1(value);
        if (numtext::numberRunLength(text) == 0)
            return;
        const double fraction = numtext::toNumber(text) / 100.0;
        for (auto& d : m_devices)
            d->setSetPointFraction(fraction, nowMs);
        return;
    }
    SimDevice* dev = device(address);
    if (!dev)
        return; // nobody answers to that address
    // The frame is logged with its CR, just as the device received it.
    const QByteArray received = frame + '\r';
    switch (letter) {
    case 't':
        answer(*dev, received, "#" + QByteArray::number(dev->readingValue(nowMs)) + "\r", nowMs);
        break;
    case 'r':
        answer(*dev, received,
               dev->setSetPointFromText(value, nowMs) ? QByteArray("#OK\r") : QByteArray("#ER\r"), nowMs);
        break;
    case 's':
        answer(*dev, received, dev->statusLine(), nowMs);
        break;
    case 'c':
        // Calibration only checks the silent fault; late, garble, split and framing faults do not
        // touch its texts.
        if (faultsNow(*dev, nowMs).silent)
            tell({nowMs, nowMs + m_turnaroundMs, address, received, {}, QStringLiteral("silent")});
        else
            sendTexts(address, received, dev->startCalibration(), nowMs);
        break;
    default:
        break; // unknown command letter: the firmware ignores the frame
    }
}

void DeviceSimulator::answer(SimDevice& dev, const QByteArray& frame, const QByteArray& reply, double nowMs) {
    const SimFaults f = faultsNow(dev, nowMs);
    // For example, with turnaround 3 and a late fault of 200 ms, a frame at 1000 is answered from
    // 1203, unless the line is still busy then.
    const double start = nowMs + m_turnaroundMs + (f.late ? f.lateMs : 0);
    if (f.silent) {
        tell({nowMs, start, dev.address(), frame, {}, QStringLiteral("silent")});
        return;
    }
    QByteArray bytes = reply;
    // The garble replaces the first byte, so "#OK\r" arrives as "?OK\r" and no longer starts with
    // '#'.
    if (f.garble && !bytes.isEmpty())
        bytes[0] = '?';
    Span span;
    // For example, "#OK\r" has 4 bytes and splits at 2: "#O" is sent first and "K\r" goes
    // splitGapMs after its last byte. Only the first half can carry the framing error.
    if (f.split && bytes.size() > 1) {
        const qsizetype half = bytes.size() / 2;
        span = schedule(bytes.left(half), start, f.framing, !f.late);
        schedule(bytes.mid(half), span.endMs + f.splitGapMs, false, !f.late);
    } else {
        span = schedule(bytes, start, f.framing, !f.late);
    }
    SimFaults applied = f;
    // The log names a split only when one really happened, so a one-byte reply is not called
    // split.
    applied.split = f.split && bytes.size() > 1;
    // span.beginMs can be later than start when an earlier answer still holds the line.
    tell({nowMs, span.beginMs, dev.address(), frame, bytes, faultNames(applied)});
}

void DeviceSimulator::sendTexts(QChar address, const QByteArray& frame, const QList<SimText>& texts,
                                double nowMs) {
    double start = nowMs + m_turnaroundMs;
    for (const SimText& t : texts) {
        // Each text waits for the line to be free and then for its own delay. For example, at
        // nowMs 0 with turnaround 3, a free line and a delay of 100, it starts at 103.
        start = std::max(start, m_lineBusyUntil) + t.delayMs;
        const Span span = schedule(t.bytes, start, false, true);
        tell({nowMs, span.beginMs, address, frame, t.bytes, QStringLiteral("ok")});
    }
}

DeviceSimulator::Span DeviceSimulator::schedule(const QByteArray& bytes, double startMs, bool framing,
                                                bool holdsLine) {
    // Byte i arrives at begin + charMs × (i + 1). At 9600 baud, charMs is about 1.04, so 4 bytes
    // from 3 ms arrive at about 4.04, 5.08, 6.13 and 7.17.
    const double begin = std::max(startMs, m_lineBusyUntil);
    double at = begin;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        at = begin + m_charMs * double(i + 1);
        SimEmission e{at, bytes.mid(i, 1), framing && i == 0};
        // upper_bound puts the byte after any emission due at the same time, so equal-time bytes
        // keep the order they were scheduled in.
        auto it = std::upper_bound(m_pending.begin(), m_pending.end(), at,
                                   [](double t, const SimEmission& x) { return t < x.atMs; });
        m_pending.insert(it, std::move(e));
    }
    // With no bytes, at stays equal to begin. A late answer does not hold the line, so other
    // answers may go out while it waits.
    if (holdsLine)
        m_lineBusyUntil = at;
    return {begin, at};
}

QList<SimEmission> DeviceSimulator::takeDue(double nowMs) {
    QList<SimEmission> out;
    // m_pending is sorted, so the due emissions come off the front in time order.
    while (!m_pending.empty() && m_pending.front().atMs <= nowMs) {
        out << m_pending.front();
        m_pending.pop_front();
    }
    return out;
}

std::optional<double> DeviceSimulator::nextDueMs() const {
    if (m_pending.empty())
        return std::nullopt;
    return m_pending.front().atMs;
}
