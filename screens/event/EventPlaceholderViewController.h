#pragma once

// Stands for the event screen or the add-event screen until they are built.
// It takes the delegate its real screen takes and answers as that screen
// will: the event screen tells its info delegate that it is done (its Done
// button, or finish()); the add-event screen tells its delegate that it was
// cancelled (its Cancel button, or cancel()). The event screen shows the
// event's name; a line says what will be shown here.

#include "platform/ui/ViewController.h"
#include "screens/event/EventScreenDelegates.h"

#include <memory>
#include <string>

namespace morvaines {

class Event;

class EventPlaceholderViewController : public ui::ViewController {
public:
    static std::shared_ptr<EventPlaceholderViewController>
    eventScreen(std::shared_ptr<Event> event, std::weak_ptr<EventViewControllerInfoDelegate> delegate);
    static std::shared_ptr<EventPlaceholderViewController>
    addEventScreen(std::weak_ptr<AddEventViewControllerDelegate> delegate);

    // Use the functions above.
    EventPlaceholderViewController(std::shared_ptr<Event> event,
                                   std::weak_ptr<EventViewControllerInfoDelegate> infoDelegate,
                                   std::weak_ptr<AddEventViewControllerDelegate> addDelegate);

    const std::shared_ptr<Event>& event() const { return event_; }
    bool isAddScreen() const { return !event_; }
    const std::string& explanation() const { return explanation_; }

    // The event screen's way out: its delegate closes it.
    void finish();
    // The add-event screen's way out: its delegate closes it.
    void cancel();

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "EventPlaceholderViewController"; }

private:
    std::shared_ptr<Event> event_;
    std::weak_ptr<EventViewControllerInfoDelegate> infoDelegate_;
    std::weak_ptr<AddEventViewControllerDelegate> addDelegate_;
    std::string explanation_;
};

} // namespace morvaines
