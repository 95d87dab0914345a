#pragma once

#include "platform/foundation/SystemTimeWatcher.h"

namespace fnd {

// What tests do with a system-time watcher that the program never does.
// (Test support: the program never links it.)
class SystemTimeWatcherTestApi {
public:
    SystemTimeWatcherTestApi() = delete;

    // Makes the watcher report a clock set through the same loop as a real
    // one (the machine's clock is never touched).
    static void injectClockSet(SystemTimeWatcher& watcher);
    // The same, reported as a set of the machine's clock is: one the report
    // does not count as injected (below).
    static void injectMachineClockSet(SystemTimeWatcher& watcher);
    // In the watcher's callback, on its thread, for a clock-set report:
    // whether it takes in a set that injectClockSet made. The machine's
    // clock stepped while a test runs is reported too, alone or together
    // with the injected sets of the same settle time.
    static bool reportsInjectedClockSet(const SystemTimeWatcher& watcher);
};

} // namespace fnd
