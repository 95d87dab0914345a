/*
 * Bumps the watcher's injected clock-set counters and wakes its loop so it reports them, and reads
 * the flag the watcher raises while reporting an injected set.
 */
#include "tests/support/foundation/SystemTimeWatcherTestApi.h"

namespace fnd {

void SystemTimeWatcherTestApi::injectClockSet(SystemTimeWatcher& watcher) {
    // The counter is atomic, so this can be called from a test thread while the watcher's thread
    // reads it; wake() makes the loop notice the new count without waiting for a real clock event.
    watcher.injectedClockSets_.fetch_add(1);
    watcher.wake();
}

void SystemTimeWatcherTestApi::injectMachineClockSet(SystemTimeWatcher& watcher) {
    watcher.injectedMachineClockSets_.fetch_add(1);
    watcher.wake();
}

// Only meaningful inside the watcher's own callback on its thread, since the flag is read without
// any synchronisation.
bool SystemTimeWatcherTestApi::reportsInjectedClockSet(const SystemTimeWatcher& watcher) {
    return watcher.reportingInjectedSet_;
}

} // namespace fnd
