// The real serial port on QSerialPort (the one place that uses QSerialPort).
#include "QSerialPortControl.h"

#include "PortLock.h"
#include "PortMap.h"

#include <QMetaObject>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#endif

namespace {

const QString kNotOpen = QStringLiteral("Operation valid only when the port is open");

// The modem lines of the port itself. On Unix they are read with ioctl on the port's descriptor, so that
// a failure (a pseudo-terminal has no modem lines: "Inappropriate ioctl for device") neither raises the
// port's error signal nor is mistaken for a lost device; a device that went away fails with EIO or ENXIO.
class PortPins final : public PinSource {
public:
    explicit PortPins(QSerialPort& port) : m_port(port) {}

    PinRead read() override {
        PinRead r;
        if (!m_port.isOpen()) {
            r.error = kNotOpen;
            return r;
        }
#ifdef Q_OS_UNIX
        int bits = 0;
        if (::ioctl(m_port.handle(), TIOCMGET, &bits) != 0) {
            const int e = errno;
            r.error = QString::fromLocal8Bit(std::strerror(e));
            r.gone = e == EIO || e == ENXIO || e == ENODEV || e == EBADF;
            return r;
        }
        r.ok = true;
        r.cd = bits & TIOCM_CD;
        r.cts = bits & TIOCM_CTS;
        r.dsr = bits & TIOCM_DSR;
        r.ri = bits & TIOCM_RI;
#else
        const QSerialPort::PinoutSignals s = m_port.pinoutSignals();
        if (m_port.error() != QSerialPort::NoError) {
            r.error = m_port.errorString();
            r.gone = m_port.error() == QSerialPort::ResourceError;
            m_port.clearError();
            return r;
        }
        r.ok = true;
        r.cd = s & QSerialPort::DataCarrierDetectSignal;
        r.cts = s & QSerialPort::ClearToSendSignal;
        r.dsr = s & QSerialPort::DataSetReadySignal;
        r.ri = s & QSerialPort::RingIndicatorSignal;
#endif
        return r;
    }

    QString setDtr(bool on) override {
        if (!m_port.isOpen())
            return kNotOpen;
#ifdef Q_OS_UNIX
        int bit = TIOCM_DTR;
        if (::ioctl(m_port.handle(), on ? TIOCMBIS : TIOCMBIC, &bit) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return {};
#else
        if (!m_port.setDataTerminalReady(on)) {
            const QString e = m_port.errorString();
            m_port.clearError();
            return e;
        }
        return {};
#endif
    }

private:
    QSerialPort& m_port;
};

} // namespace

QSerialPortControl::QSerialPortControl(PathResolver resolver, QObject* parent)
    : SerialControl(parent), m_resolver(std::move(resolver)), m_port(std::make_unique<QSerialPort>()),
      m_deviceLock(std::make_unique<portlock::DeviceLock>()) {
    m_ownPins = std::make_unique<PortPins>(*m_port);
    connect(m_port.get(), &QSerialPort::readyRead, this, &QSerialPortControl::onReadyRead);
    connect(m_port.get(), &QSerialPort::bytesWritten, this, &QSerialPortControl::onBytesWritten);
    connect(m_port.get(), &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(e); });
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &QSerialPortControl::pollLines);
}

QSerialPortControl::~QSerialPortControl() {
    m_poll.stop();
    m_port->disconnect(this);
    if (m_port->isOpen())
        m_port->close();
}

QString QSerialPortControl::portPath() const {
    return m_resolver ? m_resolver(m_commPort) : portmap::defaultPath(m_commPort);
}

QString QSerialPortControl::portDescription() const {
    return QStringLiteral("Com%1 (%2)").arg(m_commPort).arg(portPath());
}

void QSerialPortControl::setPinSource(std::unique_ptr<PinSource> source) {
    m_customPins = std::move(source);
    m_watcher.reset();
}

bool QSerialPortControl::PortOpen() const {
    return m_port->isOpen() && !m_losing;
}

