// The simulated devices on one line.
#include "DeviceSimulator.h"

#include "NumberText.h"

#include <algorithm>

namespace {
constexpr qsizetype kMaxFrame = 64; // longer "frames" are line noise
}

DeviceSimulator::DeviceSimulator(const QList<SimDeviceConfig>& devices, quint32 seed) : m_seed(seed) {
    setDevices(devices);
}

void DeviceSimulator::setDevices(const QList<SimDeviceConfig>& devices) {
    m_devices.clear();
    quint32 seed = m_seed;
    for (const SimDeviceConfig& c : devices)
        m_devices.push_back(std::make_unique<SimDevice>(c, seed++));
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

SimDevice* DeviceSimulator::dialogueDevice() {
    for (auto& d : m_devices)
        if (d->inDialogue() || d->config().programmingJumper)
            return d.get();
    return nullptr;
}

void DeviceSimulator::powerUp(double nowMs) {
    for (auto& d : m_devices)
        sendTexts(d->powerUp(), nowMs);
}

void DeviceSimulator::receive(const QByteArray& bytes, double nowMs) {
    for (const char c : bytes) {
        // A device in a dialogue (or waiting with its programming jumper) takes every byte raw.
        if (SimDevice* d = dialogueDevice()) {
            m_frame.clear();
            sendTexts(d->dialogueByte(c), nowMs);
            continue;
        }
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
    if (frame.size() < 3)
        return;
    const QChar address = QChar::fromLatin1(frame[1]);
    const char letter = frame[2];
    const QByteArray value = frame.mid(3);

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
    switch (letter) {
    case 't':
        answer(*dev, "#" + QByteArray::number(dev->readingValue(nowMs)) + "\r", nowMs);
        break;
    case 'r':
        answer(*dev, dev->setSetPointFromText(value, nowMs) ? QByteArray("#OK\r") : QByteArray("#ER\r"),
               nowMs);
        break;
    case 's':
        answer(*dev, dev->statusLine(), nowMs);
        break;
    case 'c':
        if (!dev->config().faults.silent)
            sendTexts(dev->startCalibration(), nowMs);
        break;
    default:
        break; // unknown command letter: the firmware ignores the frame
    }
}

void DeviceSimulator::answer(SimDevice& dev, const QByteArray& reply, double nowMs) {
    const SimFaults& f = dev.config().faults;
    if (f.silent)
        return;
    QByteArray bytes = reply;
    if (f.garble && !bytes.isEmpty())
        bytes[0] = '?';
    const double start = nowMs + m_turnaroundMs + (f.late ? f.lateMs : 0);
    if (f.split && bytes.size() > 1) {
        const qsizetype half = bytes.size() / 2;
        const double firstEnd = schedule(bytes.left(half), start, f.framing, !f.late);
        schedule(bytes.mid(half), firstEnd + f.splitGapMs, false, !f.late);
    } else {
        schedule(bytes, start, f.framing, !f.late);
    }
}

void DeviceSimulator::sendTexts(const QList<SimText>& texts, double nowMs) {
    double start = nowMs + m_turnaroundMs;
    for (const SimText& t : texts) {
        start = std::max(start, m_lineBusyUntil) + t.delayMs;
        schedule(t.bytes, start, false, true);
    }
}

double DeviceSimulator::schedule(const QByteArray& bytes, double startMs, bool framing, bool holdsLine) {
    const double begin = std::max(startMs, m_lineBusyUntil);
    const double end = begin + m_charMs * double(bytes.size());
    if (holdsLine)
        m_lineBusyUntil = end;
    SimEmission e{end, bytes, framing};
    auto it = std::upper_bound(m_pending.begin(), m_pending.end(), end,
                               [](double t, const SimEmission& x) { return t < x.atMs; });
    m_pending.insert(it, e);
    return end;
}

QList<SimEmission> DeviceSimulator::takeDue(double nowMs) {
    QList<SimEmission> out;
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
