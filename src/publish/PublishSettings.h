// The publisher's settings: the settings store's group "Publish", with the defaults a new station gets.
#pragma once

#include <QString>

class QSettings;

struct PublishSettings {
    bool Enabled = false;
    QString Host;
    int Port = 1883;
    bool Tls = false;
    QString CaFile; // empty: the system's certificate authorities
    // The station's own certificate and key, for a broker that asks for one (mutual TLS); the key's
    // passphrase, like the password, is never in the settings file.
    QString CertFile;
    QString KeyFile;
    QString ClientId;
    QString TopicPrefix;
    QString User; // empty: no login
    // The most the readings waiting for the broker may take on disk (the oldest go first beyond it).
    int OutboxLimitMB = kDefaultOutboxLimitMB;
    static constexpr int kDefaultOutboxLimitMB = 200;
    static constexpr int kMaxOutboxLimitMB = 100000;

    // The station's name in the default client id and topic prefix.
    [[nodiscard]] static QString hostName();
    [[nodiscard]] static QString defaultClientId() { return QStringLiteral("dravelo-") + hostName(); }
    [[nodiscard]] static QString defaultTopicPrefix() { return QStringLiteral("dravelo/") + hostName(); }
    [[nodiscard]] static int defaultPort(bool tls) { return tls ? 8883 : 1883; }

    // Reads group "Publish"; a missing or unreadable key takes its default.
    [[nodiscard]] static PublishSettings load(QSettings& store);
    void save(QSettings& store) const;

    // Where the connection goes, for the status panel's tool tip ("mqtts://broker:8883").
    [[nodiscard]] QString brokerText() const;

    // Why these settings cannot be used, as the operator reads it (empty when they can): a topic prefix with
    // MQTT's wildcards '+' or '#', a control character or a leading '$' (the broker's own topics), an empty
    // host or one with blanks, a port outside 1 to 65535, a certificate without its key (or the reverse).
    [[nodiscard]] QString problem() const;

    // A login sent in the clear (TLS off): a warning for the Publish tab, empty when there is none.
    [[nodiscard]] QString warning() const;

    // Where the readings wait for the broker: "mqtt-outbox" in the user's data folder.
    [[nodiscard]] static QString outboxFolder();

    bool operator==(const PublishSettings&) const = default;
};
