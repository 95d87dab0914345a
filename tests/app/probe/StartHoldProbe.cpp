#include "app/Program.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/model/UpdatePipelineTestApi.h"
#include "tests/support/screens/main/EventListViewControllerTestApi.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

// The window program whose start is held busy on the main thread, as a
// large list keeps it, until the work held must stop for the program's end
// (or a minute has passed): the start's update of the list, or with
// --first-read the main screen's first read of it. Once it is held, a file
// is written at the path named first:
//
//     morvaines_start_hold_probe HELD-FILE [--first-read] app <program options>
//
// The tests of a request to end that comes while the start is busy: how
// long the end takes, and what a start asked for meanwhile does.

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvaines_start_hold_probe HELD-FILE [--first-read] app [options]\n");
        return 2;
    }
    const std::filesystem::path heldFile = argv[1];
    auto held = [heldFile] {
        fnd::ignoreResult(fnd::FileManager::atomicWrite(heldFile, std::string_view("held")),
                          "the test waits for the file, and says when it does not come");
    };
    int skipped = 1;
    if (std::strcmp(argv[2], "--first-read") == 0) {
        morvaines::EventListViewControllerTestApi::holdFirstReadUntilStopped(held);
        skipped = 2;
    } else {
        morvaines::UpdatePipelineTestApi::holdStartupUpdateUntilStopped(held);
    }
    return app::startProgram(argc - skipped, argv + skipped, app::runWindowProgram);
}
