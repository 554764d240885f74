// System clock.
#include "Clock.h"

#include <QElapsedTimer>

// Built on msecsOfDay, so an override of that method also changes this one.
double Clock::secondsOfDay() const {
    return msecsOfDay() / 1000.0;
}

int Clock::msecsOfDay() const {
    return now().time().msecsSinceStartOfDay();
}

namespace {
// The timer starts on first use and is shared by every SystemClock; the constructor calls it so
// elapsedMs counts from the first clock made.
QElapsedTimer& monotonic() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

SystemClock::SystemClock() {
    (void)monotonic();
}

qint64 SystemClock::elapsedMs() const {
    return monotonic().elapsed();
}

int SystemClock::msecsOfDay() const {
    constexpr qint64 minute = 60 * 1000;
    constexpr qint64 day = 24 * 60 * minute;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    // The floor to the minute stays right for negative times. For example, utc 125000 gives
    // 120000.
    const qint64 thisMinute = utc - (utc % minute + minute) % minute;
    if (!m_offsetKnown || thisMinute != m_offsetFrom) {
        m_offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
        m_offsetFrom = thisMinute;
        m_offsetKnown = true;
    }
    // The double modulo keeps the result in 0 to day minus 1 even when utc plus the offset is
    // negative.
    return int(((utc + m_offsetMs) % day + day) % day);
}
