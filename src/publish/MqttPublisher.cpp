// The publisher: readings and descriptions as messages, the queue, the password and the status text.
#include "MqttPublisher.h"

#include "AppState.h"
#include "BrokerPassword.h"
#include "Clock.h"
#include "EngineeringUnits.h"

#include <QDebug>
#include <QFile>

namespace {
const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
// A PEM key file whose key is encrypted ("ENCRYPTED PRIVATE KEY", or the older "Proc-Type: 4,ENCRYPTED").
bool keyFileEncrypted(const QString& path) {
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false; // the connection attempt names the file that cannot be read
    return file.read(64 * 1024).contains("ENCRYPTED");
}

// QoS 1 messages sent and not yet acknowledged, at most.
constexpr int kMaxInflight = 64;
} // namespace

MqttPublisher::MqttPublisher(const AppState& state, const Clock& clock, QObject* parent)
    : QObject(parent), m_state(state), m_clock(clock), m_announceTimer(new QTimer(this)) {
    connect(&m_client, &MqttClient::connected, this, &MqttPublisher::onConnected);
    connect(&m_client, &MqttClient::stateChanged, this, &MqttPublisher::announce);
    connect(&m_client, &MqttClient::acknowledged, this, &MqttPublisher::onAcknowledged);
    // What was handed to a connection that died unacknowledged goes out again, in order, on the next.
    connect(&m_client, &MqttClient::disconnected, this, [this] {
        if (m_outbox)
            m_outbox->rewind();
    });
    // The panel follows the queue a few times a second, not at every acknowledgement.
    m_announceTimer->setSingleShot(true);
    m_announceTimer->setInterval(250);
    connect(m_announceTimer, &QTimer::timeout, this, [this] {
        announce();
        publishDropped();
    });
}

MqttPublisher::~MqttPublisher() {
    // A clean end says "offline" itself: the broker sends no last will after a goodbye.
    flushPendingSingle();
    if (m_client.state() == MqttClient::State::Connected)
        (void)m_client.publish(publish::statusTopic(m_settings.TopicPrefix), kOffline, 1, true);
    m_client.stop();
    if (m_outbox)
        m_outbox->sync();
}

void MqttPublisher::configure(const PublishSettings& settings) {
    if (m_client.state() == MqttClient::State::Connected)
        (void)m_client.publish(publish::statusTopic(m_settings.TopicPrefix), kOffline, 1, true);
    m_client.stop();
    if (m_outbox)
        m_outbox->rewind();
    ++m_restarts;
    m_settings = settings;
    m_passwordNote.clear();
    m_readingPassword = false;
    m_droppedPublished = ~quint64(0);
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
    openOutbox();
    MqttClient::Options o;
    o.host = settings.Host;
    o.port = settings.Port;
    o.tls = settings.Tls;
    o.caFile = settings.CaFile;
    o.certFile = settings.CertFile;
    o.keyFile = settings.KeyFile;
    o.clientId = settings.ClientId;
    o.user = settings.User;
    o.willTopic = publish::statusTopic(settings.TopicPrefix);
    o.willPayload = kOffline;
    // The broker keeps the station's session while it is away.
    o.cleanSession = false;
    o.maxInflight = kMaxInflight;
    const bool passwordKnown = settings.User.isEmpty() || broker_password::fromEnvironment(o.password);
    // A passphrase is looked for only when the key file is encrypted.
    const bool passphraseKnown = !settings.Tls || !keyFileEncrypted(settings.KeyFile) ||
                                 broker_password::passphraseFromEnvironment(o.keyPassphrase);
    if (passwordKnown && passphraseKnown) {
        startClient(o);
        return;
    }
    m_passwordNote = QStringLiteral("reading the keychain");
    m_readingPassword = true;
    announce();
    const quint64 generation = m_generation;
    // The password first, then the key's passphrase; each missing one is named and the connection tried
    // without it (the broker or the key then says what is wrong).
    auto afterPassword = [this, generation, passphraseKnown](MqttClient::Options options) {
        if (passphraseKnown) {
            m_readingPassword = false;
            startClient(options);
            return;
        }
        broker_password::read(
            broker_password::kPassphraseUser, options.keyFile, this,
            [this, options, generation](const QString& passphrase, const QString& error) mutable {
                if (generation != m_generation)
                    return;
                m_readingPassword = false;
                if (!error.isEmpty())
                    noteMissingSecret(QStringLiteral("no key passphrase"), error,
                                      broker_password::kPassphraseVariable);
                options.keyPassphrase = passphrase;
                startClient(options);
            });
    };
    if (passwordKnown) {
        afterPassword(o);
        return;
    }
    broker_password::read(
        settings.User, settings.Host, this,
        [this, o, generation, afterPassword](const QString& password, const QString& error) mutable {
            if (generation != m_generation)
                return;
            if (!error.isEmpty())
                noteMissingSecret(QStringLiteral("no password"), error,
                                  broker_password::kEnvironmentVariable);
            o.password = password;
            afterPassword(o);
        });
}

