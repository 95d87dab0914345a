#include "screens/main/AppScreens.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/MainScreen.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/PlaceholderViewController.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/ZoveVizeMenuBook.h"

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
    // The sliding container with the left menu, over the process's book.
    screens.makeMainScreen = [] { return morvaines::makeMainScreen(std::make_shared<ZoveVizeMenuBook>()); };
    screens.mainScreenDidOpen = [](ui::ViewController& root) { morvaines::mainScreenDidOpen(root); };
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
