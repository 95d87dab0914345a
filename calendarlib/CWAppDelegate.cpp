#include "calendarlib/CWAppDelegate.h"

#include "platform/device/Screen.h"

namespace cw {

bool CWAppDelegate::didFinishLaunchingWithOptions(ui::Application& application,
                                                  const fnd::Dictionary& options) {
    if (!window()) {
        auto w = std::make_shared<CWWindow>(dev::Screen::main().bounds());
        w->setBackgroundColor(gfx::Color::black());
        w->makeKeyAndVisible();
        setWindow(std::move(w));
    }
    applicationDidStartup(application, &options);
    return true;
}

void CWAppDelegate::applicationWillEnterForeground(ui::Application& application) {
    applicationDidStartup(application, nullptr);
}

} // namespace cw
