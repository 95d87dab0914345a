#pragma once

#include "screens/main/MenuBook.h"

namespace morvaines {

class ZoveVize;

// The menu's store: a ZoveVize, the process's one unless told otherwise
// (loaded before the menu is made).
class ZoveVizeMenuBook : public MenuBook {
public:
    ZoveVizeMenuBook();
    explicit ZoveVizeMenuBook(std::shared_ptr<ZoveVize> book);

    // Counts on a private context of its own, on the calling thread.
    std::int64_t alertedEventsCount(int listFilter) override;
    // On a private context, inside a background task; its save reaches the
    // main context through the book's merge of other contexts' saves.
    void clearTransitioningStateForAllObjects() override;
    std::shared_ptr<data::ManagedObjectContext> mainThreadContext() override;

private:
    std::shared_ptr<ZoveVize> book_;
};

} // namespace morvaines
