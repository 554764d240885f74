// The real serial port behind the serial control, on QSerialPort. A light poll while the port is open
// reads the modem lines (QSerialPort does not signal their changes) and notices a device that went away.
#pragma once

#include "LineStateWatcher.h"
#include "SerialControl.h"

#include <QTimer>
#include <functional>
#include <memory>

class QSerialPort;
namespace portlock {
class DeviceLock;
}

class QSerialPortControl final : public SerialControl {
    Q_OBJECT
public:
    // Gives the device path of a port number; without one, the platform's default naming.
    using PathResolver = std::function<QString(int commPort)>;
    static constexpr int kPollMs = 150;

    explicit QSerialPortControl(PathResolver resolver = {}, QObject* parent = nullptr);
    ~QSerialPortControl() override;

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
    [[nodiscard]] QString portDescription() const override;

    // The device path CommPort leads to.
    [[nodiscard]] QString portPath() const;
    // Replaces where the modem lines are read (tests); null restores the port's own lines.
    void setPinSource(std::unique_ptr<PinSource> source);
    // One poll of the modem lines: raises events on changes, closes the port when the device is gone.
    void pollLines();

protected:
    QString applyLineSettings() override;

private:
    [[nodiscard]] LineStateRead lineState(bool PinRead::*line) const;
    void onReadyRead();
    void onBytesWritten();
    void onError(int error);
    void lose(const QString& reason);

    PathResolver m_resolver;
    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<portlock::DeviceLock> m_deviceLock; // the device behind a link, while open
    std::unique_ptr<PinSource> m_ownPins;               // the port's own lines
    std::unique_ptr<PinSource> m_customPins;            // set by setPinSource
    QTimer m_poll;
    LineStateWatcher m_watcher;
    qint64 m_lastOutCount = 0;
    bool m_losing = false;        // the device is gone; the port is being closed
    int m_generation = 0;         // counts opens, so a late close never hits a newer open
    bool m_errorReported = false; // a read or write error was reported since the last poll
    qint64 m_inputCount = 0;      // bytes handed out by Input, to tell what arrived during a receive event
};
