// The serial control: one port with queued output, receive and line-state events, and the properties the
// program relies on. Backends: the real port (QSerialPort), the simulated line, and the tests' fake.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Line settings text "speed,parity,data,stop" (for example 9600,n,8,1).
struct LineSettings {
    int baud = 9600;
    QChar parity = u'n'; // e, o, n, m, s (lower case)
    int dataBits = 8;
    QString stopBits = QStringLiteral("1"); // "1", "1.5" or "2"

    // Parses a settings text; returns the error text, empty on success.
    [[nodiscard]] static QString parse(const QString& text, LineSettings& out);
    [[nodiscard]] QString text() const;
    // Bits on the line for one character (start + data + parity + stop), for timing.
    [[nodiscard]] double bitsPerChar() const;
};

// The state of a modem line, or why it could not be read.
// The device a port was opened on, to find it again after it went away: its path and, for a USB adapter,
// the serial number the system reports (empty when it reports none). An empty path is a line without a
// device (the simulated line, a test's line), which is always there.
struct DeviceIdentity {
    QString path;
    QString serialNumber;
};

struct LineStateRead {
    bool state = false;
    QString error; // empty when `state` is valid
};

class SerialControl : public QObject {
    Q_OBJECT
public:
    // CommEvent codes.
    enum : int {
        comEvSend = 1,
        comEvReceive = 2,
        comEvCTS = 3,
        comEvDSR = 4,
        comEvCD = 5,
        comEvRing = 6,
        comEvEOF = 7,
        comEventBreak = 1001,
        comEventCTSTO = 1002,
        comEventDSRTO = 1003,
        comEventFrame = 1004,
        comEventOverrun = 1006,
        comEventCDTO = 1007,
        comEventRxOver = 1008,
        comEventRxParity = 1009,
        comEventTxFull = 1010,
        comEventDCB = 1011,
    };
    // Handshaking codes.
    enum : int { comNone = 0, comXOnXoff = 1, comRTS = 2, comRTSXOnXOff = 3 };

    explicit SerialControl(QObject* parent = nullptr);
    ~SerialControl() override;

    // Port number 1 to 16; written only while the port is closed.
    [[nodiscard]] int CommPort() const { return m_commPort; }
    [[nodiscard]] QString setCommPort(int port);

    // "9600,n,8,1"; read back with the parity letter in lower case.
    [[nodiscard]] QString Settings() const { return m_lineSettings.text(); }
    [[nodiscard]] QString setSettings(const QString& text);
    [[nodiscard]] const LineSettings& lineSettings() const { return m_lineSettings; }

    [[nodiscard]] int Handshaking() const { return m_handshaking; }
    [[nodiscard]] QString setHandshaking(int code);

    [[nodiscard]] virtual bool PortOpen() const = 0;
    // Opens with the current port, settings and flow control, or closes. Returns the failure's text.
    [[nodiscard]] virtual QString setPortOpen(bool open) = 0;

    // Queues the bytes and returns at once. Returns the failure's text (for example the port is closed).
    [[nodiscard]] virtual QString Output(const QByteArray& bytes) = 0;
    [[nodiscard]] virtual int OutBufferCount() const = 0;
    [[nodiscard]] int OutBufferSize() const { return m_outBufferSize; }
    [[nodiscard]] QString setOutBufferSize(int size);

    // The bytes received so far (at most InputLen when it is above 0), removed from the input queue.
    [[nodiscard]] virtual QByteArray Input() = 0;
    [[nodiscard]] virtual int InBufferCount() const = 0;

    [[nodiscard]] int InputLen() const { return m_inputLen; }
    [[nodiscard]] QString setInputLen(int value);
    [[nodiscard]] int RThreshold() const { return m_rThreshold; }
    [[nodiscard]] QString setRThreshold(int value);
    [[nodiscard]] int SThreshold() const { return m_sThreshold; }
    [[nodiscard]] QString setSThreshold(int value);
    [[nodiscard]] QString ParityReplace() const { return m_parityReplace; }
    [[nodiscard]] QString setParityReplace(const QString& value);
    [[nodiscard]] bool DTREnable() const { return m_dtrEnable; }
    [[nodiscard]] virtual QString setDTREnable(bool value);

    [[nodiscard]] virtual LineStateRead CDHolding() const = 0;
    [[nodiscard]] virtual LineStateRead CTSHolding() const = 0;
    [[nodiscard]] virtual LineStateRead DSRHolding() const = 0;

    // Code of the event being raised.
    [[nodiscard]] int CommEvent() const { return m_commEvent; }

    // A short description of where CommPort leads (device path, "simulated line"), for the window.
    [[nodiscard]] virtual QString portDescription() const { return QStringLiteral("Com%1").arg(m_commPort); }

    // The device of the last successful open.
    [[nodiscard]] virtual DeviceIdentity openedDevice() const { return {}; }
    // Whether that device is there now (the same path, and the same serial number when it had one), so that
    // opening the port again would reach it.
    [[nodiscard]] virtual bool devicePresent(const DeviceIdentity& device) const {
        return device.path.isEmpty();
    }

signals:
    // Raised on the program's thread, once per event; CommEvent tells which.
    void OnComm();
    // The device behind the open port went away (USB adapter unplugged, pseudo-terminal closed). The port is
    // already closed when this arrives; a line error event (comEventDCB) follows.
    void portLost(QString reason);

protected:
    // Sets CommEvent and raises OnComm.
    void raiseCommEvent(int code);
    // Raises the event from the event loop instead of from inside the caller (never re-entrantly from
    // Output or setPortOpen). At delivery, events 1 to 7 are dropped when the port has been closed in the
    // meantime, and a receive event when fewer than RThreshold bytes still wait (an earlier handler read
    // them).
    void postCommEvent(int code);
    // Called when settings or flow control change while the port is open; returns the failure's text.
    [[nodiscard]] virtual QString applyLineSettings() { return {}; }
    // Called when InputLen, thresholds or ParityReplace change (backends that need them).
    virtual void propertiesChanged() {}

    int m_commPort = 1;
    LineSettings m_lineSettings;
    int m_handshaking = comNone;
    int m_outBufferSize = 512;
    int m_inputLen = 0;
    int m_rThreshold = 1;
    int m_sThreshold = 1;
    QString m_parityReplace = QStringLiteral("?");
    bool m_dtrEnable = true;
    int m_commEvent = 0;
};
