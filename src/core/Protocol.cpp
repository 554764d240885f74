// Device command protocol.
#include "Protocol.h"

#include "NumberText.h"

#include <cmath>

namespace protocol {

QString readFrame(const QString& address) {
    return u'>' + address + u't';
}
QString checkLineFrame(const QString& address) {
    return u'>' + address + u's';
}
QString setPointFrame(const QString& address, const QString& value) {
    return u'>' + address + u'r' + value;
}
QString globalFrame(const QString& value) {
    return QStringLiteral(">0g") + value;
}
QString calibrateFrame(const QString& address) {
    return u'>' + address + u'c';
}

// Fraction 0.5 gives 2.50 on interface 0 and 12.00 mA otherwise; 0.25 gives 8.000 mA. For
// fractions from 0 to 1, both mA forms are five characters long.
QString setPointValue(double fraction, int analogInterface) {
    if (analogInterface == 0)
        return numtext::fixed(fraction * 5.0);
    const double mA = fraction * 16.0 + 4.0;
    // Decide the form on the rounded value, so 9.9996 is written 10.00 and not 10.000.
    if (std::round(mA * 1000.0) / 1000.0 >= 10.0)
        return numtext::fixed(mA);
    return numtext::fixed3(mA);
}

// Fraction 0.5 gives 12000, rounded to the nearest whole microampere.
QString setPointMicroamps(double fraction) {
    const double uA = std::round(fraction * 16000.0 + 4000.0);
    return QString::number(qint64(uA));
}

double replyNumber(const QString& reply) {
    if (reply.isEmpty())
        return 0.0;
    // The first character, the "#", is skipped, and only the number run after it is read, so a
    // trailing CR does no harm.
    return numtext::toNumber(QStringView(reply).mid(1));
}

// On interface 0 "#2500" gives 0.5; on any other interface "#12000" gives 0.5.
double readingFraction(const QString& reply, int analogInterface) {
    const double n = replyNumber(reply);
    if (analogInterface == 0)
        return n / 5000.0;
    return (n - 4000.0) / 16000.0;
}

bool isAcknowledgement(const QString& reply) {
    return reply.startsWith(QStringLiteral("#OK"));
}

} // namespace protocol

// The second character must be a digit, so "#OK" is never taken for a reading.
bool protocol::isReading(const QString& reply) {
    return reply.size() >= 2 && reply[0] == u'#' && reply[1] >= u'0' && reply[1] <= u'9';
}
