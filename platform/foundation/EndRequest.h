#pragma once

#include <chrono>
#include <functional>

namespace fnd {

// The process's request to end, known at once on every thread: made where
// the request arrives (a signal's watcher thread, the window's close), not
// first carried to the main run loop, which may be busy for seconds (the
// start's update of a large list runs on it). The grace of the end's work is
// counted from the first request; a second request hurries the end (the
// grace is over at once). A request is never taken back.
class EndRequest {
public:
    // How long the end's work may take from the first request: the
    // background work waited for and the main thread's own work that yields
    // to the end (see workMustStop()).
    static constexpr double kGraceSeconds = 10.0;

    EndRequest() = delete;

    // Any thread. The first request starts the grace; later ones change
    // nothing. Whether this was the first.
    static bool request();
    // Any thread: the end hurries (requested too, when it was not yet).
    static void hurry();
    static bool isRequested();
    static bool isHurried();
    // When the grace is over (steady clock): kGraceSeconds after the first
    // request; the far future while none was made.
    static std::chrono::steady_clock::time_point deadline();
    // Whether the grace is over: hurried, or past the deadline.
    static bool graceIsOver();

    // For work that stops as soon as the end is asked for (a read of every
    // row for what the window will no longer show): whether it was. On the
    // main thread it first looks for requests that only the main thread can
    // see (see setMainThreadLook), at most every 50 ms.
    static bool lookForRequest();
    // For work on the main thread that yields to an end: true once the grace
    // is over. It looks for requests first, as lookForRequest() does.
    static bool workMustStop();
    // What looks for requests the main thread alone can see (a close waiting
    // among the window's events): it calls request() for each it finds,
    // leaving it for the main run loop to handle. Main thread; empty: none.
    static void setMainThreadLook(std::function<void()> look);

    // Tests: no request made, no look.
    static void resetForTesting();
};

} // namespace fnd
