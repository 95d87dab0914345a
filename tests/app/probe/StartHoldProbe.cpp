#include "app/Program.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/model/UpdatePipelineTestApi.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

// The window program whose start's update of the list is held busy: on the
// main thread, as a large list keeps it, until the update must stop for the
// program's end (or a minute has passed). Once it is held, a file is
// written at the path named first:
//
//     morvaines_start_hold_probe HELD-FILE app <program options>
//
// The tests of a request to end that comes while the start is busy: how
// long the end takes, and what a start asked for meanwhile does.

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_start_hold_probe HELD-FILE app [options]\n");
        return 2;
    }
    const std::filesystem::path heldFile = argv[1];
    morvaines::UpdatePipelineTestApi::holdStartupUpdateUntilStopped([heldFile] {
        fnd::ignoreResult(fnd::FileManager::atomicWrite(heldFile, std::string_view("held")),
                          "the test waits for the file, and says when it does not come");
    });
    return app::startProgram(argc - 1, argv + 1, app::runWindowProgram);
}
