#include "app/Program.h"
#include "composition/AppDelegate.h"
#include "model/Backups.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <csignal>
#include <cstdio>
#include <string>

// The window program that agrees to the restore it is asked about and then
// ends at one moment of it:
//
//     morvaines_restore_end_probe answered app <program options> FILE   killed (SIGKILL) at the answer
//     morvaines_restore_end_probe killed app <program options> FILE     killed once the restore committed
//     morvaines_restore_end_probe ended app <program options> FILE      told to end (SIGTERM) then
//
// The restore has committed when the book posts "MOCReset": its result is
// not said yet, and the inbox copy of the backup is still there. The tests
// of what the next start makes of a restore cut short.

int main(int argc, char** argv) {
    const std::string moment = argc > 1 ? argv[1] : "";
    if (argc < 3 || (moment != "answered" && moment != "killed" && moment != "ended")) {
        std::fprintf(stderr, "usage: morvaines_restore_end_probe answered|killed|ended app [options] FILE\n");
        return 2;
    }
    auto answer = fnd::RunLoop::main().scheduleTimer(0.05, true, [&](fnd::Timer& timer) {
        for (const auto& alert : ui::AlertView::visibleAlerts()) {
            if (alert->tag() != morvaines::kRestoreQuestionAlertTag)
                continue;
            timer.invalidate();
            alert->tapButtonAtIndex(alert->indexOfButtonWithTitle("OK"));
            if (moment == "answered")
                std::raise(SIGKILL);
            return;
        }
    });
    const auto restored = fnd::NotificationCenter::defaultCenter().addObserver(
        morvaines::kMOCResetNotification, nullptr,
        [&](const fnd::Notification&) { std::raise(moment == "killed" ? SIGKILL : SIGTERM); });
    const int status = app::startProgram(argc - 1, argv + 1, app::runWindowProgram);
    fnd::NotificationCenter::defaultCenter().removeObserver(restored);
    return status;
}
