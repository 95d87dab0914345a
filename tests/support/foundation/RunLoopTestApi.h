#pragma once

#include "platform/foundation/RunLoop.h"

#include <cstddef>

namespace fnd {

// What tests do with the main run loop that the program never does.
// (Test support: the program never links it.)
class RunLoopTestApi {
public:
    RunLoopTestApi() = delete;

    // Pending work: tasks queued and timers scheduled.
    static std::size_t pendingTaskCount(const RunLoop& loop);
    static std::size_t timerCount(const RunLoop& loop);
    // Drops all queued tasks and timers and returns to the real clock, so
    // that each case starts afresh; tasks that other threads wait for stay
    // queued (dropping them would leave those threads waiting for good).
    static void reset(RunLoop& loop);

    // The virtual clock (the main loop unless given another): see
    // RunLoop::useVirtualClock, useRealClock and advance.
    static void useVirtualClock(Date start, RunLoop& loop = RunLoop::main()) { loop.useVirtualClock(start); }
    static void useRealClock(RunLoop& loop = RunLoop::main()) { loop.useRealClock(); }
    static void advance(double seconds, RunLoop& loop = RunLoop::main()) { loop.advance(seconds); }
};

} // namespace fnd
