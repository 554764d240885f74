// One connection to an MQTT broker on libmosquitto, run on a thread of its own: that thread resolves the
// host (trying every address it has, IPv6 and IPv4, in turn), connects, does the TLS handshake, writes and
// reads; the window's thread only hands it values (a message to send) and hears values back (connected,
// lost, a message acknowledged). Every attempt uses a fresh library client, so nothing one failed attempt
// left behind spoils the next. A lost or refused connection is tried again after 1, 2, 4 ... seconds, at
// most a minute apart. Publishes only; subscribes to nothing.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class MqttLink;

class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Refused };

    struct Options {
        QString host;
        int port = 1883;
        bool tls = false;
        QString caFile;   // empty: the system's certificate authorities
        QString certFile; // the client's certificate (mutual TLS), with keyFile
        QString keyFile;
        QString keyPassphrase; // for an encrypted key file
        QString clientId;
        QString user;
        QString password;
        QString willTopic; // the retained last will, sent by the broker when the connection dies
        QByteArray willPayload;
        int keepAliveSeconds = 30;
        bool cleanSession = true; // false: the broker keeps the session while the station is away
        int maxInflight = 64;     // QoS 1 messages sent and not yet acknowledged, at most
    };

    explicit MqttClient(QObject* parent = nullptr);
    // Says goodbye (what was handed over goes out first), waiting at most a second for it.
    ~MqttClient() override;

    // Connects, and keeps reconnecting until stop(). A setup error (a file that cannot be read) is refused.
    void start(const Options& options);
    // Ends the connection with a goodbye (no last will) without waiting for it.
    void stop();

    // Hands a message to the connection; false when there is none (the caller keeps the message). A QoS 1
    // message with a nonzero token is confirmed by acknowledged(token) once the broker has it.
    [[nodiscard]] bool publish(const QString& topic, const QByteArray& payload, int qos, bool retain,
                               quint64 token = 0);

    [[nodiscard]] State state() const { return m_state; }
    // Why the last attempt failed or was refused ("connection refused", "not authorised",
    // "certificate verify failed: self-signed certificate").
    [[nodiscard]] QString reason() const { return m_reason; }
    // Seconds until the next attempt after a failure (1, 2, 4 ... 60).
    [[nodiscard]] int retrySeconds() const { return m_retrySeconds; }

    // What a pulled cable does: the socket goes down without a goodbye (the broker sends the last will).
    void cutConnection();

signals:
    // Connected (the broker accepted the login): the caller sends what it holds.
    void connected();
    // The connection ended without the messages in flight being acknowledged: the caller sends them again.
    void disconnected();
    void acknowledged(quint64 token);
    void stateChanged();

private:
    friend class MqttLink;
    // Values from the link's thread, delivered on this object's thread.
    void linkConnected(quint64 generation);
    void linkFailed(quint64 generation, const QString& reason, bool refused, int retrySeconds);
    void linkAcknowledged(quint64 generation, quint64 token);
    void setState(State state);

    std::shared_ptr<MqttLink> m_link;
    quint64 m_generation = 0;
    State m_state = State::Idle;
    QString m_reason;
    int m_retrySeconds = 1;
};
