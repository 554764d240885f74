// The simulated devices on one line: takes the bytes the program sends, answers as the devices would, and
// schedules each answer for the time it would have crossed the line. A plain class on a millisecond time
// axis given by the caller, so it runs in tests without real time; its drivers (the simulated line, the
// dravelo-devsim executable) feed it bytes and collect what is due.
#pragma once

#include "SimDevice.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <memory>
#include <optional>

// Something the line delivers to the program at `atMs`.
struct SimEmission {
    double atMs = 0.0;
    QByteArray bytes;
    bool framingError = false; // the line reports a framing error with these bytes
};

class DeviceSimulator {
public:
    explicit DeviceSimulator(const QList<SimDeviceConfig>& devices = {}, quint32 seed = 1);

    // Replaces the devices (a new line), dropping everything pending.
    void setDevices(const QList<SimDeviceConfig>& devices);
    [[nodiscard]] int deviceCount() const { return int(m_devices.size()); }
    // The device at `address`, or null.
    [[nodiscard]] SimDevice* device(QChar address);

    // Time one character takes on the line (from speed and framing); answers take their length times it.
    void setCharTimeMs(double ms) { m_charMs = ms < 0.0 ? 0.0 : ms; }
    [[nodiscard]] double charTimeMs() const { return m_charMs; }
    // The device's turnaround between the end of a frame and the start of its answer.
    void setTurnaroundMs(double ms) { m_turnaroundMs = ms < 0.0 ? 0.0 : ms; }
    // Noise of every device's reading, as a fraction of full scale.
    void setNoise(double fraction);

    // Bytes from the program, received at `nowMs` (complete frames are answered; a device in a dialogue
    // takes the bytes raw).
    void receive(const QByteArray& bytes, double nowMs);
    // Power-up of the line: devices with the programming jumper greet.
    void powerUp(double nowMs);

    // Emissions due at or before `nowMs`, in order, removed from the schedule.
    [[nodiscard]] QList<SimEmission> takeDue(double nowMs);
    // Time of the next emission, if any.
    [[nodiscard]] std::optional<double> nextDueMs() const;
    [[nodiscard]] bool idle() const { return m_pending.empty(); }

private:
    void handleFrame(const QByteArray& frame, double nowMs);
    void answer(SimDevice& dev, const QByteArray& reply, double nowMs);
    void sendTexts(const QList<SimText>& texts, double nowMs);
    // `holdsLine`: later answers wait for this one (a late answer leaves the line free meanwhile).
    // Returns the time the last byte arrives.
    double schedule(const QByteArray& bytes, double startMs, bool framing, bool holdsLine);
    SimDevice* dialogueDevice();

    std::vector<std::unique_ptr<SimDevice>> m_devices;
    quint32 m_seed;
    double m_charMs = 10.0 / 9600.0 * 1000.0;
    double m_turnaroundMs = 3.0;
    double m_lineBusyUntil = 0.0; // devices share one line: an answer starts after the one before it
    QByteArray m_frame;
    std::deque<SimEmission> m_pending; // sorted by atMs
};