QString QSerialPortControl::setPortOpen(bool open) {
    if (open == PortOpen())
        return open ? QStringLiteral("Port already open") : QString();
    if (!open) {
        m_poll.stop();
        m_port->close();
        m_port->clearError();
        m_deviceLock->release();
        return {};
    }
    if (m_port->isOpen()) // still closing after the device went away
        m_port->close();
    m_losing = false;
    ++m_generation;
    const QString path = portPath();
    m_port->setPortName(path);
    // One port, one owner: QSerialPort locks the path it is given and makes the terminal exclusive; the
    // device behind a link is locked here, and a refusal names who holds the port.
    const QString lockRefused = m_deviceLock->acquire(path);
    if (!lockRefused.isEmpty())
        return lockRefused;
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port->error();
        QString e = QStringLiteral("%1: %2").arg(path, m_port->errorString());
        if (error == QSerialPort::PermissionError || error == QSerialPort::DeviceNotFoundError ||
            error == QSerialPort::OpenError || error == QSerialPort::ResourceError) {
            if (const std::optional<portlock::Holder> holder = portlock::holderOf(path))
                e = portlock::inUseText(path, *holder);
        }
        m_port->clearError();
        m_deviceLock->release();
        return e;
    }
    m_port->clearError();
    QString settingsError = portlock::makeExclusive(int(m_port->handle()));
    if (settingsError.isEmpty())
        settingsError = applyLineSettings();
    if (!settingsError.isEmpty()) {
        m_port->close();
        m_port->clearError();
        m_deviceLock->release();
        return settingsError;
    }
    PinSource& pins = m_customPins ? *m_customPins : *m_ownPins;
    (void)pins.setDtr(m_dtrEnable); // a line without modem lines (pseudo-terminal) is not an error here
    m_lastOutCount = 0;
    m_watcher.reset();
    pollLines(); // the baseline
    m_poll.start();
    return {};
}

QString QSerialPortControl::applyLineSettings() {
    if (!m_port->isOpen())
        return {};
    const LineSettings& s = m_lineSettings;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (s.parity.unicode()) {
    case u'e':
        parity = QSerialPort::EvenParity;
        break;
    case u'o':
        parity = QSerialPort::OddParity;
        break;
    case u'm':
        parity = QSerialPort::MarkParity;
        break;
    case u's':
        parity = QSerialPort::SpaceParity;
        break;
    default:
        break;
    }
    const QSerialPort::StopBits stop = s.stopBits == u"2"     ? QSerialPort::TwoStop
                                       : s.stopBits == u"1.5" ? QSerialPort::OneAndHalfStop
                                                              : QSerialPort::OneStop;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (m_handshaking == comXOnXoff)
        flow = QSerialPort::SoftwareControl;
    else if (m_handshaking == comRTS || m_handshaking == comRTSXOnXOff)
        // QSerialPort cannot run both at once; RTS/CTS together with XON/XOFF runs on hardware flow
        // control alone, which is the one that protects the receiver.
        flow = QSerialPort::HardwareControl;
    m_port->clearError();
    const bool ok = m_port->setBaudRate(s.baud) && m_port->setDataBits(QSerialPort::DataBits(s.dataBits)) &&
                    m_port->setParity(parity) && m_port->setStopBits(stop) && m_port->setFlowControl(flow);
    if (!ok) {
        const QString why = m_port->error() == QSerialPort::NoError
                                ? QStringLiteral("the line does not take them")
                                : m_port->errorString();
        m_port->clearError();
        return QStringLiteral("Cannot apply %1 to %2: %3").arg(s.text(), portPath(), why);
    }
    m_port->clearError();
    return {};
}

QString QSerialPortControl::Output(const QByteArray& bytes) {
    if (!PortOpen())
        return kNotOpen;
    m_lastOutCount = m_port->bytesToWrite() + bytes.size();
    if (m_port->write(bytes) < 0) {
        const QString e = m_port->errorString();
        m_port->clearError();
        return e;
    }
    return {};
}

int QSerialPortControl::OutBufferCount() const {
    return PortOpen() ? int(m_port->bytesToWrite()) : 0;
}

QByteArray QSerialPortControl::Input() {
    if (!PortOpen())
        return {};
    QByteArray bytes = m_inputLen > 0 ? m_port->read(m_inputLen) : m_port->readAll();
    m_inputCount += bytes.size();
    return bytes;
}

