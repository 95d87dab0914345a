#pragma once

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Result.h"
#include "platform/ui/Display.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

enum class OutputFormat { Text, Json };

// What the program does: show the event list, the badge and the
// notification schedule as text (the default), or run the whole
// application in a desktop window ("app").
enum class ProgramMode { List, App };

// The command line of the program.
struct AppOptions {
    ProgramMode mode = ProgramMode::List;
    // The application's home folder, with its settings and caches inside;
    // empty: the user's XDG folders (see appFolders).
    std::filesystem::path home;
    // The address books that are the device's Contacts, read in place (a
    // folder of .vcf files, a .vcf file, or a folder of such folders), or
    // kSampleContacts; empty: those chosen before (remembered in the
    // settings), else those the desktop's contact tools name.
    std::vector<std::filesystem::path> contacts;
    // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (also "YYYY-MM-DDTHH:MM") in `zone`;
    // empty: the system clock.
    std::string today;
    // The zone as TZ gives one (a zone's name, a zone file's path or a POSIX
    // rule: fnd::zoneNameOfTZ()); empty: the system's zone.
    std::string zone;
    std::string language = "en"; // "en" or "cs"
    std::vector<std::string> holidayGroups;
    OutputFormat format = OutputFormat::Text;
    bool help = false;
    // Print the program's name and version (from the bundle) and stop.
    bool version = false;
    // Print the holiday groups (keys and names) and stop.
    bool listHolidays = false;
    // App mode: the window (at the scale that fits the screen unless
    // --scale says), and the files (paths or URLs) to open.
    ui::DisplayOptions display = [] {
        ui::DisplayOptions fitting;
        fitting.scale = 0;
        return fitting;
    }();
    std::vector<std::string> openFiles;
};

// --contacts sample: the invented people the application ships, read-only.
inline constexpr const char* kSampleContacts = "sample";
// The name of the application's own folder in each XDG base folder.
inline constexpr const char* kApplicationFolderName = "morvaines";

// The errors the program reports on the terminal: each description is the
// one-line message printed after "morvaines: ".
inline constexpr const char* kProgramErrorDomain = "morvaines";
enum ProgramErrorCode : int64_t {
    kProgramErrorBadOption = 1,
    kProgramErrorBadEnvironment = 2,
    kProgramErrorStartFailed = 3,
};

// Where the application's files go: the --home folder with everything in
// it, else $XDG_DATA_HOME/morvaines, $XDG_CONFIG_HOME/morvaines and
// $XDG_CACHE_HOME/morvaines. A kProgramErrorBadEnvironment error when the
// XDG folders can't be told (no HOME).
fnd::Result<fnd::AppFolders> appFolders(const AppOptions& options);

// Parses argv; a kProgramErrorBadOption error on a bad option.
fnd::Result<AppOptions> parseOptions(int argc, char** argv);
// The text of --help (app/usage.txt).
std::string usageText();
// "Morvaines+ 1.0.0 (100)": the bundle's name, version and build; empty when
// the bundle's Info.plist can't be read.
std::string versionText();
// The holiday groups --holidays accepts: one per line, key then name, or as
// JSON ({"holidayGroups": [{"key", "name"}]}), the names in the
// environment's language; empty when the holiday data can't be read.
std::string holidayGroupsText(OutputFormat format = OutputFormat::Text);
// A kProgramErrorBadOption error naming the first of `keys` that is no
// holiday group's key; a kProgramErrorBadEnvironment error when the holiday
// data can't be read.
fnd::Status checkHolidayGroups(const std::vector<std::string>& keys);

} // namespace app
