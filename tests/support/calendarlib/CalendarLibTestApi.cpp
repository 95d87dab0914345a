#include "tests/support/calendarlib/CalendarLibTestApi.h"

#include <mutex>

namespace cw {

std::size_t CalendarLibTestApi::memoryCount(const CWImageCache& cache) {
    std::lock_guard lock(cache.memory_.mutex);
    return cache.memory_.entries.size();
}

std::size_t CalendarLibTestApi::pendingCount(const CWAlertCenter& center) {
    return center.alerts_.size();
}

std::size_t CalendarLibTestApi::reuseYardCount(const CWCoverflowView& view) {
    return view.yard_.size();
}

} // namespace cw
