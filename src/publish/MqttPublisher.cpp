// The publisher: readings and descriptions as messages, the queue, the password and the status text.
#include "MqttPublisher.h"

#include "AppState.h"
#include "BrokerPassword.h"
#include "Clock.h"
#include "EngineeringUnits.h"

#include <QDebug>

namespace {
const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
} // namespace

MqttPublisher::MqttPublisher(const AppState& state, const Clock& clock, QObject* parent)
    : QObject(parent), m_state(state), m_clock(clock) {
    connect(&m_client, &MqttClient::connected, this, &MqttPublisher::onConnected);
    connect(&m_client, &MqttClient::stateChanged, this, &MqttPublisher::announce);
}

MqttPublisher::~MqttPublisher() {
    // A clean end says "offline" itself: the broker sends no last will after a goodbye.
    flushPendingSingle();
    if (m_client.state() == MqttClient::State::Connected)
        (void)m_client.publish(publish::statusTopic(m_settings.TopicPrefix), kOffline, 1, true);
    m_client.stop();
}

void MqttPublisher::configure(const PublishSettings& settings) {
    if (m_client.state() == MqttClient::State::Connected)
        (void)m_client.publish(publish::statusTopic(m_settings.TopicPrefix), kOffline, 1, true);
    m_client.stop();
    ++m_restarts;
    m_settings = settings;
    m_passwordNote.clear();
    m_readingPassword = false;
    ++m_generation;
    if (!settings.Enabled) {
        announce();
        return;
    }
    // A stored value that cannot be used is named in the panel, and nothing is published under it.
    m_refusedSetting = settings.problem();
    if (!m_refusedSetting.isEmpty()) {
        announce();
        return;
    }
    MqttClient::Options o;
    o.host = settings.Host;
    o.port = settings.Port;
    o.tls = settings.Tls;
    o.caFile = settings.CaFile;
    o.clientId = settings.ClientId;
    o.user = settings.User;
    o.willTopic = publish::statusTopic(settings.TopicPrefix);
    o.willPayload = kOffline;
    if (settings.User.isEmpty() || broker_password::fromEnvironment(o.password)) {
        startClient(o);
        return;
    }
    m_passwordNote = QStringLiteral("reading the password from the keychain");
    m_readingPassword = true;
    announce();
    const quint64 generation = m_generation;
    broker_password::read(settings.User, settings.Host, this,
                          [this, o, generation](const QString& password, const QString& error) mutable {
                              if (generation != m_generation)
                                  return;
                              m_passwordNote.clear();
                              m_readingPassword = false;
                              if (!error.isEmpty()) {
                                  m_passwordNote =
                                      QStringLiteral("no password (%1; set %2 instead)")
                                          .arg(error, QLatin1String(broker_password::kEnvironmentVariable));
                                  qWarning().noquote() << "MQTT:" << m_passwordNote;
                              }
                              o.password = password;
                              startClient(o);
                          });
}

void MqttPublisher::startClient(MqttClient::Options options) {
    m_client.start(options);
    announce();
}

void MqttPublisher::onConnected() {
    const QString prefix = m_settings.TopicPrefix;
    (void)m_client.publish(publish::statusTopic(prefix), kOnline, 1, true);
    publishMeta();
    drainQueue();
    announce();
}

void MqttPublisher::drainQueue() {
    // What waited goes out in the order it was taken; a message the connection does not take stays first.
    while (!m_queue.isEmpty() && m_client.state() == MqttClient::State::Connected) {
        OutboundMessage m = m_queue.take();
        if (!m_client.publish(m.topic, m.payload, 0, false)) {
            m_queue.pushFront(std::move(m));
            break;
        }
    }
}

void MqttPublisher::publishMeta() {
    if (m_client.state() != MqttClient::State::Connected)
        return; // the next connection describes every device
    QSet<QString> described;
    for (int unit = 1; unit <= m_state.unitCount; ++unit) {
        const DeviceRecord& r = m_state.DeviceTable(unit);
        (void)m_client.publish(publish::metaTopic(m_settings.TopicPrefix, r.Address),
                               publish::metaPayload(shownDevice(m_state, unit), r.AnalogInterface), 1, true);
        described.insert(r.Address);
    }
    // A device no longer in the table: its retained description is cleared (an empty retained message).
    for (const QString& address : std::as_const(m_described))
        if (!described.contains(address))
            (void)m_client.publish(publish::metaTopic(m_settings.TopicPrefix, address), QByteArray(), 1,
                                   true);
    m_described = described;
}

void MqttPublisher::showSingle(const ShownDevice& device) {
    flushPendingSingle();
    m_single = device;
}

void MqttPublisher::singleReading(double reading, double setPoint) {
    flushPendingSingle();
    if (!m_settings.Enabled)
        return;
    publish::Reading r{m_clock.now(),        reading,         m_single.unitLabel, setPoint,
                       publish::Alarm::None, m_single.number, m_single.name};
    m_pendingSingle = Pending{r, m_single.address};
    // The alarms of this poll are raised right after the reading is shown, in the same tick.
    QMetaObject::invokeMethod(this, &MqttPublisher::flushPendingSingle, Qt::QueuedConnection);
}

