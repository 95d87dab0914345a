/*
 * Makes an unsaved calendar with a fresh identifier, bound to the given store's id and source; the
 * entity type is not used.
 */
#include "platform/calendarstore/Calendar.h"

#include "platform/calendarstore/EventStore.h"

namespace calstore {

std::shared_ptr<Calendar> Calendar::calendarForEntityType(EntityType, EventStore& store) {
    std::shared_ptr<Calendar> calendar(new Calendar());
    calendar->identifier_ = EventStore::makeIdentifier();
    calendar->storeId_ = store.storeId();
    calendar->source_ = store.source();
    return calendar;
}

} // namespace calstore
