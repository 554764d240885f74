// The time of day and the date, behind an interface so tests can stand anywhere on the clock.
#pragma once

#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Seconds since midnight with fractions (the time of day).
    [[nodiscard]] double secondsOfDay() const;
    // A monotonic count of milliseconds that keeps counting over midnight (for deadlines).
    [[nodiscard]] virtual qint64 elapsedMs() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
    [[nodiscard]] qint64 elapsedMs() const override;
};
