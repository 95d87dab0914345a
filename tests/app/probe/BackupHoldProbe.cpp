#include "app/Program.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/model/BackupsTestApi.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

// The window program whose backups are held: the copy of each waits before
// every object until the backup is abandoned. Once a copy waits (the
// automatic backup of leaving the foreground, as the program ends), a file
// is written at the path named first:
//
//     morvaines_backup_hold_probe HELD-FILE app <program options>
//
// The tests of how long the program's end waits for a backup that takes
// long, and of what such a backup leaves.

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_backup_hold_probe HELD-FILE app [options]\n");
        return 2;
    }
    const std::filesystem::path heldFile = argv[1];
    auto held = std::make_shared<std::atomic<bool>>(false);
    morvaines::BackupsTestApi::holdCopiesUntilAbandoned(held);
    auto look = fnd::RunLoop::main().scheduleTimer(0.02, true, [&](fnd::Timer& timer) {
        if (!*held)
            return;
        fnd::ignoreResult(fnd::FileManager::atomicWrite(heldFile, std::string_view("held")),
                          "the test waits for the file, and says when it does not come");
        timer.invalidate();
    });
    return app::startProgram(argc - 1, argv + 1, app::runWindowProgram);
}
