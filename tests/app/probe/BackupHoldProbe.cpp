#include "app/Program.h"
#include "model/ZoveVize.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "tests/app/probe/MainScreen.h"
#include "tests/support/model/BackupsTestApi.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

// The window program whose backups are held: the copy of each waits before
// every object until the backup is abandoned. Once the main screen shows
// its list read from the stores (an end before then leaves no backup to
// make), a file is written at the path named first; once a copy waits (the
// automatic backup of leaving the foreground, as the program ends), one at
// the path named second:
//
//     morvaines_backup_hold_probe READY-FILE HELD-FILE app <program options>
//
// The tests of how long the program's end waits for a backup that takes
// long, and of what such a backup leaves.

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: morvaines_backup_hold_probe READY-FILE HELD-FILE app [options]\n");
        return 2;
    }
    const std::filesystem::path readyFile = argv[1];
    const std::filesystem::path heldFile = argv[2];
    auto held = std::make_shared<std::atomic<bool>>(false);
    const morvaines::BackupsTestApi::Hold hold = morvaines::BackupsTestApi::holdCopiesUntilAbandoned(held);
    auto write = [](const std::filesystem::path& file, std::string_view text) {
        fnd::ignoreResult(fnd::FileManager::atomicWrite(file, text),
                          "the test waits for the file, and says when it does not come");
    };
    bool ready = false;
    auto look = fnd::RunLoop::main().scheduleTimer(0.02, true, [&](fnd::Timer& timer) {
        if (!ready) {
            if (!mainScreenRests() || !morvaines::ZoveVize::sharedBook().loaded())
                return;
            ready = true;
            write(readyFile, "ready");
        }
        if (!*held)
            return;
        write(heldFile, "held");
        timer.invalidate();
    });
    return app::startProgram(argc - 2, argv + 2, app::runWindowProgram);
}
