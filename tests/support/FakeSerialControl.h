// Scripted serial control for tests: records what was written, feeds replies, events and errors, and can
// answer device frames like a device would.
#pragma once

#include "SerialControl.h"

#include <QByteArrayList>
#include <functional>

class FakeSerialControl final : public SerialControl {
    Q_OBJECT
public:
    explicit FakeSerialControl(QObject* parent = nullptr);

    [[nodiscard]] bool PortOpen() const override { return m_open; }
    [[nodiscard]] QString setPortOpen(bool open) override;
    [[nodiscard]] QString Output(const QByteArray& bytes) override;
    [[nodiscard]] int OutBufferCount() const override { return m_outBufferCount; }
    [[nodiscard]] QByteArray Input() override;
    [[nodiscard]] int InBufferCount() const override { return int(m_input.size()); }
    [[nodiscard]] LineStateRead CDHolding() const override { return m_cd; }
    [[nodiscard]] LineStateRead CTSHolding() const override { return m_cts; }
    [[nodiscard]] LineStateRead DSRHolding() const override { return m_dsr; }
    [[nodiscard]] QString setDTREnable(bool value) override;

    // --- test controls ---
    // Everything written through Output, in order, one entry per call.
    QByteArrayList writes;
    [[nodiscard]] QByteArray written() const { return writes.join(); }
    // Every call of Output, refused ones on a closed port included: a test that nothing was even tried
    // counts these.
    int outputCalls = 0;
    void clearWrites() { writes.clear(); }

    // Makes the next open (or close) fail with this text.
    QString failNextOpen;
    QString failNextClose;

    // Bytes reported as still queued for sending.
    void setOutBufferCount(int n) { m_outBufferCount = n; }

    // Puts bytes into the input queue and raises a receive event (as a device reply would).
    void feed(const QByteArray& bytes, bool raiseEvent = true);
    // The device behind the open port vanishes: the port closes, portLost, then a line error event.
    void lose(const QString& reason);
    // The device behind the port, for reconnection: lose() takes it away, a test brings it back.
    bool present = true;
    [[nodiscard]] DeviceIdentity openedDevice() const override {
        return {QStringLiteral("/dev/ttyFAKE"), {}};
    }
    [[nodiscard]] bool devicePresent(const DeviceIdentity&) const override { return present; }
    // Raises any event code.
    void raise(int code) { raiseCommEvent(code); }

    // Called for every Output; return bytes to feed back as the reply (empty: no reply). The reply is fed
    // after `replyDelayMs` (0: at once within the write call, as a queued event).
    std::function<QByteArray(const QByteArray&)> responder;
    int replyDelayMs = 0;

    // When set, a write that does not equal the next expected one fails the test.
    QByteArrayList expectedWrites;

    LineStateRead m_cd, m_cts, m_dsr;
    int openCount = 0;
    int closeCount = 0;

protected:
    QString applyLineSettings() override;

private:
    bool m_open = false;
    int m_outBufferCount = 0;
    QByteArray m_input;
};
