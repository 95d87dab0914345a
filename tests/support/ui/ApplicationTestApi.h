#pragma once

#include "platform/ui/Application.h"

namespace fnd {
class SystemTimeWatcher;
}

namespace ui {

// What tests do with the application object that the program never does.
// (Test support: the program never links it.)
class ApplicationTestApi {
public:
    ApplicationTestApi() = delete;

    // Everything back to a fresh start: the application's state, schedule and
    // badge, its windows, popovers, alerts and sheets (no delegate hears of
    // it), the keyboard, the animations, the screen, the device and the
    // background tasks, and no request to end made (fnd::EndRequest).
    static void reset();
    // Takes every popover, alert and sheet off the screen, with their
    // windows; no delegate hears of it.
    static void removeAllPanels();
    // The running system-time watcher (tests inject clock sets through it);
    // null when stopped.
    static fnd::SystemTimeWatcher* systemTimeWatcher(const Application& app);
};

} // namespace ui
