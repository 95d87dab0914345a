#include "screens/main/AppScreens.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/PlaceholderViewController.h"

namespace morvaines {

namespace {

// The user default that says a passcode is stored.
constexpr const char* kPasscodeDefaultsKey = "Passcode";

} // namespace

AppScreens AppScreens::standard() {
    AppScreens screens;
    // Placeholder until the sliding container with the left menu is built.
    screens.makeMainScreen = [] {
        return ui::NavigationController::withRoot(std::make_shared<PlaceholderViewController>(
            fnd::localizedString("Placeholder_MainScreenTitle", "Morvaines+"),
            fnd::localizedString("Placeholder_MainScreenHeading", "Main Screen"),
            fnd::localizedString(
                "Placeholder_MainScreenText",
                "The menu with the event lists, the calendar and the settings will open here.")));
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
    // Placeholders until the passcode lock is built: the flag the passcode
    // settings set, and an entry screen that opens with a tap.
    screens.passcodeIsSet = [] { return fnd::UserDefaults::standard().boolForKey(kPasscodeDefaultsKey); };
    screens.makePasscodeEntry = [](std::function<void()> didAuthorize) {
        return std::make_shared<PlaceholderViewController>(
            "", fnd::localizedString("Placeholder_PasscodeHeading", "Enter Passcode"),
            fnd::localizedString("Placeholder_PasscodeText", "The passcode entry will show here."),
            std::vector<PlaceholderViewController::Action>{
                {fnd::localizedString("Placeholder_Unlock", "Unlock"), std::move(didAuthorize)}});
    };
    return screens;
}

} // namespace morvaines
