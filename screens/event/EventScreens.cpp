#include "screens/event/EventScreens.h"

#include "screens/event/AddEventViewController.h"
#include "screens/event/EventViewController.h"

namespace morvaines {

EventScreens EventScreens::standard() {
    EventScreens screens;
    screens.makeEventScreen =
        [](std::shared_ptr<Event> event,
           std::weak_ptr<EventViewControllerInfoDelegate> d) -> std::shared_ptr<ui::ViewController> {
        auto screen = EventViewController::initWithEvent(event);
        if (!screen)
            return nullptr;
        screen->setDelegate(std::move(d));
        return screen;
    };
    screens.makeAddEventScreen = [](int filter, std::weak_ptr<AddEventViewControllerDelegate> d) {
        auto screen = std::make_shared<AddEventViewController>(filter);
        screen->setDelegate(std::move(d));
        return screen;
    };
    return screens;
}

} // namespace morvaines
