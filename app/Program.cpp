#include "app/Program.h"

#include "app/AppOptions.h"
#include "app/AppReport.h"
#include "app/AppStartup.h"
#include "app/AppWindow.h"
#include "app/ProgressReporter.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace app {

int runProgram(int argc, char** argv) {
    fnd::Result<AppOptions> parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "morvaines: %s\n", parsed.error().localizedDescription().c_str());
        return 2;
    }
    const AppOptions& options = *parsed;
    if (options.help) {
        std::cout << usageText("morvaines");
        return 0;
    }
    if (options.listHolidays) {
        const std::string groups = holidayGroupsText();
        if (groups.empty()) {
            std::fprintf(stderr, "morvaines: the holiday data could not be read\n");
            return 1;
        }
        std::cout << groups;
        return 0;
    }
    if (const fnd::Status applied = applyEnvironment(options); !applied) {
        std::fprintf(stderr, "morvaines: %s\n", applied.error().localizedDescription().c_str());
        return 2;
    }
    if (options.mode == ProgramMode::App)
        return runApplicationInWindow(options);
    StartupInfo info;
    std::optional<ProgressReporter> progress(std::in_place);
    if (const fnd::Status started = startApplication(options, info); !started) {
        std::fprintf(stderr, "morvaines: %s\n", started.error().localizedDescription().c_str());
        // The book's background work may still be running: ending the
        // process here keeps its threads from meeting objects that
        // exit() would already be destroying.
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The progress lines end before the report's first line.
    writeReport(info, options.format, std::cout, [&] { progress.reset(); });
    std::cout.flush();
    finishApplication();
    // Everything is saved: the process ends without taking its object
    // graphs (stores, contexts, Contacts) apart piece by piece, which would
    // take longer than the run itself with many people.
    std::fflush(stderr);
    std::_Exit(std::cout ? 0 : 1);
}

} // namespace app