void MqttPublisher::noteMissingSecret(const QString& what, const QString& error, const char* variable) {
    const QString note = QStringLiteral("%1 (%2; set %3 instead)").arg(what, error, QLatin1String(variable));
    m_passwordNote = m_passwordNote == QStringLiteral("reading the keychain") || m_passwordNote.isEmpty()
                         ? note
                         : m_passwordNote + QStringLiteral("; ") + note;
    qWarning().noquote() << "MQTT:" << note;
}

void MqttPublisher::openOutbox() {
    const QString folder = PublishSettings::outboxFolder();
    const qint64 limit = qint64(m_settings.OutboxLimitMB) * 1024 * 1024;
    if (m_outbox && m_outbox->folder() == folder) {
        m_outbox->setLimit(limit);
        return;
    }
    m_outbox.reset();
    auto outbox = std::make_unique<Outbox>(folder, limit);
    QString error;
    if (!outbox->open(&error)) {
        // Readings then go straight to the broker while it can be reached, and are dropped while not.
        m_outboxProblem = QStringLiteral("outbox %1 cannot be used: %2").arg(folder, error);
        qWarning().noquote() << "MQTT:" << m_outboxProblem;
        return;
    }
    m_outboxProblem.clear();
    m_outbox = std::move(outbox);
}

void MqttPublisher::startClient(MqttClient::Options options) {
    if (m_passwordNote == QStringLiteral("reading the keychain"))
        m_passwordNote.clear();
    m_client.start(options);
    announce();
}

void MqttPublisher::onConnected() {
    const QString prefix = m_settings.TopicPrefix;
    (void)m_client.publish(publish::statusTopic(prefix), kOnline, 1, true);
    m_droppedPublished = ~quint64(0);
    publishDropped();
    publishMeta();
    pump();
    announce();
}

void MqttPublisher::pump() {
    // What waited goes out in the order it was taken, a window of messages at a time; each leaves the
    // outbox when the broker acknowledged it.
    if (!m_outbox || m_client.state() != MqttClient::State::Connected)
        return;
    while (m_outbox->inFlight() < kMaxInflight) {
        std::optional<OutboxRecord> r = m_outbox->next();
        if (!r)
            break;
        if (!m_client.publish(r->topic, r->payload, 1, false, r->token)) {
            m_outbox->rewind();
            break;
        }
    }
}

void MqttPublisher::onAcknowledged(quint64 token) {
    if (!m_outbox)
        return;
    m_outbox->acknowledge(token);
    pump();
    announceSoon();
}

void MqttPublisher::publishDropped() {
    const quint64 n = dropped();
    if (n == m_droppedPublished || m_client.state() != MqttClient::State::Connected)
        return;
    if (m_client.publish(publish::droppedTopic(m_settings.TopicPrefix), QByteArray::number(n), 1, true))
        m_droppedPublished = n;
}

qint64 MqttPublisher::queued() const {
    return m_outbox ? m_outbox->pending() : 0;
}

quint64 MqttPublisher::dropped() const {
    return (m_outbox ? m_outbox->dropped() : 0) + m_writeFailures;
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
    // Another device (or a new run): its alarms start from none.
    m_single = device;
    m_singleAlarmState = publish::Alarm::None;
}

void MqttPublisher::singleReading(double reading, double setPoint) {
    flushPendingSingle();
    if (!m_settings.Enabled)
        return;
    publish::Reading r{m_clock.now(),        reading,         m_single.unitLabel, setPoint,
                       publish::Alarm::None, m_single.number, m_single.name};
    r.total = singleTotal();
    m_pendingSingle = Pending{r, m_single.address};
    // The alarms of this poll are raised right after the reading is shown, in the same tick.
    QMetaObject::invokeMethod(this, &MqttPublisher::flushPendingSingle, Qt::QueuedConnection);
}

void MqttPublisher::singleAlarm(bool high, double) {
    if (m_pendingSingle)
        m_pendingSingle->reading.alarm = high ? publish::Alarm::High : publish::Alarm::Low;
}

void MqttPublisher::singleAlarmSettings(bool on, double highDeviation, double lowDeviation) {
    m_alarmOn = on;
    m_highDeviation = highDeviation;
    m_lowDeviation = lowDeviation;
}

