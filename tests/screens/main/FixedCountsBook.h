#pragma once

// A menu store for pictures and timings: due counts that never change, and
// no store to watch.

#include "screens/main/MenuBook.h"

namespace mainscreentest {

class FixedCountsBook : public morvaines::MenuBook {
public:
    std::int64_t alertedEventsCount(int listFilter) override {
        static const std::int64_t counts[] = {7, 3, 1, 0, 2};
        return listFilter >= 0 && listFilter < 5 ? counts[listFilter] : 0;
    }
    void clearTransitioningStateForAllObjects() override {}
    std::shared_ptr<data::ManagedObjectContext> mainThreadContext() override { return nullptr; }
};

} // namespace mainscreentest
