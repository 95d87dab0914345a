#pragma once

// The event screens the lists and the calendar open: the event screen for
// one event (info mode) and the add-event screen. The issue that builds one
// of them replaces its line of EventScreens::standard(); until then the
// standard set makes a placeholder that keeps the delegate and answers as
// the real screen will.

#include "screens/event/EventScreenDelegates.h"

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

namespace morvaines {

class Event;

struct EventScreens {
    // The event screen showing `event`; it tells `delegate` when it is done.
    std::function<std::shared_ptr<ui::ViewController>(
        std::shared_ptr<Event> event, std::weak_ptr<EventViewControllerInfoDelegate> delegate)>
        makeEventScreen;
    // The add-event screen for a list filter (0 for none); it tells
    // `delegate` how it ended.
    std::function<std::shared_ptr<ui::ViewController>(int filter,
                                                      std::weak_ptr<AddEventViewControllerDelegate> delegate)>
        makeAddEventScreen;

    // The application's own set.
    static EventScreens standard();
};

} // namespace morvaines
