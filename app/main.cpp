#include "app/AppOptions.h"
#include "app/AppReport.h"
#include "app/AppStartup.h"
#include "app/AppWindow.h"
#include "app/ProgressReporter.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

// Runs the application's start-up on this machine and shows the event list,
// the badge and the notification schedule, or ("app") runs the whole
// application in a desktop window (see --help).
int main(int argc, char** argv) {
    app::AppOptions options;
    std::string error;
    if (!app::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "morvaines: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::cout << app::usageText("morvaines");
        return 0;
    }
    if (options.listHolidays) {
        const std::string groups = app::holidayGroupsText();
        if (groups.empty()) {
            std::fprintf(stderr, "morvaines: the holiday data could not be read\n");
            return 1;
        }
        std::cout << groups;
        return 0;
    }
    if (!app::applyEnvironment(options, error)) {
        std::fprintf(stderr, "morvaines: %s\n", error.c_str());
        return 2;
    }
    if (options.mode == app::ProgramMode::App)
        return app::runApplicationInWindow(options);
    app::StartupInfo info;
    std::optional<app::AppReport> report;
    {
        app::ProgressReporter progress;
        if (!app::startApplication(options, info, error)) {
            std::fprintf(stderr, "morvaines: %s\n", error.c_str());
            return 1;
        }
        report = app::collectReport(info);
    }
    if (options.format == app::OutputFormat::Json)
        app::writeJson(*report, std::cout);
    else
        app::writeText(*report, std::cout);
    std::cout.flush();
    app::finishApplication();
    // Everything is saved: the process ends without taking its object
    // graphs (stores, contexts, Contacts) apart piece by piece, which would
    // take longer than the run itself with many people.
    std::fflush(stderr);
    std::_Exit(std::cout ? 0 : 1);
}
