// What a bus scan probes and what it counts as a device: the addresses in order, the read request sent to
// each, and the outcome that means a device is there. Shared by the window's scan and the command line.
#pragma once

#include "LineConversation.h"

#include <QChar>
#include <QString>
#include <optional>

namespace busscan {

constexpr int kDefaultTimeoutMs = 100;

// Every printable character but the double quote, in order.
[[nodiscard]] QString addresses();

// The read frame to `address`, answered within `timeoutMs` (at least 1) after the line time.
[[nodiscard]] LineRequest probeRequest(QChar address, int timeoutMs);

struct Responder {
    QChar address;
    QString reply; // as received, without its line end
};

// A device answered the probe: any reply, a bad one included (something is there at that address).
[[nodiscard]] std::optional<Responder> responder(const LineOutcome& outcome);

} // namespace busscan
