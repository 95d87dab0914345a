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
};

} // namespace fnd
