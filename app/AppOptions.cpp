/*
 * Turns the command line into AppOptions and produces the texts for --help, --version and
 * --list-holidays. parseOptions makes one pass over argv: "app" as the first argument switches to
 * app mode, where bare arguments become files to open, and each option's value is checked as it is
 * read. Every refusal is an fnd::Error in kProgramErrorDomain whose message is printed as it
 * stands. checkHolidayGroups validates the collected --holidays keys against the bundled groups
 * file, and appFolders picks --home over the XDG folders.
 */
#include "app/AppOptions.h"

#include "app/AppReport.h"
#include "app/ProgressReporter.h"
#include "app/UsageText.h"
#include "model/HolidayChoice.h"
#include "model/HolidayData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace app {

namespace {

// Splits on commas and trims spaces and tabs: " a, ,b " gives ["a", "b"]. Blank pieces are
// dropped, so "," or "" gives an empty list, which --holidays refuses.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        const auto b = item.find_first_not_of(" \t");
        const auto e = item.find_last_not_of(" \t");
        if (b != std::string::npos)
            out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

// A group's name as the screens show it, in the environment's language.
std::string shownName(const morvaines::HolidayGroupRecord& group) {
    return morvaines::holidaysTableText(group.key);
}

} // namespace

std::string usageText() {
    return kUsageText;
}

// A non-empty --home wins. Otherwise a failure to find the XDG folders becomes a bad-environment
// error whose localized message puts the underlying error's text in place of %@.
fnd::Result<fnd::AppFolders> appFolders(const AppOptions& options) {
    if (!options.home.empty())
        return fnd::AppFolders::inHome(options.home);
    auto folders = fnd::AppFolders::xdg(kApplicationFolderName);
    if (!folders)
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadEnvironment,
                          fnd::formatLocalized("Program_NoHomeFolder", "%@; give the home folder with --home",
                                               fnd::kDefaultStringsTable,
                                               messageArguments({fnd::errorText(folders.error())})));
    return *folders;
}

fnd::Result<AppOptions> parseOptions(int argc, char** argv) {
    auto refuse = [](std::string message) {
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadOption, std::move(message));
    };
    AppOptions options;
    int first = 1;
    // "app" is recognized only as the first argument; anywhere else in list mode it is refused as
    // an unexpected argument.
    if (argc > 1 && std::strcmp(argv[1], "app") == 0) {
        options.mode = ProgramMode::App;
        first = 2;
    }
    const bool app = options.mode == ProgramMode::App;
    bool filesOnly = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Help and version are checked before app-mode file handling, so they work in both modes,
        // except after "--".
        if (!filesOnly && (arg == "-h" || arg == "--help")) {
            options.help = true;
            continue;
        }
        if (!filesOnly && arg == "--version") {
            options.version = true;
            continue;
        }
        // In app mode, the first "--" only switches to files-only; after it every argument,
        // including "--home" or a second "--", is a file. For example, "app a.ics -- --home" gives
        // the files ["a.ics", "--home"].
        if (app && (filesOnly || arg.rfind("--", 0) != 0 || arg == "--")) {
            if (!filesOnly && arg == "--")
                filesOnly = true;
            else
                options.openFiles.push_back(arg);
            continue;
        }
        // Also reached in app mode, because app mode passes on anything that starts with "--"
        // other than "--" itself.
        if (arg == "--list-holidays") {
            options.listHolidays = true;
            continue;
        }
        // List mode accepts no bare arguments.
        if (arg.rfind("--", 0) != 0)
            return refuse("unexpected argument '" + arg + "' (see --help)");
        // "--zone=UTC" splits into the option and "UTC". "--zone=" yields an empty value that the
        // checks below refuse, rather than taking the next argument.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        static const char* const known[] = {"--home",     "--contacts", "--today", "--zone",
                                            "--language", "--holidays", "--format"};
        static const char* const listOnly[] = {"--holidays", "--format"};
        static const char* const appOnly[] = {"--device", "--orientation", "--scale"};
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || arg == k;
        // The window options count as known only in app mode; in list mode they fall through to
        // "unknown option".
        for (const char* k : appOnly)
            isKnown = isKnown || (app && arg == k);
        // Options for the list alone get their own message in app mode instead of "unknown
        // option".
        for (const char* k : listOnly)
            if (app && arg == k)
                return refuse("option " + arg + " is not one of the app's (see --help)");
        if (!isKnown)
            return refuse("unknown option '" + arg + "' (see --help)");
        if (!hasValue) {
            if (i + 1 >= argc)
                return refuse("option " + arg + " needs a value");
            // The next argument is taken as the value even if it starts with "--": "--zone --home"
            // sets the zone to "--home".
            value = argv[++i];
        }
        if (arg == "--home") {
            if (value.empty())
                return refuse("--home needs a folder");
            options.home = value;
        } else if (arg == "--contacts") {
            if (value.empty())
                return refuse("--contacts needs an address book (a folder or a .vcf file)");
            // --contacts and --holidays add to what earlier uses gave; each other option keeps its
            // last value.
            options.contacts.push_back(value);
        } else if (arg == "--today") {
            if (value.empty())
                return refuse("--today needs a date, YYYY-MM-DD (without it: now)");
            options.today = value;
        } else if (arg == "--zone") {
            if (value.empty())
                return refuse("--zone needs a time zone, e.g. Europe/Prague (without it: the system's)");
            options.zone = value;
        } else if (arg == "--language") {
            if (value != "en" && value != "cs")
                return refuse("--language must be en or cs, not '" + value + "'");
            options.language = value;
        } else if (arg == "--holidays") {
            const std::vector<std::string> keys = splitList(value);
            if (keys.empty())
                return refuse(
                    "--holidays needs holiday group keys, comma-separated (--list-holidays shows them)");
            options.holidayGroups.insert(options.holidayGroups.end(), keys.begin(), keys.end());
        } else if (arg == "--device") {
            // The parser writes into options.display only when the value is accepted.
            if (!ui::parseDeviceKind(value, options.display.device))
                return refuse("--device must be phone, tall or tablet, not '" + value + "'");
        } else if (arg == "--orientation") {
            if (!ui::parseDisplayOrientation(value, options.display.orientation))
                return refuse("--orientation must be portrait or landscape, not '" + value + "'");
        } else if (arg == "--scale") {
            if (value != "1" && value != "2")
                return refuse("--scale must be 1 or 2, not '" + value + "'");
            // Left unset, scale stays 0, the fit-the-screen default set in AppOptions.
            options.display.scale = value == "2" ? 2 : 1;
        } else if (arg == "--format") {
            if (value == "text")
                options.format = OutputFormat::Text;
            else if (value == "json")
                options.format = OutputFormat::Json;
            else
                return refuse("--format must be text or json, not '" + value + "'");
        }
    }
    return options;
}

