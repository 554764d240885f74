// The time of day and the date, behind an interface so tests can stand anywhere on the clock.
#pragma once

#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Seconds since midnight with fractions (the time of day).
    [[nodiscard]] double secondsOfDay() const;
    // Milliseconds since midnight, local time.
    [[nodiscard]] virtual int msecsOfDay() const;
    // A monotonic count of milliseconds that keeps counting over midnight (for deadlines).
    [[nodiscard]] virtual qint64 elapsedMs() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
    [[nodiscard]] qint64 elapsedMs() const override;
    // Cheap enough for every piece a streaming line delivers: the local time's offset from UTC is looked up
    // once a minute (offsets change only on a minute boundary), not on every call.
    [[nodiscard]] int msecsOfDay() const override;

private:
    mutable qint64 m_offsetFrom = 0; // the minute (UTC milliseconds) the offset was looked up for
    mutable qint64 m_offsetMs = 0;
    mutable bool m_offsetKnown = false;
};
