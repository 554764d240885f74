// The window's serial control, switching between the real port and the simulated line.
#include "LineControl.h"

#include <QFileInfo>

#include "QSerialPortControl.h"

namespace {
// The error text for output while closed, and for the line-state reads taken while closed.
const QString kNotOpen = QStringLiteral("Operation valid only when the port is open");
}

// There is no backend until the first open; `settings` may be null.
LineControl::LineControl(AppSettings* settings, QObject* parent)
    : SerialControl(parent), m_settings(settings) {}

// The backend is disconnected before it is deleted, so nothing it emits while going reaches this
// control; m_backend reads null if the backend is already gone.
LineControl::~LineControl() {
    if (m_backend) {
        m_backend->disconnect(this);
        delete m_backend.data();
    }
}

// Resolved afresh at each call, so it shows where CommPort leads now, which may differ from the
// device opened last.
QString LineControl::portDescription() const {
    return portmap::describe(m_commPort, target());
}

// False before the first open and after a close, since a successful close drops the backend.
bool LineControl::PortOpen() const {
    return m_backend && m_backend->PortOpen();
}

void LineControl::dropBackend() {
    if (!m_backend)
        return;
    m_backend->disconnect(this);
    // Later: the backend may be the sender of the signal whose handler closed the port.
    m_backend->deleteLater();
    m_backend = nullptr;
}

// When the port is already in the asked state, opening returns "Port already open" and closing
// returns empty. A close that fails keeps its backend. Each open resolves the target again, so a
// changed port map takes effect at the next open.
QString LineControl::setPortOpen(bool open) {
    if (open == PortOpen())
        return open ? QStringLiteral("Port already open") : QString();
    if (!open) {
        const QString e = m_backend->setPortOpen(false);
        if (e.isEmpty())
            dropBackend();
        return e;
    }
    dropBackend(); // one left closed by a lost device

    const PortTarget t = target();
    SerialControl* b = nullptr;
    if (t.simulated) {
        b = new SimulatedLineControl(m_simDevices, this);
    } else {
        const QString path = t.path;
        // The path is captured by value: the backend's port-number lookup ignores the number and
        // always yields the path resolved here.
        b = new QSerialPortControl([path](int) { return path; }, this);
    }
    // The backend is closed: every property is accepted as it stands here.
    (void)b->setCommPort(m_commPort);
    (void)b->setSettings(Settings());
    (void)b->setHandshaking(m_handshaking);
    (void)b->setOutBufferSize(m_outBufferSize);
    (void)b->setInputLen(m_inputLen);
    (void)b->setRThreshold(m_rThreshold);
    (void)b->setSThreshold(m_sThreshold);
    (void)b->setParityReplace(m_parityReplace);
    (void)b->setDTREnable(m_dtrEnable);

    const QString e = b->setPortOpen(true);
    // A failed open deletes the new backend at once; m_backend stays null, so PortOpen stays
    // false.
    if (!e.isEmpty()) {
        delete b;
        return e;
    }
    m_backend = b;
    // Remembered for devicePresent; the simulated line gets an empty identity, which devicePresent
    // always counts as present.
    m_opened = t.simulated ? DeviceIdentity{} : DeviceIdentity{t.path, m_serialNumberOf(t.path)};
    // The backend's comm events are raised again as this control's own, and its portLost is passed
    // straight on.
    connect(b, &SerialControl::OnComm, this, [this, b] { raiseCommEvent(b->CommEvent()); });
    connect(b, &SerialControl::portLost, this, &SerialControl::portLost);
    return {};
}

QString LineControl::Output(const QByteArray& bytes) {
    if (!PortOpen())
        return kNotOpen;
    return m_backend->Output(bytes);
}

int LineControl::OutBufferCount() const {
    return PortOpen() ? m_backend->OutBufferCount() : 0;
}

QByteArray LineControl::Input() {
    return PortOpen() ? m_backend->Input() : QByteArray();
}

int LineControl::InBufferCount() const {
    return PortOpen() ? m_backend->InBufferCount() : 0;
}

// While open, the backend takes the value first, and a failure leaves the stored value as it was;
// while closed, only the stored value changes and is passed on at the next open.
QString LineControl::setDTREnable(bool value) {
    if (PortOpen()) {
        const QString e = m_backend->setDTREnable(value);
        if (!e.isEmpty())
            return e;
    }
    return SerialControl::setDTREnable(value);
}

// While closed, each line state reads false and carries kNotOpen.
LineStateRead LineControl::CDHolding() const {
    return PortOpen() ? m_backend->CDHolding() : LineStateRead{false, kNotOpen};
}
LineStateRead LineControl::CTSHolding() const {
    return PortOpen() ? m_backend->CTSHolding() : LineStateRead{false, kNotOpen};
}
LineStateRead LineControl::DSRHolding() const {
    return PortOpen() ? m_backend->DSRHolding() : LineStateRead{false, kNotOpen};
}

// While closed, nothing is applied: the next open passes the stored values. Handshaking is set
// only after the line settings are accepted.
QString LineControl::applyLineSettings() {
    if (!PortOpen())
        return {};
    QString e = m_backend->setSettings(Settings());
    if (e.isEmpty())
        e = m_backend->setHandshaking(m_handshaking);
    return e;
}

// Passed to any backend still held, even one left closed; each result is ignored.
void LineControl::propertiesChanged() {
    if (!m_backend)
        return;
    (void)m_backend->setInputLen(m_inputLen);
    (void)m_backend->setRThreshold(m_rThreshold);
    (void)m_backend->setSThreshold(m_sThreshold);
    (void)m_backend->setParityReplace(m_parityReplace);
}

// An empty path (the simulated line, or nothing opened) is always present.
bool LineControl::devicePresent(const DeviceIdentity& device) const {
    if (device.path.isEmpty())
        return true;
    // The port must still lead to that path, the path must exist again, and a USB adapter must be the same
    // one (another adapter may take the freed name).
    if (target().path != device.path || !QFileInfo::exists(device.path))
        return false;
    // Without a recorded serial number, the matching and existing path is enough.
    return device.serialNumber.isEmpty() || m_serialNumberOf(device.path) == device.serialNumber;
}

// A standalone control with no parent: the caller owns it, and every port number opens `path`.
std::unique_ptr<SerialControl> serialControlForPath(const QString& path) {
    return std::make_unique<QSerialPortControl>([path](int) { return path; });
}
