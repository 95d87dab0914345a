#include "tests/support/ui/ApplicationTestApi.h"

#include "platform/foundation/EndRequest.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/Window.h"
#include "tests/support/device/DeviceTestApi.h"

namespace ui {

void ApplicationTestApi::reset() {
    FND_DCHECK_ON_MAIN_THREAD();
    removeAllPanels();
    Window::removeAllWindows();
    Keyboard::reset();
    Animations::reset();
    Animations::setEnabled(true);
    dev::DeviceTestApi::reset();
    // The bars in the system's face, as before an application gives its own.
    look::setBarFonts({});
    Application::shared() = Application();
    fnd::EndRequest::resetForTesting();
}

void ApplicationTestApi::removeAllPanels() {
    FND_DCHECK_ON_MAIN_THREAD();
    for (auto& popover : PopoverController::visiblePopovers())
        popover->dismiss(false);
    // Alerts and sheets leave the screen, with their windows, telling no delegate.
    std::vector<std::shared_ptr<ModalPanel>> panels;
    for (auto& alert : AlertView::visibleAlerts())
        panels.push_back(alert);
    for (auto& sheet : ActionSheet::visibleSheets())
        panels.push_back(sheet);
    for (auto& panel : panels)
        panel->shown().clear();
    for (auto& panel : panels)
        panel->leaveScreen();
}

fnd::SystemTimeWatcher* ApplicationTestApi::systemTimeWatcher(const Application& app) {
    FND_DCHECK_ON_MAIN_THREAD();
    return app.timeWatcher_.get();
}

} // namespace ui
