#include "app/Program.h"

#include "app/AppOptions.h"
#include "app/AppReport.h"
#include "app/AppStartup.h"
#include "app/AppWindow.h"
#include "app/ProgramOutput.h"
#include "app/ProgressReporter.h"
#include "composition/ApplicationEnd.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/TerminationSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <sys/prctl.h>

namespace app {

namespace {

// A launcher or a service may start the program with its standard input,
// output or error closed. The first files it opens would then take their
// numbers, and what it writes there (the list, its lines) would land in its
// own pipe, lock or store. Each one closed is opened on /dev/null before
// anything else is opened (or, where there is none, on the root folder read
// only, where nothing can be written): the lowest free number, its own.
void openClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (::open("/dev/null", O_RDWR) < 0)
            ::open("/", O_RDONLY | O_DIRECTORY);
    }
}

// The options, read and applied; an exit status when the run ends with them
// (a mistake, --help, --list-holidays).
std::optional<int> prepare(int argc, char** argv, AppOptions& options) {
    fnd::Result<AppOptions> parsed = parseOptions(argc, argv);
    if (!parsed) {
        printMessage(fnd::errorText(parsed.error()));
        return 2;
    }
    options = std::move(*parsed);
    // The help, the version and the holiday groups are said in the language
    // asked for, and so is a failure to write them.
    applyLanguage(options);
    if (options.help)
        return writeOutput(usageText());
    if (options.version) {
        const std::string version = versionText();
        if (version.empty()) {
            printMessage(fnd::formatLocalized(
                "Program_BundleWithoutInfo", "the application's bundle (%@) has no readable Info.plist",
                fnd::kDefaultStringsTable,
                messageArguments({fnd::FileManager::displayPath(fnd::Bundle::main().path())})));
            return 1;
        }
        return writeOutput(version);
    }
    if (options.listHolidays) {
        const std::string groups = holidayGroupsText(options.format);
        if (groups.empty()) {
            printMessage(
                fnd::localizedString("Program_HolidayDataNotRead", "the holiday data could not be read"));
            return 1;
        }
        return writeOutput(groups);
    }
    // Every usage error ends the same way, before anything starts.
    if (const fnd::Status known = checkHolidayGroups(options.holidayGroups); !known) {
        printMessage(fnd::errorText(known.error()));
        return known.error().code == kProgramErrorBadOption ? 2 : 1;
    }
    if (const fnd::Status applied = applyEnvironment(options); !applied) {
        printMessage(fnd::errorText(applied.error()));
        return 2;
    }
    if (const fnd::Status named = checkNamedAddressBooks(options); !named) {
        printMessage(fnd::errorText(named.error()));
        return 2;
    }
    return std::nullopt;
}

int runListing(const AppOptions& options) {
    // A request to end (SIGTERM, SIGINT, SIGHUP) stops the listing where it
    // stands, with one line; without the watch (no pipe to be had) such a
    // signal ends it as it always did.
    const auto signals = fnd::TerminationSignals::watch(stopBySignal);
    StartupInfo info;
    std::optional<ProgressReporter> progress(std::in_place);
    if (const fnd::Status started = startApplication(options, info); !started) {
        progress.reset();
        printMessage(fnd::errorText(started.error()));
        // The book's background work may still be running: it ends, and
        // the stores close, before the process does.
        morvaines::endApplication(1);
    }
    // What could not be read of the address books is said once, as it is
    // logged: each card in the log, their count here.
    if (const std::string shortfall = readingShortfallText(info); !shortfall.empty())
        printMessage(shortfall);
    // The list and the schedule are read from the stores: the people the
    // start-up's sync looked at wait in the card cache meanwhile (read back
    // from there, the same, should anything ask for them).
    if (const auto database = contacts::ContactsDatabase::shared())
        database->releasePeople();
    // The progress lines end before the report's first line.
    ProgramOutput output;
    writeReport(info, options.format, output.stream(), [&] { progress.reset(); });
    output.finish();
    const fnd::Status finished = finishApplication();
    if (!finished)
        printMessage(settingsNotSavedText(finished.error()));
    // Everything is saved and closed: the process ends without taking its
    // object graphs (stores, contexts, Contacts) apart piece by piece, which
    // would take longer than the run itself with many people.
    fnd::endProcess(outputStatus(output, finished ? 0 : 1));
}

} // namespace

int runProgram(int argc, char** argv) {
    AppOptions options;
    if (const std::optional<int> status = prepare(argc, argv, options))
        return *status;
    if (options.mode == ProgramMode::App) {
        printMessage(
            fnd::localizedString("Program_WindowIsItsOwnProgram",
                                 "the window is its own program (libexec/morvaines-window), started as "
                                 "`morvaines app`"));
        return 2;
    }
    return runListing(options);
}

int runWindowProgram(int argc, char** argv) {
    AppOptions options;
    if (const std::optional<int> status = prepare(argc, argv, options))
        return *status;
    if (options.mode == ProgramMode::App)
        return runApplicationInWindow(options);
    return runListing(options);
}

int startProgram(int argc, char** argv, int (*run)(int, char**)) {
    openClosedStandardStreams();
    // Known by the program's name (process lists, crash reports), not by
    // its file's.
    prctl(PR_SET_NAME, "morvaines");
    // One heap for every thread, set before any thread starts: the update
    // runs on a worker thread and the list is then read on the main thread,
    // which reuses what the update freed instead of growing the process by
    // as much again (a third less memory at 50,000 people).
    mallopt(M_ARENA_MAX, 1);
    // The program reads the zone itself: no library reads TZ's file (a pipe there would hold it).
    fnd::settleLibraryTimeZones();
    return run(argc, argv);
}

} // namespace app