void MqttPublisher::flushPendingSingle() {
    if (!m_pendingSingle)
        return;
    const Pending p = *m_pendingSingle;
    m_pendingSingle.reset();
    send(publish::readingTopic(m_settings.TopicPrefix, p.address), publish::readingPayload(p.reading));
    alarmEvents(p.reading, p.address);
}

void MqttPublisher::alarmEvents(const publish::Reading& r, const QString& address) {
    const publish::Alarm now = m_alarmOn ? r.alarm : publish::Alarm::None;
    if (now == m_singleAlarmState)
        return;
    const auto event = [&](bool raised, publish::Alarm which) {
        publish::AlarmEvent e;
        e.time = r.time;
        e.raised = raised;
        e.alarm = which;
        e.limit = which == publish::Alarm::Low ? r.setPoint - m_lowDeviation : r.setPoint + m_highDeviation;
        e.value = r.value;
        e.unit = r.unit;
        e.setPoint = r.setPoint;
        e.number = r.number;
        e.name = r.name;
        send(publish::alarmTopic(m_settings.TopicPrefix, address), publish::alarmPayload(e));
    };
    // The reading that ends one alarm and raises the other says both, the clearing first.
    if (m_singleAlarmState != publish::Alarm::None)
        event(false, m_singleAlarmState);
    if (now != publish::Alarm::None)
        event(true, now);
    m_singleAlarmState = now;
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
    reading(m_single, 0.0, 0.0, publish::Alarm::None, quality, singleTotal());
}

std::optional<double> MqttPublisher::singleTotal() const {
    // The totalizer runs on between polls; a reading carries the total as it stands.
    if (m_single.unit < 1 || m_single.unit > m_state.unitCount)
        return std::nullopt;
    const DeviceRecord& d = m_state.DeviceTable(m_single.unit);
    return d.TotalizerEnabled == 1 ? std::optional<double>(d.TotalizerReading) : std::nullopt;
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
                            const QString& quality, std::optional<double> total) {
    if (!m_settings.Enabled || device.address.isEmpty() || !m_refusedSetting.isEmpty())
        return;
    publish::Reading r{m_clock.now(), value, device.unitLabel, setPoint, alarm, device.number, device.name};
    r.quality = quality;
    r.total = total;
    send(publish::readingTopic(m_settings.TopicPrefix, device.address), publish::readingPayload(r));
}

void MqttPublisher::send(const QString& topic, const QByteArray& payload) {
    if (!m_settings.Enabled || !m_refusedSetting.isEmpty())
        return;
    if (!m_outbox) {
        // No outbox to keep it: straight out while connected, otherwise lost (and counted).
        if (!m_client.publish(topic, payload, 1, false))
            ++m_writeFailures;
        announceSoon();
        return;
    }
    QString error;
    if (!m_outbox->append(topic, payload, &error)) {
        ++m_writeFailures;
        if (m_outboxProblem != error) {
            m_outboxProblem = error;
            qWarning().noquote() << "MQTT: outbox:" << error;
        }
        announce();
        return;
    }
    if (!m_outboxProblem.isEmpty() && m_outbox) {
        m_outboxProblem.clear(); // written again
        announce();
    }
    pump();
    announceSoon();
}

void MqttPublisher::announceSoon() {
    if (!m_announceTimer->isActive())
        m_announceTimer->start();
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
    // In flight a moment while connected is not "queued": what waits for the broker is.
    const qint64 waiting = m_client.state() == MqttClient::State::Connected && m_outbox
                               ? m_outbox->pending() - m_outbox->inFlight()
                               : queued();
    if (waiting > 0)
        notes << QStringLiteral("%1 queued").arg(waiting);
    if (dropped() > 0)
        notes << QStringLiteral("%1 dropped").arg(dropped());
    if (!m_outboxProblem.isEmpty())
        notes << QStringLiteral("outbox failing");
    if (m_readingPassword)
        notes << QStringLiteral("reading the keychain");
    else if (!m_passwordNote.isEmpty())
        notes << m_passwordNote.section(QStringLiteral(" ("), 0, 0); // "no password", "no key passphrase"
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
    if (m_outbox)
        lines << QStringLiteral("outbox: %1 (%2 waiting, %3 MB of %4 MB)")
                     .arg(m_outbox->folder())
                     .arg(m_outbox->pending())
                     .arg(double(m_outbox->bytesOnDisk()) / (1024.0 * 1024.0), 0, 'f', 1)
                     .arg(m_settings.OutboxLimitMB);
    if (!m_outboxProblem.isEmpty())
        lines << m_outboxProblem;
    return lines.join(u'\n');
}

void MqttPublisher::announce() {
    emit statusChanged(statusText(), statusDetail());
}
