// The program's timers: each is named as the window's timers are known ("Timer4"), so that tests and readers
// find it, and each is precise, as every timer of the window has been.
#pragma once

#include <QTimer>

[[nodiscard]] inline QTimer* namedTimer(QObject* owner, const char* name, int intervalMs) {
    auto* t = new QTimer(owner);
    t->setObjectName(QLatin1String(name));
    t->setInterval(intervalMs);
    t->setTimerType(Qt::PreciseTimer);
    return t;
}
