#include "screens/main/MainEventScreens.h"

#include "screens/event/AddEventViewController.h"
#include "screens/settings/SettingsHolidaysViewController.h"

namespace morvaines {

namespace {

// What the holiday groups tell the add-event screen that pushed them.
class AddEventHolidaysDelegate : public SettingsHolidaysViewControllerDelegate {
public:
    explicit AddEventHolidaysDelegate(std::weak_ptr<AddEventViewController> opener)
        : opener_(std::move(opener)) {}
    void settingsHolidaysViewControllerDidFinish(ui::ViewController&) override {
        if (auto opener = opener_.lock())
            opener->syncScreenDidFinish();
    }
    void settingsHolidaysViewControllerDidCancel(ui::ViewController&) override {
        if (auto opener = opener_.lock())
            opener->syncScreenDidCancel();
    }

private:
    std::weak_ptr<AddEventViewController> opener_;
};

} // namespace

EventScreens mainEventScreens() {
    EventScreens screens = EventScreens::standard();
    screens.makeAddEventScreen = [makeAddEvent = screens.makeAddEventScreen](
                                     int filter, std::weak_ptr<AddEventViewControllerDelegate> delegate) {
        auto screen = makeAddEvent(filter, std::move(delegate));
        if (auto addEvent = std::dynamic_pointer_cast<AddEventViewController>(screen)) {
            // Kept by the add-event screen's own set of screens, for as long as it lives.
            auto answers = std::make_shared<AddEventHolidaysDelegate>(addEvent);
            addEvent->screens().makeHolidaysScreen = [answers](AddEventViewController&) {
                auto page = std::make_shared<SettingsHolidaysViewController>();
                page->setDelegate(answers);
                return page;
            };
        }
        return screen;
    };
    return screens;
}

} // namespace morvaines
