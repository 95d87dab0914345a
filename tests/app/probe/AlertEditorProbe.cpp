#include "app/Program.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/PickerView.h"
#include "tests/app/probe/MainScreen.h"
#include "tests/support/ui/TestDriver.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The window program with the upcoming alert's editor open and its day
// wheel turned, as a person's clicks leave it: once the main screen rests,
// the menu, "Settings", "Notifications" and "Upcoming Alert" are tapped one
// after the other (each once the screens stand still), then the day wheel is
// turned to 4 days before; the wheel's text is written to the file named
// first. The editor stays open, its change not yet stored, until the window
// is closed or the program is told to end:
//
//     morvaines_alert_editor_probe READY-FILE app <program options>
//
// The tests of what the program keeps of the editor's change when it ends.

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_alert_editor_probe READY-FILE app [options]\n");
        return 2;
    }
    const std::filesystem::path ready = argv[1];
    constexpr int kDaysRow = 3; // the upcoming alert's wheel starts at 1 day before
    testsupport::TestDriver driver;
    auto tapTitle = [&driver](const char* key, const char* english) {
        return [&driver, key, english] { return driver.tapTitle(fnd::localizedString(key, english)); };
    };
    const std::vector<std::function<bool()>> steps = {
        [&driver] {
            return driver.tapAccessibilityLabel(fnd::localizedString("Accessibility_MenuButton", "Menu"));
        },
        tapTitle("Settings_Main_ScreenTitle", "Settings"),
        tapTitle("Settings_Notifications_ScreenTitle", "Notifications"),
        tapTitle("Alert_Name_Upcoming", "Upcoming Alert"),
        [&] {
            auto wheels = driver.findFirst<ui::PickerView>();
            if (!driver.pick(wheels, 0, kDaysRow))
                return false;
            fnd::ignoreResult(
                fnd::FileManager::atomicWrite(ready, std::string_view(wheels->titleForRow(kDaysRow, 0))),
                "the test waits for the file, and says when it does not come");
            return true;
        },
    };
    std::size_t next = 0;
    auto look = fnd::RunLoop::main().scheduleTimer(0.05, true, [&](fnd::Timer& timer) {
        if (!mainScreenRests() || fnd::RunLoop::main().time() < ui::Animations::runningUntil())
            return;
        driver.layout();
        if (steps[next]() && ++next == steps.size())
            timer.invalidate();
    });
    return app::startProgram(argc - 1, argv + 1, app::runWindowProgram);
}
