#pragma once

#include "calendarlib/CWAlertCenter.h"
#include "calendarlib/CWCoverflowView.h"
#include "calendarlib/CWImageCache.h"

#include <cstddef>

namespace cw {

// What tests read of the calendar library's inner state.
// (Test support: the program never links it.)
class CalendarLibTestApi {
public:
    CalendarLibTestApi() = delete;

    // Images the cache's memory level holds.
    static std::size_t memoryCount(const CWImageCache& cache);
    // Alerts queued and not yet shown.
    static std::size_t pendingCount(const CWAlertCenter& center);
    // Covers kept for reuse.
    static std::size_t reuseYardCount(const CWCoverflowView& view);
};

} // namespace cw
