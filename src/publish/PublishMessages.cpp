// Topics and JSON payloads of the publisher.
#include "PublishMessages.h"

#include "ShownDevice.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace publish {

// Each UTF-16 code unit is judged alone: '/', '+', '#', '%', DEL and every unit up to 0x20 (blank
// included) become '%' and two upper-case hex digits, and everything else, non-ASCII included,
// passes through unchanged. For example "a/b c" becomes "a%2Fb%20c". Because '%' itself is
// escaped, a literal "%2F" in an address becomes "%252F" and cannot meet the escaped form of "/".
QString topicLevel(const QString& address) {
    QString level;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'+' || u == u'#' || u == u'%' || u <= 0x20 || u == 0x7f)
            level += u'%' + QStringLiteral("%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            level += c;
    }
    return level;
}

// The prefix is joined unescaped, so it must already be a valid topic; for example "dravelo/host"
// and address "12" give "dravelo/host/12/reading".
QString readingTopic(const QString& prefix, const QString& address) {
    return prefix + u'/' + topicLevel(address) + QStringLiteral("/reading");
}

QString metaTopic(const QString& prefix, const QString& address) {
    return prefix + u'/' + topicLevel(address) + QStringLiteral("/meta");
}

QString alarmTopic(const QString& prefix, const QString& address) {
    return prefix + u'/' + topicLevel(address) + QStringLiteral("/alarm");
}

QString statusTopic(const QString& prefix) {
    return prefix + QStringLiteral("/status");
}

// One level below the status topic, e.g. "dravelo/host/status/dropped".
QString droppedTopic(const QString& prefix) {
    return prefix + QStringLiteral("/status/dropped");
}

QByteArray readingPayload(const Reading& r) {
    QJsonObject o;
    o.insert(QStringLiteral("time"), r.time.toUTC().toString(Qt::ISODateWithMs));
    // An exact, case-sensitive match: any other text, "Good" included, nulls both value and set
    // point.
    const bool good = r.quality == QStringLiteral("good");
    o.insert(QStringLiteral("value"), good ? QJsonValue(r.value) : QJsonValue());
    o.insert(QStringLiteral("unit"), r.unit);
    o.insert(QStringLiteral("set_point"), good ? QJsonValue(r.setPoint) : QJsonValue());
    o.insert(QStringLiteral("quality"), r.quality);
    // The "alarm" member is always present for the three named alarms, as JSON null when there is
    // none.
    switch (r.alarm) {
    case Alarm::None:
        o.insert(QStringLiteral("alarm"), QJsonValue::Null);
        break;
    case Alarm::High:
        o.insert(QStringLiteral("alarm"), QStringLiteral("high"));
        break;
    case Alarm::Low:
        o.insert(QStringLiteral("alarm"), QStringLiteral("low"));
        break;
    }
    o.insert(QStringLiteral("number"), r.number);
    o.insert(QStringLiteral("name"), r.name);
    // Without a total the member is left out entirely rather than written as null.
    if (r.total)
        o.insert(QStringLiteral("total"), *r.total);
    // Compact output has no whitespace, which keeps each outbox record small.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray alarmPayload(const AlarmEvent& e) {
    QJsonObject o;
    o.insert(QStringLiteral("time"), e.time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("event"), e.raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    // Every alarm but Low is written as "high", so an event built with Alarm::None reads "high".
    o.insert(QStringLiteral("alarm"), e.alarm == Alarm::Low ? QStringLiteral("low") : QStringLiteral("high"));
    o.insert(QStringLiteral("limit"), e.limit);
    o.insert(QStringLiteral("value"), e.value);
    o.insert(QStringLiteral("unit"), e.unit);
    o.insert(QStringLiteral("set_point"), e.setPoint);
    o.insert(QStringLiteral("number"), e.number);
    o.insert(QStringLiteral("name"), e.name);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray metaPayload(const ShownDevice& d, int analogInterface) {
    QJsonObject o;
    o.insert(QStringLiteral("number"), d.number);
    o.insert(QStringLiteral("name"), d.name);
    o.insert(QStringLiteral("address"), d.address);
    o.insert(QStringLiteral("unit"), d.unitLabel);
    o.insert(QStringLiteral("range"), d.fullScale);
    // Any nonzero interface value counts as 4-20 mA; only 0 gives 0-5 V.
    o.insert(QStringLiteral("interface"),
             analogInterface != 0 ? QStringLiteral("4-20 mA") : QStringLiteral("0-5 V"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace publish
