// The "Publish" group of the settings store.
#include "PublishSettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

namespace {
const QString kGroup = QStringLiteral("Publish");

// Only the exact texts "True" and "False" count, with no trimming and no case folding, matching
// what save() writes; "true", "1" or a missing key give the fallback.
bool readBool(const QSettings& store, const QString& key, bool fallback) {
    const QString text = store.value(key).toString();
    if (text == QStringLiteral("True"))
        return true;
    if (text == QStringLiteral("False"))
        return false;
    return fallback;
}

// Surrounding blanks are trimmed, so a value of only blanks also takes the fallback.
QString readText(const QSettings& store, const QString& key, const QString& fallback) {
    const QString text = store.value(key).toString().trimmed();
    return text.isEmpty() ? fallback : text;
}
} // namespace

QString PublishSettings::hostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

PublishSettings PublishSettings::load(QSettings& store) {
    PublishSettings s;
    store.beginGroup(kGroup);
    s.Enabled = readBool(store, QStringLiteral("Enabled"), false);
    s.Host = readText(store, QStringLiteral("Host"), QStringLiteral("localhost"));
    // Tls is read before Port because the fallback port depends on it: with Tls "True" and Port
    // "abc" or "0", the port becomes 8883.
    s.Tls = readBool(store, QStringLiteral("Tls"), false);
    bool ok = false;
    const int port = store.value(QStringLiteral("Port")).toString().trimmed().toInt(&ok);
    s.Port = ok && port >= 1 && port <= 65535 ? port : defaultPort(s.Tls);
    // CaFile, User, CertFile and KeyFile keep an empty value as it is, since empty has a meaning
    // of its own for each.
    s.CaFile = store.value(QStringLiteral("CaFile")).toString().trimmed();
    s.ClientId = readText(store, QStringLiteral("ClientId"), defaultClientId());
    s.TopicPrefix = readText(store, QStringLiteral("TopicPrefix"), defaultTopicPrefix());
    // A prefix ending in "/" would give empty topic levels.
    while (s.TopicPrefix.endsWith(u'/'))
        s.TopicPrefix.chop(1);
    // A prefix of nothing but slashes, such as "/", is chopped to empty and falls back to the
    // default; "a/b//" becomes "a/b".
    if (s.TopicPrefix.isEmpty())
        s.TopicPrefix = defaultTopicPrefix();
    s.User = store.value(QStringLiteral("User")).toString().trimmed();
    s.CertFile = store.value(QStringLiteral("CertFile")).toString().trimmed();
    s.KeyFile = store.value(QStringLiteral("KeyFile")).toString().trimmed();
    // toInt() resets ok, so reusing the flag from the port is sound; anything outside 1 to
    // kMaxOutboxLimitMB, or not a number, gives the 200 MB default.
    const int limit = store.value(QStringLiteral("OutboxLimitMB")).toString().trimmed().toInt(&ok);
    s.OutboxLimitMB = ok && limit >= 1 && limit <= kMaxOutboxLimitMB ? limit : kDefaultOutboxLimitMB;
    store.endGroup();
    return s;
}

void PublishSettings::save(QSettings& store) const {
    // Booleans go out as "True"/"False", the only texts readBool() accepts, and numbers as text,
    // so load() reads back what this writes.
    const auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    store.beginGroup(kGroup);
    store.setValue(QStringLiteral("Enabled"), b(Enabled));
    store.setValue(QStringLiteral("Host"), Host);
    store.setValue(QStringLiteral("Port"), QString::number(Port));
    store.setValue(QStringLiteral("Tls"), b(Tls));
    store.setValue(QStringLiteral("CaFile"), CaFile);
    store.setValue(QStringLiteral("ClientId"), ClientId);
    store.setValue(QStringLiteral("TopicPrefix"), TopicPrefix);
    store.setValue(QStringLiteral("User"), User);
    store.setValue(QStringLiteral("CertFile"), CertFile);
    store.setValue(QStringLiteral("KeyFile"), KeyFile);
    store.setValue(QStringLiteral("OutboxLimitMB"), QString::number(OutboxLimitMB));
    store.endGroup();
    // Flushes to permanent storage at once rather than waiting for the QSettings object to do it
    // later.
    store.sync();
}

QString PublishSettings::brokerText() const {
    return (Tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + Host + u':' +
           QString::number(Port);
}

// Checks run in a fixed order and only the first failure is returned, so the operator fixes one
// problem at a time.
QString PublishSettings::problem() const {
    if (TopicPrefix.contains(u'+') || TopicPrefix.contains(u'#'))
        return QStringLiteral("The topic prefix \"%1\" holds '+' or '#', which MQTT keeps for subscriptions.")
            .arg(TopicPrefix);
    if (TopicPrefix.startsWith(u'$'))
        return QStringLiteral(
                   "The topic prefix \"%1\" begins with '$', which brokers keep for their own topics.")
            .arg(TopicPrefix);
    for (const QChar c : TopicPrefix)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The topic prefix holds a control character.");
    // A host that is all blanks gets this message; a host with a blank anywhere else, leading ones
    // included, fails the next check instead.
    if (Host.trimmed().isEmpty())
        return QStringLiteral("No broker host is given.");
    for (const QChar c : Host)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QStringLiteral("The broker host \"%1\" holds a blank or a control character.").arg(Host);
    if (Port < 1 || Port > 65535)
        return QStringLiteral("The broker port %1 is outside 1 to 65535.").arg(Port);
    // The certificate and key must be given together, and this is only checked with TLS on;
    // without TLS, mismatched files pass.
    if (Tls && CertFile.isEmpty() != KeyFile.isEmpty())
        return CertFile.isEmpty() ? QStringLiteral("A key file is given without its certificate file.")
                                  : QStringLiteral("A certificate file is given without its key file.");
    if (OutboxLimitMB < 1 || OutboxLimitMB > kMaxOutboxLimitMB)
        return QStringLiteral("The outbox size %1 MB is outside 1 to %2 MB.")
            .arg(OutboxLimitMB)
            .arg(kMaxOutboxLimitMB);
    return {};
}

QString PublishSettings::warning() const {
    // Only a non-empty user name without TLS warns; TLS on or no login gives nothing.
    if (!Tls && !User.isEmpty())
        return QStringLiteral("TLS is off: the user name and password cross the network in the clear.");
    return {};
}

QString PublishSettings::outboxFolder() {
    // The folder is appended to the application's writable data location.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/mqtt-outbox");
}
