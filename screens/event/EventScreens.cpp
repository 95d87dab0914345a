#include "screens/event/EventScreens.h"

#include "screens/event/EventPlaceholderViewController.h"

namespace morvaines {

EventScreens EventScreens::standard() {
    EventScreens screens;
    screens.makeEventScreen = [](std::shared_ptr<Event> event,
                                 std::weak_ptr<EventViewControllerInfoDelegate> d) {
        return EventPlaceholderViewController::eventScreen(std::move(event), std::move(d));
    };
    screens.makeAddEventScreen = [](std::weak_ptr<AddEventViewControllerDelegate> d) {
        return EventPlaceholderViewController::addEventScreen(std::move(d));
    };
    return screens;
}

} // namespace morvaines
