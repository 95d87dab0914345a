#pragma once

// An application delegate base that makes the library's window at launch
// and calls one hook at launch and on each return to the foreground.

#include "calendarlib/CWWindow.h"
#include "platform/ui/Application.h"

#include <memory>

namespace cw {

class CWAppDelegate : public ui::ApplicationDelegate {
public:
    // The window is the subclass's to keep.
    std::shared_ptr<ui::Window> window() override = 0;
    virtual void setWindow(std::shared_ptr<ui::Window> window) = 0;

    // Makes a black CWWindow of the screen's size (when there is no window
    // yet), shows it, then calls applicationDidStartup with the launch options.
    bool didFinishLaunchingWithOptions(ui::Application& application, const fnd::Dictionary& options) override;
    // Calls applicationDidStartup again, without launch options.
    void applicationWillEnterForeground(ui::Application& application) override;

    // The start-up work of the application; empty here.
    virtual void applicationDidStartup(ui::Application& application, const fnd::Dictionary* launchOptions) {}
};

} // namespace cw
