// The MQTT publisher: every reading a monitor or a program run shows goes to `<prefix>/<address>/reading`
// and every alarm raised or cleared to `<prefix>/<address>/alarm` (QoS 1); each device's description to
// the retained `<prefix>/<address>/meta` at connect and when the table is saved; the retained
// `<prefix>/status` says "online", and the broker's last will "offline"; the retained
// `<prefix>/status/dropped` counts the readings the outbox had to drop.
// Readings and alarms go through the outbox on disk first and leave it once the broker acknowledged them,
// so an outage, a restart of the program or a crash loses none of them (up to the outbox's size).
#pragma once

#include "MqttClient.h"
#include "Outbox.h"
#include "PublishMessages.h"
#include "PublishSettings.h"
#include "ShownDevice.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>

struct AppState;
class Clock;

class MqttPublisher : public QObject {
    Q_OBJECT
public:
    MqttPublisher(const AppState& state, const Clock& clock, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Applies the settings: stops, then (when enabled) finds the password and connects.
    void configure(const PublishSettings& settings);
    // How often the connection was (re)started by configure since the program began.
    [[nodiscard]] int restarts() const { return m_restarts; }
    [[nodiscard]] const PublishSettings& settings() const { return m_settings; }

    // "MQTT: off", "MQTT: connecting", "MQTT: connected", "MQTT: refused: <reason>", with what is
    // queued and dropped; the detail (tool tip) names the broker, the next attempt and password troubles.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString statusDetail() const;

    // The outbox, once publishing was configured (null while off or when its folder cannot be used).
    [[nodiscard]] const Outbox* outbox() const { return m_outbox.get(); }
    // Readings waiting for the broker, and those dropped (outbox full, or not writable).
    [[nodiscard]] qint64 queued() const;
    [[nodiscard]] quint64 dropped() const;
    [[nodiscard]] MqttClient& client() { return m_client; }

public slots:
    // The single-unit monitor: its device, each reading (published once its alarms are known), alarms.
    void showSingle(const ShownDevice& device);
    void singleReading(double reading, double setPoint);
    void singleAlarm(bool high, double reading);
    void singleAlarmSettings(bool on, double highDeviation, double lowDeviation);
    // The multi-unit monitor: the table it polls, each reading.
    void showMulti(const QList<ShownDevice>& devices);
    void multiReading(int unit, double reading, double setPoint);
    // A program run: its device, each reading beside the set point applied (%F.S.).
    void showProgram(const ShownDevice& device);
    void programReading(double reading, double setPointPct);
    // A poll without a reading: published with its quality and no value, so a historian sees a gap.
    void singleMissed(const QString& quality);
    void multiMissed(int unit, const QString& quality);
    void programMissed(const QString& quality);
    // The device table was saved (or the connection is new): every device's retained description.
    void publishMeta();

signals:
    void statusChanged(const QString& text, const QString& detail);

private:
    void startClient(MqttClient::Options options);
    void openOutbox();
    void noteMissingSecret(const QString& what, const QString& error, const char* variable);
    void onConnected();
    void onAcknowledged(quint64 token);
    void reading(const ShownDevice& device, double value, double setPoint, publish::Alarm alarm,
                 const QString& quality = QStringLiteral("good"), std::optional<double> total = {});
    [[nodiscard]] std::optional<double> singleTotal() const;
    void send(const QString& topic, const QByteArray& payload);
    void pump();
    void flushPendingSingle();
    void alarmEvents(const publish::Reading& reading, const QString& address);
    void publishDropped();
    void announce();
    void announceSoon();

    const AppState& m_state;
    const Clock& m_clock;
    PublishSettings m_settings;
    MqttClient m_client;
    std::unique_ptr<Outbox> m_outbox;
    QString m_outboxProblem;     // why the outbox cannot be used, or the last write that failed
    quint64 m_writeFailures = 0; // readings lost because the outbox could not take them
    quint64 m_droppedPublished = ~quint64(0);
    QTimer* m_announceTimer = nullptr;
    QString m_passwordNote;         // why no password is used when one was expected, or that it is being read
    bool m_readingPassword = false; // the keychain has been asked and has not answered yet
    quint64 m_generation = 0;       // a keychain answer for older settings is ignored

    ShownDevice m_single;
    // Why the settings in force cannot be used (empty when they can).
    QString m_refusedSetting;
    int m_restarts = 0;
    // The addresses whose descriptions this program published, to clear those that leave the table.
    QSet<QString> m_described;
    ShownDevice m_program;
    QHash<int, ShownDevice> m_multi;
    // The single-unit reading waits for the alarms the same poll raises.
    struct Pending {
        publish::Reading reading;
        QString address;
    };
    std::optional<Pending> m_pendingSingle;
    // The single-unit alarm as the last reading left it, and the deviations that define its limits.
    publish::Alarm m_singleAlarmState = publish::Alarm::None;
    bool m_alarmOn = false;
    double m_highDeviation = 0.0;
    double m_lowDeviation = 0.0;
};
