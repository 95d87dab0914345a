#include "app/Program.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <cstdio>
#include <filesystem>
#include <string>

// The window program that says which alert it shows: once an alert with
// buttons stands on the screen (no "Please wait..."), its title is written to
// the file named first. The program runs on as it does, the alert
// unanswered, until its window is closed or it is told to end:
//
//     morvaines_alert_shown_probe READY-FILE app <program options>
//
// The tests of what an ending leaves of a question still open.

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_alert_shown_probe READY-FILE app [options]\n");
        return 2;
    }
    const std::filesystem::path ready = argv[1];
    auto look = fnd::RunLoop::main().scheduleTimer(0.05, true, [&](fnd::Timer& timer) {
        for (const auto& alert : ui::AlertView::visibleAlerts()) {
            if (alert->numberOfButtons() == 0)
                continue;
            fnd::ignoreResult(fnd::FileManager::atomicWrite(ready, std::string_view(alert->title())),
                              "the test waits for the file, and says when it does not come");
            timer.invalidate();
            return;
        }
    });
    return app::startProgram(argc - 1, argv + 1, app::runWindowProgram);
}
