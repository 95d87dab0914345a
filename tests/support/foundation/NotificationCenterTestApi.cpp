#include "tests/support/foundation/NotificationCenterTestApi.h"

namespace fnd {

std::size_t NotificationCenterTestApi::observerCount(const NotificationCenter& center) {
    std::lock_guard lock(center.mutex_);
    return center.entries_.size();
}

} // namespace fnd
