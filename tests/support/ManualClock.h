// A clock that stands where the test puts it and moves only when told.
#pragma once

#include "Clock.h"

class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)))
        : m_now(start) {}
    [[nodiscard]] QDateTime now() const override { return m_now; }
    [[nodiscard]] qint64 elapsedMs() const override { return m_elapsed; }
    void set(const QDateTime& t) { m_now = t; }
    void advanceMs(qint64 ms) {
        m_now = m_now.addMSecs(ms);
        m_elapsed += ms;
    }

private:
    QDateTime m_now;
    qint64 m_elapsed = 0;
};
