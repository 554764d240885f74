// Device command frames, set point encodings and reply reading. Pure functions.
#pragma once

#include <QString>

namespace protocol {

// ">" + address + "t"
[[nodiscard]] QString readFrame(const QString& address);
// ">" + address + "s"
[[nodiscard]] QString checkLineFrame(const QString& address);
// ">" + address + "r" + value
[[nodiscard]] QString setPointFrame(const QString& address, const QString& value);
// ">0g" + value
[[nodiscard]] QString globalFrame(const QString& value);
// ">" + address + "c"
[[nodiscard]] QString calibrateFrame(const QString& address);

// The set point value text of a fraction of full scale: volts with two decimals on 0 to 5 V devices
// (interface 0); milliamperes on 4 to 20 mA devices, two decimals from 10 up and three below.
[[nodiscard]] QString setPointValue(double setPointFraction, int analogInterface);
// The program runner's microampere form for a step of duration 0: whole number.
[[nodiscard]] QString setPointMicroamps(double setPointFraction);

// The number after the first character of a reply ("#2500\r" -> 2500); 0 when there is none.
[[nodiscard]] double replyNumber(const QString& reply);
// ReadingFraction of a reply: mV / 5000 on 0 to 5 V devices, (µA - 4000) / 16000 on 4 to 20 mA devices.
[[nodiscard]] double readingFraction(const QString& reply, int analogInterface);
// A set point counts as accepted when the reply begins with "#OK".
[[nodiscard]] bool isAcknowledgement(const QString& reply);
// A reading as devices send it: "#" followed by a digit ("#2500\r"). Anything else in answer to a read
// frame is a bad reply.
[[nodiscard]] bool isReading(const QString& reply);

} // namespace protocol
