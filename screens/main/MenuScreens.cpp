#include "screens/main/MenuScreens.h"

#include "screens/main/CalendarViewController.h"
#include "screens/main/EventListViewController.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/SettingsPasscodeViewController.h"
#include "screens/main/SlidingViewController.h"
#include "screens/settings/SettingsAboutViewController.h"
#include "screens/settings/SettingsBackupRestoreViewController.h"
#include "screens/settings/SettingsCalendarSyncViewController.h"
#include "screens/settings/SettingsContactsViewController.h"
#include "screens/settings/SettingsHolidaysViewController.h"
#include "screens/settings/SettingsKinlinkViewController.h"
#include "screens/settings/SettingsSupportViewController.h"
#include "screens/settings/SettingsViewController.h"

namespace morvaines {

MenuScreens MenuScreens::standard() {
    MenuScreens screens;
    screens.makeEventList = [](int listFilter) { return std::make_shared<EventListViewController>(listFilter); };
    screens.makeCalendar = [] { return std::make_shared<CalendarViewController>(); };
    screens.makeSettings = [](std::weak_ptr<SettingsViewControllerDelegate> delegate) {
        auto settings = std::make_shared<SettingsViewController>(standardSettingsServices());
        settings->setDelegate(std::move(delegate));
        return settings;
    };
    return screens;
}

std::shared_ptr<const SettingsServices> standardSettingsServices() {
    auto services = std::make_shared<SettingsServices>();
    services->showMenu = [](ui::ViewController& root) { showSlidingMenu(root); };
    services->attachMenuPan = [](ui::ViewController& root) { addSlidingPanGesture(root); };
    services->detachMenuPan = [](ui::ViewController& root) { removeSlidingPanGesture(root); };
    services->makePasscodePage = [] {
        return std::make_shared<SettingsPasscodeViewController>(PasscodeStore::shared());
    };
    services->passcodeIsSet = [] { return PasscodeStore::shared()->passcodeIsSet(); };
    // The pages get the services they are part of (weakly: the services hold the makers).
    std::weak_ptr<const SettingsServices> weak = services;
    services->makeHolidaysPage = [weak] {
        return std::make_shared<SettingsHolidaysViewController>(weak.lock());
    };
    services->makeSupportPage = [weak] {
        return std::make_shared<SettingsSupportViewController>(weak.lock());
    };
    services->makeAboutPage = [weak] { return std::make_shared<SettingsAboutViewController>(weak.lock()); };
    services->makeBackupRestorePage = [weak] {
        return std::make_shared<SettingsBackupRestoreViewController>(weak.lock());
    };
    services->makeContactsPage = [weak] {
        return std::make_shared<SettingsContactsViewController>(weak.lock());
    };
    services->makeKinlinkPage = [weak] {
        return std::make_shared<SettingsKinlinkViewController>(weak.lock());
    };
    services->makeCalendarSyncPage = [weak] {
        return std::make_shared<SettingsCalendarSyncViewController>(weak.lock());
    };
    return services;
}

} // namespace morvaines
