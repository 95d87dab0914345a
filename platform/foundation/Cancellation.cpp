/*
 * cancel() and unlessCancelled() lock the same mutex, so a request to stop waits for a running
 * step to finish.
 */
#include "platform/foundation/Cancellation.h"

namespace fnd {

void Cancellation::cancel() {
    std::lock_guard lock(stepMutex_);
    cancelled_.store(true, std::memory_order_release);
}

bool Cancellation::unlessCancelled(const std::function<void()>& step) const {
    std::lock_guard lock(stepMutex_);
    if (isCancelled())
        return false;
    step();
    return true;
}

} // namespace fnd
