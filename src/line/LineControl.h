// The serial control the main window owns (MSComm1): keeps the properties and, at each open, resolves
// CommPort to a device or to the simulated line and hands the work to the matching backend.
#pragma once

#include <memory>

#include "PortMap.h"
#include "SerialControl.h"
#include "SimulatedLineControl.h"

#include <QPointer>
#include <functional>

class AppSettings;

class LineControl final : public SerialControl {
    Q_OBJECT
public:
    // `settings` (may be null, not owned) gives the [Ports] section; it must outlive the control.
    explicit LineControl(AppSettings* settings = nullptr, QObject* parent = nullptr);
    ~LineControl() override;

    // The devices of the simulated line, asked at each open of a port mapped to "sim".
    void setSimulatedDevices(SimulatedLineControl::DeviceSource devices) {
        m_simDevices = std::move(devices);
    }

    [[nodiscard]] bool PortOpen() const override;
    [[nodiscard]] QString setPortOpen(bool open) override;
    [[nodiscard]] QString Output(const QByteArray& bytes) override;
    [[nodiscard]] int OutBufferCount() const override;
    [[nodiscard]] QByteArray Input() override;
    [[nodiscard]] int InBufferCount() const override;
    [[nodiscard]] QString setDTREnable(bool value) override;
    [[nodiscard]] LineStateRead CDHolding() const override;
    [[nodiscard]] LineStateRead CTSHolding() const override;
    [[nodiscard]] LineStateRead DSRHolding() const override;
    // "Com1 (/dev/ttyUSB0)", "Com1 (simulated line)": where CommPort leads now.
    [[nodiscard]] QString portDescription() const override;
    // The serial number the system reports for a port path (a USB adapter's; empty for others). Tests stand
    // in for the system here.
    using SerialNumberLookup = std::function<QString(const QString& path)>;
    void setSerialNumberLookup(SerialNumberLookup lookup) { m_serialNumberOf = std::move(lookup); }
    [[nodiscard]] DeviceIdentity openedDevice() const override { return m_opened; }
    [[nodiscard]] bool devicePresent(const DeviceIdentity& device) const override;

    // Where CommPort leads now (settings store, environment, default).
    [[nodiscard]] PortTarget target() const { return portmap::resolve(m_commPort, m_settings); }
    // The backend of the present (or last) open; null before the first open.
    [[nodiscard]] SerialControl* backend() const { return m_backend; }

protected:
    QString applyLineSettings() override;
    void propertiesChanged() override;

private:
    void dropBackend();

    AppSettings* m_settings;
    SimulatedLineControl::DeviceSource m_simDevices;
    QPointer<SerialControl> m_backend;
    DeviceIdentity m_opened;
    SerialNumberLookup m_serialNumberOf = portmap::serialNumberOf;
};

// A serial control on one device path, without the port map (the command line's --port PATH).
[[nodiscard]] std::unique_ptr<SerialControl> serialControlForPath(const QString& path);