int QSerialPortControl::InBufferCount() const {
    return PortOpen() ? int(m_port->bytesAvailable()) : 0;
}

QString QSerialPortControl::setDTREnable(bool value) {
    if (PortOpen()) {
        PinSource& pins = m_customPins ? *m_customPins : *m_ownPins;
        const QString e = pins.setDtr(value);
        if (!e.isEmpty())
            return e;
    }
    return SerialControl::setDTREnable(value);
}

LineStateRead QSerialPortControl::lineState(bool PinRead::*line) const {
    if (!PortOpen())
        return {false, kNotOpen};
    PinSource& pins = m_customPins ? *m_customPins : *m_ownPins;
    const PinRead r = pins.read();
    if (!r.ok)
        return {false, r.error};
    return {r.*line, {}};
}

LineStateRead QSerialPortControl::CDHolding() const {
    return lineState(&PinRead::cd);
}
LineStateRead QSerialPortControl::CTSHolding() const {
    return lineState(&PinRead::cts);
}
LineStateRead QSerialPortControl::DSRHolding() const {
    return lineState(&PinRead::dsr);
}

void QSerialPortControl::pollLines() {
    if (!PortOpen())
        return;
    m_errorReported = false;
    PinSource& pins = m_customPins ? *m_customPins : *m_ownPins;
    const LineStateWatcher::Result r = m_watcher.update(pins.read());
    if (r.gone) {
        lose(r.reason);
        return;
    }
    for (const int code : r.events)
        postCommEvent(code);
}

void QSerialPortControl::onReadyRead() {
    if (!PortOpen() || m_rThreshold <= 0 || InBufferCount() < m_rThreshold)
        return;
    // Raised from the notification itself, not through the event queue: a device streaming small pieces
    // costs one pass of the event loop per piece instead of two.
    const qint64 waiting = m_port->bytesAvailable();
    const qint64 handedOut = m_inputCount;
    raiseCommEvent(comEvReceive);
    // While a handler's box stands, the port buffers what arrives without announcing it: announce it now,
    // or it would wait for the device's next piece.
    if (PortOpen() && m_port->bytesAvailable() > waiting - (m_inputCount - handedOut))
        postCommEvent(comEvReceive);
}

void QSerialPortControl::onBytesWritten() {
    const qint64 now = m_port->bytesToWrite();
    if (m_sThreshold > 0 && m_lastOutCount >= m_sThreshold && now < m_sThreshold)
        postCommEvent(comEvSend);
    m_lastOutCount = now;
}

void QSerialPortControl::onError(int error) {
    if (error == QSerialPort::NoError || m_losing || !m_port->isOpen())
        return;
    const QString text = m_port->errorString();
    if (error == QSerialPort::ResourceError) {
        lose(text);
        return;
    }
    if (error == QSerialPort::ReadError || error == QSerialPort::WriteError) {
        // A read that finds the line hung up ends here too: ask the device whether it is still there.
        PinRead r = (m_customPins ? *m_customPins : *m_ownPins).read();
        if (r.gone) {
            lose(r.error.isEmpty() ? text : r.error);
            return;
        }
        m_port->clearError();
        if (!m_errorReported) { // one report per poll interval: a failing read may repeat at once
            m_errorReported = true;
            postCommEvent(comEventDCB);
        }
    }
    // Failures of our own calls (settings the line refuses) are returned to their callers.
}

void QSerialPortControl::lose(const QString& reason) {
    if (m_losing)
        return;
    m_losing = true; // PortOpen() is false from here on
    m_poll.stop();
    const QString text = QStringLiteral("%1 is gone: %2").arg(portPath(), reason);
    // Close from the event loop, not from inside QSerialPort's own notification.
    QMetaObject::invokeMethod(
        this,
        [this, text, generation = m_generation] {
            if (generation != m_generation)
                return; // reopened meanwhile
            if (m_port->isOpen())
                m_port->close();
            m_port->clearError();
            m_deviceLock->release();
            emit portLost(text);
            raiseCommEvent(comEventDCB);
        },
        Qt::QueuedConnection);
}
