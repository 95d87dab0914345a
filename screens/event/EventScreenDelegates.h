#pragma once

// What the screens that open the event screen or the add-event screen hear
// back from them. The opener closes the screen when told.

#include <memory>

namespace ui {
class ViewController;
}

namespace morvaines {

class Contact;
class Event;

// The event screen in its info and edit modes: the user went back, the event
// was deleted, the store was reset, or (on a tablet) an edit was saved.
class EventViewControllerInfoDelegate {
public:
    virtual ~EventViewControllerInfoDelegate() = default;
    virtual void eventViewControllerDidFinish(ui::ViewController& controller) = 0;
};

// The event screen in add mode (opened by the add-event screen): finished
// with the new event (an object of the screen's own context, already
// saved), or cancelled (also when the store was reset under it).
class EventViewControllerAddDelegate {
public:
    virtual ~EventViewControllerAddDelegate() = default;
    virtual void eventViewControllerDidFinishWithEvent(ui::ViewController& controller,
                                                       std::shared_ptr<Event> event) = 0;
    virtual void eventViewControllerDidCancel(ui::ViewController& controller) = 0;
    // Sent instead of the first when the screen holds no event, by a
    // delegate that answers true to respondsToDidFinishWithContact().
    virtual bool respondsToDidFinishWithContact() const { return false; }
    virtual void eventViewControllerDidFinishWithContact(ui::ViewController&, std::shared_ptr<Contact>) {}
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
