#include "screens/main/AppScreens.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/CalendarViewController.h"
#include "screens/main/EventListViewController.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/PlaceholderViewController.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "screens/main/SettingsPasscodeViewController.h"

namespace morvaines {

namespace {

// The lock's entry screen reports to the application delegate through the
// callback the delegate raised the lock with (one lock shows at a time).
class LockEntryDelegate : public SettingsPasscodeEntryViewControllerDelegate {
public:
    void raised(std::function<void()> didAuthorize) { didAuthorize_ = std::move(didAuthorize); }
    void settingsPasscodeEntryViewControllerDidAuthorize(SettingsPasscodeEntryViewController&) override {
        if (auto done = std::exchange(didAuthorize_, nullptr))
            done();
    }

private:
    std::function<void()> didAuthorize_;
};

} // namespace

AppScreens AppScreens::standard() {
    AppScreens screens;
    // Placeholder until the sliding container with the left menu is built;
    // the passcode page of the settings opens from it meanwhile.
    screens.makeMainScreen = [] {
        auto navigation = std::make_shared<ui::NavigationController>();
        std::weak_ptr<ui::NavigationController> weak = navigation;
        auto openPasscodeLock = [weak] {
            if (auto nav = weak.lock(); nav && nav->viewControllers().size() == 1)
                nav->pushViewController(
                    std::make_shared<SettingsPasscodeViewController>(PasscodeStore::shared()), true);
        };
        // Until the menu is built the five event lists and the calendar open from here too.
        std::vector<PlaceholderViewController::Action> actions;
        for (int filter : {EventListFilterAll, EventListFilterBirthdays, EventListFilterAnniversaries,
                           EventListFilterOtherEvents, EventListFilterHolidays}) {
            actions.push_back({eventListTitle(filter), [weak, filter] {
                                   if (auto nav = weak.lock(); nav && nav->viewControllers().size() == 1)
                                       nav->pushViewController(
                                           std::make_shared<EventListViewController>(filter), true);
                               }});
        }
        // ... and the calendar.
        actions.push_back({fnd::localizedString("Calendar_ScreenTitle", "Calendar"), [weak] {
                               if (auto nav = weak.lock(); nav && nav->viewControllers().size() == 1)
                                   nav->pushViewController(std::make_shared<CalendarViewController>(), true);
                           }});
        actions.push_back({fnd::localizedString("PasscodeLockTitle", "Passcode Lock", kPasscodeStringsTable),
                           openPasscodeLock});
        navigation->setViewControllers(
            {std::make_shared<PlaceholderViewController>(
                fnd::localizedString("Placeholder_MainScreenTitle", "Morvaines+"),
                fnd::localizedString("Placeholder_MainScreenHeading", "Main Screen"),
                fnd::localizedString(
                    "Placeholder_MainScreenText",
                    "The menu with the event lists, the calendar and the settings will open here."),
                std::move(actions))},
            false);
        return navigation;
    };
    // Placeholder until the first-run walkthrough is built.
    screens.makeWalkthrough = [](std::function<void()> didFinish) {
        return ui::NavigationController::withRoot(std::make_shared<PlaceholderViewController>(
            fnd::localizedString("Placeholder_WalkthroughTitle", "Welcome"),
            fnd::localizedString("Placeholder_WalkthroughHeading", "Welcome to Morvaines+"),
            fnd::localizedString("Placeholder_WalkthroughText",
                                 "A short tour of the application will show here."),
            std::vector<PlaceholderViewController::Action>{
                {fnd::localizedString("Placeholder_Done", "Done"), std::move(didFinish)}}));
    };
    // The passcode lock: the flag says whether it is raised; the entry screen
    // checks the passcode against the store.
    auto store = PasscodeStore::shared();
    auto lockDelegate = std::make_shared<LockEntryDelegate>();
    screens.passcodeIsSet = [store] { return store->passcodeIsSet(); };
    screens.makePasscodeEntry = [store, lockDelegate](std::function<void()> didAuthorize) {
        lockDelegate->raised(std::move(didAuthorize));
        auto entry = std::make_shared<SettingsPasscodeEntryViewController>();
        entry->setOperation(PasscodeOperationEnter);
        entry->setDelegate(lockDelegate);
        entry->setDataSource(store);
        return entry;
    };
    return screens;
}

} // namespace morvaines
