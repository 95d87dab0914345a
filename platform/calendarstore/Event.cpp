/*
 * Setters of Event: each one stores its value and flags its group (title, notes, dates,
 * availability, or the single extended name) as changed, and EventStore writes only the flagged
 * groups into the event's file. setCalendar sets no flag, because the target calendar is read from
 * the event itself when a save is staged.
 */
#include "platform/calendarstore/Event.h"

#include "platform/calendarstore/EventStore.h"
#include "platform/calendarstore/ICalendar.h"
#include "platform/foundation/AsciiText.h"

namespace calstore {

Event::Event() = default;
Event::~Event() = default;

// Every group starts flagged, so the first save of a new event writes all of them.
std::shared_ptr<Event> Event::eventWithEventStore(EventStore& store) {
    std::shared_ptr<Event> event(new Event());
    event->storeId_ = store.storeId();
    event->titleChanged_ = event->notesChanged_ = event->datesChanged_ = event->availabilityChanged_ = true;
    return event;
}

void Event::setCalendar(std::shared_ptr<Calendar> calendar) {
    calendar_ = std::move(calendar);
}

void Event::setTitle(std::string title) {
    title_ = std::move(title);
    titleChanged_ = true;
}

void Event::setNotes(std::string notes) {
    notes_ = std::move(notes);
    notesChanged_ = true;
}

// The name is upper-cased before the lookup, so "x-foo" finds a property that was set or read as
// "X-FOO".
std::optional<std::string> Event::extendedProperty(std::string_view name) const {
    auto it = extended_.find(fnd::asciiUppercase(name));
    return it == extended_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// A bare "X-" or a name without that prefix is ignored. A removal is recorded as a change too, so
// the commit deletes the property from the file.
void Event::setExtendedProperty(const std::string& name, std::optional<std::string> value) {
    std::string key = fnd::asciiUppercase(name);
    if (key.size() <= 2 || key.compare(0, 2, "X-") != 0)
        return;
    if (value)
        extended_[key] = std::move(*value);
    else
        extended_.erase(key);
    extendedChanged_.insert(std::move(key));
}

void Event::setAllDay(bool allDay) {
    allDay_ = allDay;
    datesChanged_ = true;
}

void Event::setStartDate(fnd::Date date) {
    startDate_ = date;
    datesChanged_ = true;
}

void Event::setEndDate(fnd::Date date) {
    endDate_ = date;
    datesChanged_ = true;
}

void Event::setAvailability(Availability availability) {
    availability_ = availability;
    availabilityChanged_ = true;
}

} // namespace calstore
