// What goes to the broker: topics and JSON payloads of readings, device descriptions and the station's
// status, built from values (Qt Core only).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

struct ShownDevice;

namespace publish {

// An alarm a reading raised, as the "alarm" member names it.
enum class Alarm { None, High, Low };

struct Reading {
    QDateTime time;
    double value = 0.0;
    QString unit;
    double setPoint = 0.0;
    Alarm alarm = Alarm::None;
    QString number;
    QString name;
    // "good" for a reading received; otherwise what the missed poll met ("no_reply", "bad_reply",
    // "line_lost"), and the value and set point are null.
    QString quality = QStringLiteral("good");
    // The running total of the single-unit monitor's totalizer, when it runs.
    std::optional<double> total = std::nullopt;
};

// An alarm raised by a reading, or cleared by the first reading back inside its limit.
struct AlarmEvent {
    QDateTime time;
    bool raised = true;
    Alarm alarm = Alarm::High; // which one
    double limit = 0.0;        // the reading it was measured against (set point + or - the deviation)
    double value = 0.0;        // the reading that raised or cleared it
    QString unit;
    double setPoint = 0.0;
    QString number;
    QString name;
};

// One topic level from a device address: characters MQTT reserves ('/', '+', '#'), blanks and control
// characters are written as '%' and two hex digits (and '%' itself as "%25"), so an odd address can never
// reach another station's topics, and two addresses never share one.
[[nodiscard]] QString topicLevel(const QString& address);
[[nodiscard]] QString readingTopic(const QString& prefix, const QString& address);
[[nodiscard]] QString metaTopic(const QString& prefix, const QString& address);
[[nodiscard]] QString alarmTopic(const QString& prefix, const QString& address);
[[nodiscard]] QString statusTopic(const QString& prefix);
[[nodiscard]] QString droppedTopic(const QString& prefix);

// {"time": ISO 8601 UTC with ms, "value", "unit", "set_point", "quality", "alarm": null|"high"|"low",
//  "number", "name"}, and "total" when the totalizer runs
[[nodiscard]] QByteArray readingPayload(const Reading& reading);
// {"time", "event": "raised"|"cleared", "alarm": "high"|"low", "limit", "value", "unit", "set_point",
//  "number", "name"}
[[nodiscard]] QByteArray alarmPayload(const AlarmEvent& event);
// {"number", "name", "address", "unit", "range", "interface": "0-5 V"|"4-20 mA"}
[[nodiscard]] QByteArray metaPayload(const ShownDevice& device, int analogInterface);

} // namespace publish
