// Fuzz target: reading device replies (the number after the first character, the reading fraction of both
// analog interfaces, the set point acknowledgement) on any bytes the line may deliver.
#include "FuzzCheck.h"
#include "NumberText.h"
#include "Protocol.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The receive path turns line bytes into text one byte to one character.
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));

    const double n = protocol::replyNumber(reply);
    FUZZ_CHECK(std::isfinite(n), reply);
    // The first character is the reply's marker, never part of the number.
    if (!reply.isEmpty()) {
        const QString other = (reply[0] == u'9' ? u'#' : u'9') + reply.mid(1);
        FUZZ_CHECK(protocol::replyNumber(other) == n, reply);
    } else {
        FUZZ_CHECK(n == 0.0, reply);
    }
    // A reply whose rest is a whole number reads as that number.
    if (reply.size() > 1 && numtext::isWholeNumberText(QStringView(reply).mid(1)))
        FUZZ_CHECK(n == numtext::toNumber(QStringView(reply).mid(1)), reply);

    const double volts = protocol::readingFraction(reply, 0);
    const double amps = protocol::readingFraction(reply, 1);
    FUZZ_CHECK(std::isfinite(volts) && std::isfinite(amps), reply);
    FUZZ_CHECK(volts == n / 5000.0, reply);
    FUZZ_CHECK(amps == (n - 4000.0) / 16000.0, reply);
    // 0 mV is 0 % and 4 mA is 0 %: readings of the two interfaces differ by a fixed scale.
    if (n == 0.0)
        FUZZ_CHECK(volts == 0.0 && amps == -0.25, reply);

    const bool ack = protocol::isAcknowledgement(reply);
    FUZZ_CHECK(ack == (size >= 3 && data[0] == '#' && data[1] == 'O' && data[2] == 'K'), reply);
    return 0;
}
