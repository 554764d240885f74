// A real mosquitto broker for the tests, on a free loopback port with a generated configuration (and a
// password file when users are given), stopped when the test ends; and a subscriber on libmosquitto.
// Optionally a TLS listener on a port of its own, and persistence across restart().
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

struct BrokerOptions {
    // Name -> password: only they may log in (on every listener). Empty: anyone may.
    QHash<QString, QString> users;

    // With certFile and keyFile (PEM) a TLS listener opens on a free port of its own (tlsPort()), next to
    // the plain one.
    QString certFile;
    QString keyFile;
    // The CA client certificates are checked against. Needed with requireCertificate.
    QString caFile;
    // Refuses, at the TLS handshake, a client without a certificate issued by caFile. The certificate
    // only admits the connection: its name is not taken as the user name (use_identity_as_username off).
    bool requireCertificate = false;
    // The lowest TLS version the listener accepts ("tlsv1.2", "tlsv1.3"); empty: mosquitto's default
    // (1.2 and 1.3).
    QString tlsVersion;

    // Retained messages, subscriptions and the queues of persistent sessions are saved in the broker's
    // folder when it stops and read back by restart().
    bool persistence = false;

    // Every listener listens on ::1 as well, on the same port.
    bool ipv6 = false;
    // The TLS listener listens on 127.0.0.1; with ipv6 and this off, it answers on ::1 only.
    bool tlsIpv4 = true;
};

class MqttBroker {
public:
    MqttBroker() = default;
    ~MqttBroker() { stop(); }

    // Starts the broker; with `users` (name -> password) only they may log in. False with error() set.
    [[nodiscard]] bool start(const QHash<QString, QString>& users = {});
    [[nodiscard]] bool start(const BrokerOptions& options);
    // Starts it again on the same ports after stop() or kill() (or while it runs: stops it first).
    [[nodiscard]] bool restart();
    // Ends the broker with SIGTERM (it saves its persistent state and closes every connection); a paused
    // broker is let go on to take it. Returns at once after the exit.
    void stop();
    // Ends it with SIGKILL, as a crash would: nothing is saved.
    void kill();
    // Freezes the broker (SIGSTOP): connections stay open but nothing answers, as over a network that
    // died without a word. resume() (SIGCONT) lets it go on. Both return once the process is stopped or
    // runs again (false if it did not).
    bool pause();
    bool resume();
    [[nodiscard]] bool isPaused() const { return m_paused; }
    [[nodiscard]] bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The broker's process id while it runs (0 otherwise).
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    // The plain listener (127.0.0.1, and ::1 with ipv6).
    [[nodiscard]] int port() const { return m_port; }
    // The TLS listener; 0 without one.
    [[nodiscard]] int tlsPort() const { return m_tlsPort; }
    [[nodiscard]] QString error() const { return m_error; }
    // What the broker wrote to its log so far (every run since start()).
    [[nodiscard]] QString log() const;
    // Lets events run until the log holds `text` (true) or `timeoutMs` passed: the broker may log what
    // it did a moment after a client saw it.
    bool waitForLog(const QString& text, int timeoutMs = 10000) const;

private:
    [[nodiscard]] bool launch();
    [[nodiscard]] bool fail(const QString& error);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_config;
    QString m_logFile;
    QString m_error;
    int m_port = 0;
    int m_tlsPort = 0;
    bool m_paused = false;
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
