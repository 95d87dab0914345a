#pragma once

// What the screens that open the event screen or the add-event screen hear
// back from them. The opener closes the screen when told.

#include <memory>

namespace ui {
class ViewController;
}

namespace morvaines {

class Event;

// The event screen in its info and edit modes: the user went back, the event
// was deleted, the store was reset, or (on a tablet) an edit was saved.
class EventViewControllerInfoDelegate {
public:
    virtual ~EventViewControllerInfoDelegate() = default;
    virtual void eventViewControllerDidFinish(ui::ViewController& controller) = 0;
};

// The add-event screen: finished with the new event (or none), or cancelled.
class AddEventViewControllerDelegate {
public:
    virtual ~AddEventViewControllerDelegate() = default;
    virtual void addEventViewControllerDidFinish(ui::ViewController& controller,
                                                 std::shared_ptr<Event> event) = 0;
    virtual void addEventViewControllerDidCancel(ui::ViewController& controller) = 0;
};

} // namespace morvaines
