// The simulated devices on one line: takes the bytes the program sends, answers as the devices would, and
// schedules each byte of an answer for the time it arrives at the line's pace. A plain class on a
// millisecond time axis given by the caller, so it runs in tests without real time; its drivers (the
// simulated line, the dravelo-devsim executable) feed it bytes and collect what is due.
#pragma once

#include "SimDevice.h"
#include "SimFaultSchedule.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Something the line delivers to the program at `atMs`: one byte of an answer, at the time its stop bit
// has arrived.
struct SimEmission {
    double atMs = 0.0;
    QByteArray bytes;
    bool framingError = false; // the line reports a framing error with these bytes
};

// An answer a device sends (or would have sent, when a silent fault drops it), as the reply log writes it.
struct SimReply {
    double frameMs = 0.0; // when the frame (or dialogue byte) that caused it was received
    double startMs = 0.0; // when its first byte goes on the line (or would have, when dropped)
    QChar address;
    QByteArray frame; // what the device received, its CR included; empty for a power-up greeting
    QByteArray bytes; // what goes on the line, faults applied; empty when dropped
    QString fault;    // "ok", or the faults applied joined with "+" (silent, late, garble, split, framing)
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
    // Faults that come and go, on top of each device's own; the schedule's time zero is `originMs` on this
    // simulator's time axis. Applied when a frame is received.
    void setFaultSchedule(const SimFaultSchedule& schedule, double originMs = 0.0);
    [[nodiscard]] const SimFaultSchedule& faultSchedule() const { return m_schedule; }
    // Told of every answer when it is scheduled (and of every answer a silent fault drops).
    using ReplyHook = std::function<void(const SimReply&)>;
    void onReply(ReplyHook hook) { m_onReply = std::move(hook); }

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
    // Forgets everything scheduled and any frame half received (the line has gone); devices keep their state.
    void clearPending();

private:
    struct Span {
        double beginMs; // the first byte goes on the line
        double endMs;   // the last byte has arrived
    };
    void handleFrame(const QByteArray& frame, double nowMs);
    // The device's own faults plus those the schedule puts in force at `nowMs`.
    [[nodiscard]] SimFaults faultsNow(const SimDevice& dev, double nowMs) const;
    void answer(SimDevice& dev, const QByteArray& frame, const QByteArray& reply, double nowMs);
    void sendTexts(QChar address, const QByteArray& frame, const QList<SimText>& texts, double nowMs);
    void tell(const SimReply& reply) const;
    // Each byte arrives one character time after the one before it. `holdsLine`: later answers wait for
    // this one (a late answer leaves the line free meanwhile). A framing error comes with the first byte.
    Span schedule(const QByteArray& bytes, double startMs, bool framing, bool holdsLine);
    SimDevice* dialogueDevice();

    std::vector<std::unique_ptr<SimDevice>> m_devices;
    quint32 m_seed;
    double m_charMs = 10.0 / 9600.0 * 1000.0;
    double m_turnaroundMs = 3.0;
    double m_lineBusyUntil = 0.0; // devices share one line: an answer starts after the one before it
    QByteArray m_frame;
    std::deque<SimEmission> m_pending; // sorted by atMs
    SimFaultSchedule m_schedule;
    double m_scheduleOriginMs = 0.0;
    ReplyHook m_onReply;
};
