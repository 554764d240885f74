// A real mosquitto broker for the tests, on a free loopback port with a generated configuration (and a
// password file when users are given), stopped when the test ends; and a subscriber on libmosquitto.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <mutex>

struct mosquitto;

class MqttBroker {
public:
    MqttBroker() = default;
    ~MqttBroker() { stop(); }

    // Starts the broker; with `users` (name -> password) only they may log in. False with error() set.
    [[nodiscard]] bool start(const QHash<QString, QString>& users = {});
    // Starts it again on the same port after stop().
    [[nodiscard]] bool restart();
    void stop();
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString error() const { return m_error; }

private:
    [[nodiscard]] bool launch();

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_config;
    QString m_error;
    int m_port = 0;
};

struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// Subscribes on its own network thread; what arrives is kept in order.
class MqttSubscriber {
public:
    MqttSubscriber();
    ~MqttSubscriber();

    // Connects and subscribes (QoS 1); returns once the broker confirmed the subscription. While it waits
    // the Qt event loop does not run, so nothing of the program can publish in between.
    [[nodiscard]] bool subscribe(int port, const QString& filter);
    [[nodiscard]] QList<MqttMessage> messages() const;
    [[nodiscard]] QList<MqttMessage> messages(const QString& topic) const;
    // Lets the program's events run until `done(messages)` holds or `timeoutMs` passed.
    bool waitFor(const std::function<bool(const QList<MqttMessage>&)>& done, int timeoutMs = 10000) const;

private:
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void onSubscribe(mosquitto*, void* self, int, int, const int*);

    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_subscribed;
    bool m_subscribeAcked = false;
    QList<MqttMessage> m_messages;
};
