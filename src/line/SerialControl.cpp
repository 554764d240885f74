// Common properties of every serial control backend.
#include "SerialControl.h"

#include <QMetaObject>
#include <QStringList>

// Fills a local copy and assigns `out` only after every field passes, so `out` is left as it was
// on any error. Fields are trimmed and parity is lower-cased, so " 9600, N ,8,1" parses.
QString LineSettings::parse(const QString& text, LineSettings& out) {
    const QStringList parts = text.split(u',');
    const QString bad = QStringLiteral("Invalid port settings \"%1\": ").arg(text);
    if (parts.size() != 4)
        return bad + QStringLiteral("expected speed,parity,data bits,stop bits");
    LineSettings s;
    bool ok = false;
    const QString baud = parts[0].trimmed();
    // toInt fails on "9600.5" or an empty field, which is reported like a zero or negative speed.
    s.baud = baud.toInt(&ok);
    if (!ok || s.baud <= 0)
        return bad + QStringLiteral("speed \"%1\" is not a positive whole number").arg(baud);
    const QString parity = parts[1].trimmed().toLower();
    // The length check stops two-letter texts such as "on", which are substrings of "eonms", from
    // passing contains.
    if (parity.size() != 1 || !QStringLiteral("eonms").contains(parity))
        return bad + QStringLiteral("parity must be e, o, n, m or s");
    s.parity = parity[0];
    const QString data = parts[2].trimmed();
    s.dataBits = data.toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return bad + QStringLiteral("data bits must be 5, 6, 7 or 8");
    const QString stop = parts[3].trimmed();
    // Stop bits are compared as exact text, so "1.0" or "2.0" is refused.
    if (stop != u"1" && stop != u"1.5" && stop != u"2")
        return bad + QStringLiteral("stop bits must be 1, 1.5 or 2");
    s.stopBits = stop;
    out = s;
    return {};
}

QString LineSettings::text() const {
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(parity).arg(dataBits).arg(stopBits);
}

// Start bit, data bits, an optional parity bit and the stop bits. For 9600,n,8,1 that is 1+8+0+1 =
// 10; for e,7,2 it is 1+7+1+2 = 11.
double LineSettings::bitsPerChar() const {
    const double stop = stopBits == u"1.5" ? 1.5 : (stopBits == u"2" ? 2.0 : 1.0);
    return 1.0 + dataBits + (parity == u'n' ? 0.0 : 1.0) + stop;
}

SerialControl::SerialControl(QObject* parent) : QObject(parent) {}
SerialControl::~SerialControl() = default;

QString SerialControl::setCommPort(int port) {
    // The open check comes first, so an open port reports that error even for an out-of-range
    // number.
    if (PortOpen())
        return QStringLiteral("Port is already open");
    if (port < 1 || port > 16)
        return QStringLiteral("Invalid port number %1: ports are 1 to 16").arg(port);
    m_commPort = port;
    return {};
}

QString SerialControl::setSettings(const QString& text) {
    LineSettings s;
    const QString err = LineSettings::parse(text, s);
    if (!err.isEmpty())
        return err;
    // The old settings are kept so that a failed apply on an open port can put them back and
    // re-apply them. The second apply's result is ignored, and the first error is returned. On a
    // closed port the settings are only stored.
    const LineSettings old = m_lineSettings;
    m_lineSettings = s;
    if (PortOpen()) {
        const QString applyErr = applyLineSettings();
        if (!applyErr.isEmpty()) {
            m_lineSettings = old;
            (void)applyLineSettings();
            return applyErr;
        }
    }
    return {};
}

QString SerialControl::setHandshaking(int code) {
    if (code < comNone || code > comRTSXOnXOff)
        return QStringLiteral(
                   "Invalid flow control %1: use 0 (none), 1 (XON/XOFF), 2 (RTS) or 3 (RTS and XON/XOFF)")
            .arg(code);
    // Same restore-on-failure pattern as setSettings.
    const int old = m_handshaking;
    m_handshaking = code;
    if (PortOpen()) {
        const QString applyErr = applyLineSettings();
        if (!applyErr.isEmpty()) {
            m_handshaking = old;
            (void)applyLineSettings();
            return applyErr;
        }
    }
    return {};
}

QString SerialControl::setOutBufferSize(int size) {
    if (PortOpen())
        return QStringLiteral("Port is already open");
    if (size < 1 || size > 32767)
        return QStringLiteral("Invalid property value");
    m_outBufferSize = size;
    return {};
}

QString SerialControl::setInputLen(int value) {
    if (value < 0 || value > 32767)
        return QStringLiteral("Invalid property value");
    m_inputLen = value;
    // Lets a backend react to the new value. The base class does nothing here.
    propertiesChanged();
    return {};
}

QString SerialControl::setRThreshold(int value) {
    if (value < 0 || value > 32767)
        return QStringLiteral("Invalid property value");
    m_rThreshold = value;
    propertiesChanged();
    return {};
}

QString SerialControl::setSThreshold(int value) {
    if (value < 0 || value > 32767)
        return QStringLiteral("Invalid property value");
    m_sThreshold = value;
    propertiesChanged();
    return {};
}

QString SerialControl::setParityReplace(const QString& value) {
    // Accepts an empty text or a single character.
    if (value.size() > 1)
        return QStringLiteral("Invalid property value");
    m_parityReplace = value;
    propertiesChanged();
    return {};
}

QString SerialControl::setDTREnable(bool value) {
    m_dtrEnable = value;
    return {};
}

void SerialControl::raiseCommEvent(int code) {
    // Set before emitting, so handlers connected to OnComm read this code through CommEvent.
    m_commEvent = code;
    emit OnComm();
}

void SerialControl::postCommEvent(int code) {
    QMetaObject::invokeMethod(
        this,
        [this, code] {
            // At delivery, events 1 to 7 are dropped if the port closed after posting. Error
            // events (1001 and up), such as comEventDCB, still arrive.
            if (code >= comEvSend && code <= comEvEOF && !PortOpen())
                return;
            // With RThreshold 1, if an earlier handler already drained Input, InBufferCount is 0 <
            // 1 and this event is dropped. A threshold of 0 drops every receive event.
            if (code == comEvReceive && (m_rThreshold <= 0 || InBufferCount() < m_rThreshold))
                return;
            raiseCommEvent(code);
        },
        Qt::QueuedConnection);
}