void MqttPublisher::singleAlarm(bool high, double) {
    if (m_pendingSingle)
        m_pendingSingle->reading.alarm = high ? publish::Alarm::High : publish::Alarm::Low;
}

void MqttPublisher::flushPendingSingle() {
    if (!m_pendingSingle)
        return;
    const Pending p = *m_pendingSingle;
    m_pendingSingle.reset();
    send(publish::readingTopic(m_settings.TopicPrefix, p.address), publish::readingPayload(p.reading));
}

void MqttPublisher::showMulti(const QList<ShownDevice>& devices) {
    m_multi.clear();
    for (const ShownDevice& d : devices)
        m_multi.insert(d.unit, d);
}

void MqttPublisher::multiReading(int unit, double reading, double setPoint) {
    const auto it = m_multi.constFind(unit);
    if (it != m_multi.constEnd())
        this->reading(*it, reading, setPoint, publish::Alarm::None);
}

void MqttPublisher::showProgram(const ShownDevice& device) {
    m_program = device;
}

void MqttPublisher::programReading(double reading, double setPointPct) {
    this->reading(m_program, reading, setPointPct / 100.0 * m_program.fullScale, publish::Alarm::None);
}

void MqttPublisher::singleMissed(const QString& quality) {
    flushPendingSingle();
    reading(m_single, 0.0, 0.0, publish::Alarm::None, quality);
}

void MqttPublisher::multiMissed(int unit, const QString& quality) {
    const auto it = m_multi.constFind(unit);
    if (it != m_multi.constEnd())
        reading(*it, 0.0, 0.0, publish::Alarm::None, quality);
}

void MqttPublisher::programMissed(const QString& quality) {
    reading(m_program, 0.0, 0.0, publish::Alarm::None, quality);
}

void MqttPublisher::reading(const ShownDevice& device, double value, double setPoint, publish::Alarm alarm,
                            const QString& quality) {
    if (!m_settings.Enabled || device.address.isEmpty() || !m_refusedSetting.isEmpty())
        return;
    publish::Reading r{m_clock.now(), value, device.unitLabel, setPoint, alarm, device.number, device.name};
    r.quality = quality;
    send(publish::readingTopic(m_settings.TopicPrefix, device.address), publish::readingPayload(r));
}

void MqttPublisher::send(const QString& topic, const QByteArray& payload) {
    if (!m_settings.Enabled || !m_refusedSetting.isEmpty())
        return;
    if (m_queue.isEmpty() && m_client.publish(topic, payload, 0, false))
        return;
    // Behind what already waits, so the order stays as taken.
    m_queue.push({topic, payload});
    drainQueue();
    announce(); // what waits and what was dropped
}

QString MqttPublisher::statusText() const {
    if (!m_settings.Enabled)
        return QStringLiteral("MQTT: off");
    if (!m_refusedSetting.isEmpty())
        return QStringLiteral("MQTT: not started: ") + m_refusedSetting;
    QString text;
    switch (m_client.state()) {
    case MqttClient::State::Connected:
        text = QStringLiteral("MQTT: connected");
        break;
    case MqttClient::State::Refused:
        text = QStringLiteral("MQTT: refused: ") + m_client.reason();
        break;
    case MqttClient::State::Idle:
    case MqttClient::State::Connecting:
        text = QStringLiteral("MQTT: connecting");
        break;
    }
    QStringList notes;
    if (!m_queue.isEmpty())
        notes << QStringLiteral("%1 queued").arg(m_queue.size());
    if (m_queue.dropped() > 0)
        notes << QStringLiteral("%1 dropped").arg(m_queue.dropped());
    if (m_readingPassword)
        notes << QStringLiteral("reading the password");
    else if (!m_passwordNote.isEmpty())
        notes << QStringLiteral("no password");
    return notes.isEmpty() ? text : text + QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + u')';
}

QString MqttPublisher::statusDetail() const {
    if (!m_settings.Enabled)
        return QStringLiteral("Publishing to MQTT is off (port dialog, Publish tab)");
    QStringList lines{m_settings.brokerText() + QStringLiteral(" as ") + m_settings.ClientId,
                      QStringLiteral("topics: ") + m_settings.TopicPrefix + QStringLiteral("/...")};
    if (m_client.state() != MqttClient::State::Connected && !m_client.reason().isEmpty())
        lines << m_client.reason() + QStringLiteral("; next attempt in %1 s").arg(m_client.retrySeconds());
    if (!m_passwordNote.isEmpty())
        lines << m_passwordNote;
    return lines.join(u'\n');
}

void MqttPublisher::announce() {
    emit statusChanged(statusText(), statusDetail());
}
