// Local event-loop waits.
#include "LocalWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
// Each running until() registers its own loop here, innermost last, so wake() and cancelAll()
// reach nested waits too.
std::vector<QEventLoop*>& loops() {
    static std::vector<QEventLoop*> v;
    return v;
}
bool g_cancelled = false;
} // namespace

LocalWait::Result LocalWait::until(const std::function<bool()>& done, int timeoutMs, int recheckMs) {
    // The cheap checks come first: a cancelled, already satisfied or zero-time wait returns
    // without running any events.
    if (g_cancelled)
        return Result::Cancelled;
    if (done && done())
        return Result::Done;
    if (timeoutMs == 0)
        return Result::TimedOut;

    QEventLoop loop;
    loops().push_back(&loop);
    QElapsedTimer elapsed;
    elapsed.start();

    bool timedOut = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (timeoutMs > 0)
        timeout.start(timeoutMs);

    QTimer recheck;
    QObject::connect(&recheck, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (recheckMs > 0)
        recheck.start(recheckMs);

    Result result = Result::TimedOut;
    while (true) {
        // exec() returns on wake(), on the re-check timer or on the time-out. Each return then
        // tests cancellation, the condition and the clock, in that order.
        loop.exec();
        if (g_cancelled) {
            result = Result::Cancelled;
            break;
        }
        if (done && done()) {
            result = Result::Done;
            break;
        }
        // The clock is checked as well as the flag, so a re-check return that comes after the
        // limit, but before the timer fires, still ends the wait.
        if (timeoutMs > 0 && (timedOut || elapsed.elapsed() >= timeoutMs)) {
            result = Result::TimedOut;
            break;
        }
    }
    auto& v = loops();
    // Removes this wait's own entry, wherever nested waits have left it in the list.
    v.erase(std::remove(v.begin(), v.end(), &loop), v.end());
    return result;
}

LocalWait::Result LocalWait::sleepMs(int ms) {
    // With no condition the wait ends only by time-out or cancellation. A value of 0 becomes 1, so
    // sleepMs(0) still lets pending events run.
    return until({}, ms < 1 ? 1 : ms, 0);
}

void LocalWait::wake() {
    for (QEventLoop* l : loops())
        l->quit();
}

void LocalWait::cancelAll() {
    g_cancelled = true;
    wake();
}

bool LocalWait::isCancelled() {
    return g_cancelled;
}
void LocalWait::resetCancelled() {
    g_cancelled = false;
}
int LocalWait::activeCount() {
    return int(loops().size());
}
