#pragma once

#include "model/MorvainesDate.h"

#include <memory>

namespace morvaines {

class Event;

// One occurrence the calendar shows: a stored event on one date (year included).
class CalendarEvent {
public:
    CalendarEvent(std::shared_ptr<Event> event, MorvainesDate date) : event_(std::move(event)), date_(date) {}

    const std::shared_ptr<Event>& event() const { return event_; }
    const MorvainesDate& date() const { return date_; }

private:
    std::shared_ptr<Event> event_;
    MorvainesDate date_;
};

} // namespace morvaines
