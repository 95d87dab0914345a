#pragma once

#include "platform/calendarstore/Calendar.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace calstore {

namespace ics {
struct Component;
}

enum class Availability { NotSupported = -1, Busy = 0, Free = 1, Tentative = 2, Unavailable = 3 };
enum class Span { ThisEvent = 0, FutureEvents = 1 };

// An event of the device's calendar: a copy of what the store held when it
// was read, changed freely and written back with EventStore::saveEvent.
//
// All-day events name days, not instants: their start date reads as the
// start of the first day and their end date as the last second of the last
// day, both in the current time zone; on saving, the days that contain the
// start and end dates are what is kept (an end before the start day is an
// error).
class Event {
public:
    static std::shared_ptr<Event> eventWithEventStore(EventStore& store);
    ~Event();

    // Stable for the life of the event (its iCalendar UID); empty until the
    // event is first saved.
    const std::string& eventIdentifier() const { return identifier_; }

    const std::shared_ptr<Calendar>& calendar() const { return calendar_; }
    void setCalendar(std::shared_ptr<Calendar> calendar);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // The notes ("" when none).
    const std::string& notes() const { return notes_; }
    void setNotes(std::string notes);
    // The event's non-standard properties (iCalendar's "X-" names), where an
    // application keeps what is its own and other programs leave it: the
    // value as text; none when the file has no such property.
    std::optional<std::string> extendedProperty(std::string_view name) const;
    // Sets one, or removes it with none. A name that does not begin with
    // "X-" is not taken (the standard properties have their own setters).
    void setExtendedProperty(const std::string& name, std::optional<std::string> value);
    bool isAllDay() const { return allDay_; }
    void setAllDay(bool allDay);
    const std::optional<fnd::Date>& startDate() const { return startDate_; }
    void setStartDate(fnd::Date date);
    const std::optional<fnd::Date>& endDate() const { return endDate_; }
    void setEndDate(fnd::Date date);
    // Free or busy (the file's TRANSP); tentative and unavailable are kept as busy.
    Availability availability() const { return availability_; }
    void setAvailability(Availability availability);
    // Recurring events written by other applications are listed at their
    // occurrences but can't be changed or removed through this store.
    bool hasRecurrenceRules() const { return recurring_; }
    bool isNew() const { return originCalendar_.empty(); }

private:
    friend class EventStore;
    Event();

    std::uint64_t storeId_ = 0;
    std::string identifier_;
    std::string uid_;
    int uidOrdinal_ = 0; // n-th event with this UID in its file
    std::shared_ptr<Calendar> calendar_;
    std::string originCalendar_; // identifier of the calendar that holds it on disk
    std::string originFile_;     // and its file
    bool readOnly_ = false;      // its file or its calendar's folder is only read
    std::string title_;
    std::string notes_;
    std::map<std::string, std::string, std::less<>> extended_; // by upper-case name
    bool allDay_ = false;
    std::optional<fnd::Date> startDate_;
    std::optional<fnd::Date> endDate_;
    Availability availability_ = Availability::Busy;
    bool recurring_ = false;
    // Changed since read: only these are written, so what other applications
    // wrote (a time zone, a duration) stays as it was.
    bool titleChanged_ = false, notesChanged_ = false, datesChanged_ = false, availabilityChanged_ = false;
    std::set<std::string> extendedChanged_; // names set or removed since read
    // The component as read, so a moved event keeps what this store does not know.
    std::shared_ptr<const ics::Component> original_;
};

} // namespace calstore
