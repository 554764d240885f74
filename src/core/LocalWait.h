// Waiting inside a handler without spinning: a local event loop woken by the awaited event, a re-check
// timer or a time-out. Closing the program cancels every wait so that no wait outlives the window.
#pragma once

#include <functional>

class LocalWait {
public:
    enum class Result { Done, TimedOut, Cancelled };

    // Runs a local event loop until `done()` holds, `timeoutMs` real milliseconds have passed (a negative
    // value waits without limit) or the waits are cancelled. `done` is re-checked whenever wake() is
    // called and every `recheckMs` milliseconds (0: only on wake()).
    static Result until(const std::function<bool()>& done, int timeoutMs = -1, int recheckMs = 20);

    // Lets events run for `ms` milliseconds. Returns TimedOut normally, Cancelled on shutdown.
    static Result sleepMs(int ms);

    // Re-checks every waiting condition now (called by the handlers of awaited events).
    static void wake();

    // Ends every wait with Cancelled, now and from now on (shutdown).
    static void cancelAll();
    [[nodiscard]] static bool isCancelled();
    // Clears the cancelled state (tests that build a new window).
    static void resetCancelled();
    // How many waits are running (nested waits count each).
    [[nodiscard]] static int activeCount();
};
