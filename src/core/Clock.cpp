// System clock.
#include "Clock.h"

#include <QElapsedTimer>

double Clock::secondsOfDay() const {
    const QTime t = now().time();
    return t.msecsSinceStartOfDay() / 1000.0;
}

namespace {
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