std::string versionText() {
    const fnd::Bundle& bundle = fnd::Bundle::main();
    // The display name is preferred and the bundle name used when it is empty. A build is shown in
    // parentheses only when present: "X", "1.0" and "7" give "X 1.0 (7)\n".
    std::string name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName").asString();
    if (name.empty())
        name = bundle.objectForInfoDictionaryKey("CFBundleName").asString();
    const std::string version = bundle.shortVersion();
    if (name.empty() || version.empty())
        return {};
    const std::string build = bundle.version();
    // The bundle's Info.plist is a file like any other: its texts are
    // written as outside text.
    return terminalText(name + " " + version + (build.empty() ? std::string() : " (" + build + ")")) + "\n";
}

std::string holidayGroupsText(OutputFormat format) {
    const fnd::Result<morvaines::HolidayData> data = morvaines::loadBundledHolidayData();
    if (!data)
        return {};
    std::string out;
    if (format == OutputFormat::Json) {
        out = "{\n  \"holidayGroups\": [";
        for (std::size_t i = 0; i < data->groups.size(); ++i) {
            // Only entries after the first get a leading comma. With no groups, the text is the
            // opening line, then "  ]" and "}".
            out += i ? ",\n    {\"key\": " : "\n    {\"key\": ";
            appendJsonString(out, data->groups[i].key);
            out += ", \"name\": ";
            appendJsonString(out, shownName(data->groups[i]));
            out += "}";
        }
        out += "\n  ]\n}\n";
        return out;
    }
    // The keys and names as the data files give them, written as outside text.
    std::vector<std::string> keys;
    // Widths are measured after terminalText so the padding matches what is printed. Each key is
    // padded to the longest one plus two spaces: with "cz" and "sk-extra" (8), "cz" is followed by
    // 8 spaces.
    std::size_t width = 0;
    for (const auto& group : data->groups) {
        keys.push_back(terminalText(group.key));
        width = std::max(width, keys.back().size());
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        out += keys[i] + std::string(width + 2 - keys[i].size(), ' ') +
               terminalText(shownName(data->groups[i])) + "\n";
    return out;
}

fnd::Status checkHolidayGroups(const std::vector<std::string>& keys) {
    // With no keys, succeeds without reading any data.
    if (keys.empty())
        return {};
    // The groups file alone tells the keys: the holidays themselves come
    // from the holiday store.
    const fnd::Result<std::vector<morvaines::HolidayGroupRecord>> groups =
        morvaines::loadBundledHolidayGroups();
    if (!groups)
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadEnvironment,
                          fnd::formatLocalized(
                              "Program_HolidayDataNotReadBecause", "the holiday data could not be read: %@",
                              fnd::kDefaultStringsTable, messageArguments({fnd::errorText(groups.error())})));
    // Keys are checked in the order given, and only the first unknown one is reported.
    for (const std::string& key : keys)
        if (std::none_of(groups->begin(), groups->end(), [&](const auto& g) { return g.key == key; }))
            return fnd::Error(kProgramErrorDomain, kProgramErrorBadOption,
                              "unknown holiday group '" + key + "' (--list-holidays shows them)");
    return {};
}

} // namespace app
