// Bus scan rules: the address range, the probe and what counts as a device.
#include "BusScanRules.h"

#include "Protocol.h"

#include <algorithm>

namespace busscan {

QString addresses() {
    QString out;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        if (c != u'"')
            out += QChar(c);
    return out;
}

LineRequest probeRequest(QChar address, int timeoutMs) {
    // A request whose reply belongs to this address only: a device that answers after the probe's time
    // is late, and its reply is never taken for the next address's.
    LineRequest request;
    request.frame = protocol::readFrame(QString(address));
    request.address = address;
    request.answerMs = std::max(1, timeoutMs);
    return request;
}

std::optional<Responder> responder(const LineOutcome& outcome) {
    if (outcome.kind != LineOutcomeKind::Reply && outcome.kind != LineOutcomeKind::BadReply)
        return std::nullopt;
    return Responder{outcome.address, outcome.text.section(u'\r', 0, 0).trimmed()};
}

} // namespace busscan
