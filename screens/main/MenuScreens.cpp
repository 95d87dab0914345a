#include "screens/main/MenuScreens.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/CalendarViewController.h"
#include "screens/main/EventListViewController.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "screens/main/SettingsPasscodeViewController.h"
#include "screens/settings/SettingsPlaceholderViewController.h"

namespace morvaines {

MenuScreens MenuScreens::standard() {
    MenuScreens screens;
    screens.makeEventList = [](int listFilter) { return std::make_shared<EventListViewController>(listFilter); };
    screens.makeCalendar = [] { return std::make_shared<CalendarViewController>(); };
    // Placeholder until the settings are built; their passcode page is
    // built and opens from it.
    screens.makeSettings = [](std::weak_ptr<SettingsViewControllerDelegate> delegate) {
        auto settings = SettingsPlaceholderViewController::settings(std::move(delegate));
        settings->setEntries(
            {{fnd::localizedString("PasscodeLockTitle", "Passcode Lock", kPasscodeStringsTable),
              [](SettingsPlaceholderViewController& shown) {
                  auto nav = shown.navigationController();
                  if (nav && nav->topViewController().get() == &shown) {
                      nav->pushViewController(
                          std::make_shared<SettingsPasscodeViewController>(PasscodeStore::shared()), true);
                  }
              }}});
        return settings;
    };
    return screens;
}

} // namespace morvaines
