#pragma once

// The screens the application delegate opens but does not build: the main
// screen (the sliding container with the left menu), the first-run
// walkthrough and the passcode lock's entry screen. The delegate asks this
// set for them (tests give it screens of their own); the standard set's main
// screen comes from makeMainScreen and mainScreenDidOpen of MainScreen.h.
//
// Contracts the real screens keep:
// - makeMainScreen: a new window root. The delegate installs it as the
//   window's root view controller and then calls mainScreenDidOpen with it
//   (the menu opens the screen chosen last there).
// - makeWalkthrough: the walkthrough, presented as a form sheet over the
//   start-up screen; it calls `didFinish` once, when the user is done.
// - passcodeIsSet / makePasscodeEntry: whether a passcode is stored, and the
//   entry screen that asks for it (shown inside a navigation controller in
//   the delegate's lock container); it calls `didAuthorize` once, after the
//   right passcode, and has no other way out.

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

namespace morvaines {

struct AppScreens {
    std::function<std::shared_ptr<ui::ViewController>()> makeMainScreen;
    std::function<void(ui::ViewController& root)> mainScreenDidOpen;
    std::function<std::shared_ptr<ui::ViewController>(std::function<void()> didFinish)> makeWalkthrough;
    std::function<bool()> passcodeIsSet;
    std::function<std::shared_ptr<ui::ViewController>(std::function<void()> didAuthorize)> makePasscodeEntry;

    // The application's own set.
    static AppScreens standard();
};

} // namespace morvaines
