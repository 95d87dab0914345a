#include "composition/AppScreens.h"

#include "screens/main/MainScreen.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/WalkthroughViewController.h"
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

// The walkthrough tells the application delegate it is done through the
// callback the delegate opened it with.
class WalkthroughEndDelegate : public WalkthroughViewControllerDelegate {
public:
    void opened(std::function<void()> didFinish) { didFinish_ = std::move(didFinish); }
    void walkthroughViewControllerDidFinish(WalkthroughViewController&) override {
        if (auto done = std::exchange(didFinish_, nullptr))
            done();
    }

private:
    std::function<void()> didFinish_;
};

} // namespace

AppScreens AppScreens::standard() {
    AppScreens screens;
    // The sliding container with the left menu, over the process's book.
    screens.makeMainScreen = [] { return morvaines::makeMainScreen(std::make_shared<ZoveVizeMenuBook>()); };
    screens.mainScreenDidOpen = [](ui::ViewController& root) { morvaines::mainScreenDidOpen(root); };
    // The first start's tour.
    auto walkthroughDelegate = std::make_shared<WalkthroughEndDelegate>();
    screens.makeWalkthrough = [walkthroughDelegate](std::function<void()> didFinish) {
        walkthroughDelegate->opened(std::move(didFinish));
        auto walkthrough = std::make_shared<WalkthroughViewController>();
        walkthrough->setDelegate(walkthroughDelegate);
        return std::static_pointer_cast<ui::ViewController>(walkthrough);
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
