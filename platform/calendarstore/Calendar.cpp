#include "platform/calendarstore/Calendar.h"

#include "platform/calendarstore/EventStore.h"

namespace calstore {

std::shared_ptr<Calendar> Calendar::calendarForEntityType(EntityType, EventStore& store) {
    std::shared_ptr<Calendar> calendar(new Calendar());
    calendar->identifier_ = EventStore::makeIdentifier();
    calendar->storeId_ = store.storeId();
    calendar->source_ = defaultSource(CalendarType::Local);
    return calendar;
}

bool Calendar::allowsContentModifications() const {
    return !readOnly_ && type_ != CalendarType::Subscription && type_ != CalendarType::Birthday;
}

Source Calendar::defaultSource(CalendarType type) {
    switch (type) {
    case CalendarType::Local:
        return {"local", "On My Device", SourceType::Local};
    case CalendarType::CalDAV:
        return {"caldav", "CalDAV", SourceType::CalDAV};
    case CalendarType::Exchange:
        return {"exchange", "Exchange", SourceType::Exchange};
    case CalendarType::Subscription:
        return {"subscribed", "Subscribed Calendars", SourceType::Subscribed};
    case CalendarType::Birthday:
        return {"birthdays", "Other", SourceType::Birthdays};
    }
    return {"local", "On My Device", SourceType::Local};
}

} // namespace calstore
