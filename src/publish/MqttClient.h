// One connection to an MQTT broker on libmosquitto, driven from the Qt event loop: the socket is watched
// by QSocketNotifiers, host names are looked up without blocking, and a lost or refused connection is
// tried again after 1, 2, 4 ... seconds, at most a minute apart. Publishes only; subscribes to nothing.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct mosquitto;
class QSocketNotifier;
class QTimer;

class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Refused };

    struct Options {
        QString host;
        int port = 1883;
        bool tls = false;
        QString caFile;
        QString clientId;
        QString user;
        QString password;
        QString willTopic; // the retained last will, sent by the broker when the connection dies
        QByteArray willPayload;
        int keepAliveSeconds = 30;
    };

    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;

    // Connects, and keeps reconnecting until stop(). A setup error (bad CA file) is reported as refused.
    void start(const Options& options);
    // Sends what is pending and says goodbye, so the broker does not send the last will.
    void stop();

    // Hands a message to the connection; false when there is none (the caller keeps the message).
    [[nodiscard]] bool publish(const QString& topic, const QByteArray& payload, int qos, bool retain);

    [[nodiscard]] State state() const { return m_state; }
    // Why the last attempt failed or was refused ("Connection refused", "not authorised").
    [[nodiscard]] QString reason() const { return m_reason; }
    // Seconds until the next attempt after a failure (1, 2, 4 ... 60).
    [[nodiscard]] int retrySeconds() const { return m_nextRetrySeconds; }

    // What a pulled cable does: the socket goes down without a goodbye (the broker sends the last will).
    void cutConnection();

signals:
    // Connected (the broker accepted the login): the caller sends what it holds.
    void connected();
    void stateChanged();

private:
    void attempt();
    void connectTo(const QString& address);
    void watchSocket();
    void dropSocket();
    void onReadable();
    void onWritable();
    void afterLoop(int rc);
    void fail(const QString& reason, bool refused);
    void setState(State state);
    void updateWriteInterest();
    static void onConnectCallback(mosquitto* mosq, void* self, int rc);

    mosquitto* m_mosq = nullptr;
    Options m_options;
    State m_state = State::Idle;
    QString m_reason;
    int m_retrySeconds = 1;
    int m_nextRetrySeconds = 1;
    int m_lookupId = -1;
    int m_connack = -1; // the broker's answer to the last login, -1 before it came
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer* m_retry = nullptr;
    QTimer* m_misc = nullptr; // keep-alive pings and time-outs
};
