#pragma once

// What the left menu asks of the store: the due counts of its rows, the
// clearing of the list rows' transitions when another screen opens, and
// the context whose changes it watches. ZoveVizeMenuBook answers for the
// process's book; tests wrap it or give their own.

#include <cstdint>
#include <memory>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class MenuBook {
public:
    virtual ~MenuBook() = default;
    // The number of shown rows whose alert is due under a list filter (0 to
    // 4). Called on a global queue, never on the main thread.
    virtual std::int64_t alertedEventsCount(int listFilter) = 0;
    // Ends every list row's alert-button transition, in the background.
    virtual void clearTransitioningStateForAllObjects() = 0;
    // The main-queue context the screens share: its changes and saves make
    // the menu count again.
    virtual std::shared_ptr<data::ManagedObjectContext> mainThreadContext() = 0;
};

} // namespace morvaines
