#include "tests/support/foundation/SystemTimeWatcherTestApi.h"

namespace fnd {

void SystemTimeWatcherTestApi::injectClockSet(SystemTimeWatcher& watcher) {
    watcher.injectedClockSets_.fetch_add(1);
    watcher.wake();
}

} // namespace fnd
