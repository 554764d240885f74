// The simulated line: the device simulator behind the serial control, in-process, so the program runs
// without hardware (demo) and tests run without a port. Output drains at the line speed, the devices' answers
// arrive byte by byte at the line speed after their turnaround, and events come from the event loop.
#pragma once

#include "DeviceSimulator.h"
#include "SerialControl.h"

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class SimulatedLineControl final : public SerialControl {
    Q_OBJECT
public:
    // Gives the devices on the line at each open (the program hands in its device table); without one, or
    // when it gives none, the line holds the four default devices A to D.
    using DeviceSource = std::function<QList<SimDeviceConfig>()>;

    explicit SimulatedLineControl(DeviceSource devices = {}, QObject* parent = nullptr);

    [[nodiscard]] bool PortOpen() const override { return m_open; }
    [[nodiscard]] QString setPortOpen(bool open) override;
    [[nodiscard]] QString Output(const QByteArray& bytes) override;
    [[nodiscard]] int OutBufferCount() const override;
    [[nodiscard]] QByteArray Input() override;
    [[nodiscard]] int InBufferCount() const override { return int(m_input.size()); }
    [[nodiscard]] LineStateRead CDHolding() const override { return lineState(m_cd); }
    [[nodiscard]] LineStateRead CTSHolding() const override { return lineState(m_cts); }
    [[nodiscard]] LineStateRead DSRHolding() const override { return lineState(m_dsr); }
    [[nodiscard]] QString portDescription() const override;

    // --- demo and test hooks ---
    void setDeviceSource(DeviceSource devices) { m_source = std::move(devices); }
    // The devices of the open line (faults can be switched on while it runs).
    [[nodiscard]] DeviceSimulator& simulator() { return m_sim; }
    // Reading noise applied at each open (fraction of full scale; 0 for exact readings).
    void setNoise(double fraction) { m_noise = fraction; }
    // Moves the modem lines; each change raises its event (CTS 3, DSR 4, CD 5) while the port is open.
    void setModemLines(bool cd, bool cts, bool dsr);
    // Faults that come and go, in seconds since this line was made. A "line vanish" window closes an open
    // port at its start (portLost, then a line error event) and refuses opens until its end.
    void setFaultSchedule(const SimFaultSchedule& schedule);
    // Milliseconds one character takes at the present settings.
    [[nodiscard]] double charTimeMs() const;

protected:
    QString applyLineSettings() override;

private:
    [[nodiscard]] double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    [[nodiscard]] LineStateRead lineState(bool state) const;
    void wake();
    void reschedule();
    // The line's gap in force at `ms`, if any.
    [[nodiscard]] std::optional<SimLineGap> gapAt(double ms) const;
    void armGapTimer();
    void vanish();

    struct Delivery {
        double atMs;
        QByteArray bytes;
    };

    DeviceSource m_source;
    DeviceSimulator m_sim;
    double m_noise = 0.001;
    bool m_open = false;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QList<SimLineGap> m_gaps; // of the fault schedule
    QTimer m_gapTimer;
    std::deque<Delivery> m_toDevices; // written bytes, handed to the devices when their last byte has left
    double m_queueEndMs = 0.0;        // when the last queued byte has left
    std::optional<double> m_sendEventAtMs; // when the output queue falls below SThreshold
    QByteArray m_input;
    bool m_cd = true, m_cts = true, m_dsr = true;
};
