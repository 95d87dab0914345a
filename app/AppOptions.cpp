#include "app/AppOptions.h"

#include "app/AppReport.h"
#include "model/HolidayData.h"
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace app {

namespace {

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

} // namespace

std::string usageText(const char* program) {
    std::ostringstream out;
    out << "Usage: " << program << " [options]\n"
        << "       " << program << " app [app options] [FILE...]\n"
        << "Starts the reminder store as the application does at every start (home folder, device\n"
        << "Contacts, store load, start-up update with the Contacts sync) and shows the event list,\n"
        << "the badge and the notification schedule.\n\n"
        << "Options:\n"
        << "  --home DIR            the application's home folder, its settings and caches inside it\n"
        << "                        (default: $XDG_DATA_HOME/morvaines, $XDG_CONFIG_HOME/morvaines and\n"
        << "                        $XDG_CACHE_HOME/morvaines, by default in ~/.local/share, ~/.config\n"
        << "                        and ~/.cache)\n"
        << "  --contacts PATH       an address book that is part of the device's Contacts, read where it\n"
        << "                        is: a folder of .vcf files (one contact per file, with a displayname\n"
        << "                        file, as CardDAV sync tools keep them; or several per file), one .vcf\n"
        << "                        file, or a folder of such folders; 'sample' for the invented people\n"
        << "                        the application ships (read-only). Give it again for more address\n"
        << "                        books. The choice is remembered in the settings (default: the address\n"
        << "                        books chosen before, else those of khard's and vdirsyncer's\n"
        << "                        configurations)\n"
        << "  --today DATE[ HH:MM]  today as YYYY-MM-DD, optionally with a time (default: now)\n"
        << "  --zone ZONE           time zone, e.g. Europe/Prague (default: the system's)\n"
        << "  --language en|cs      language of the texts (default en)\n"
        << "  --holidays KEYS       holiday groups to select, comma-separated group keys (e.g.\n"
        << "                        CZ_holidays,christianWestern); --list-holidays shows them all\n"
        << "  --list-holidays       the holiday groups with their keys and names (from the\n"
        << "                        application's holiday data, resources/holidays/groups.tsv)\n"
        << "  --format text|json    output (default text)\n"
        << "  --version             the program's name and version\n"
        << "  -h, --help            this text\n\n"
        << "app: runs the whole application in a desktop window, on the same home folder. FILEs\n"
        << "(paths or file: URLs) ending in .morvainesbackup are offered for restoring, those ending\n"
        << "in .mvxport for importing. When the application runs already on that home, the files are\n"
        << "handed to it and this start ends. It takes --home, --contacts, --today, --zone and\n"
        << "--language, and:\n"
        << "  --device phone|tall|tablet   the device shown (default tall: 320x568 points)\n"
        << "  --orientation portrait|landscape\n"
        << "  --scale 1|2           pixels per point (default: 2 when the window fits the screen's\n"
        << "                        usable area so, else 1)\n";
    return out.str();
}

fnd::Result<fnd::AppFolders> appFolders(const AppOptions& options) {
    if (!options.home.empty())
        return fnd::AppFolders::inHome(options.home);
    auto folders = fnd::AppFolders::xdg(kApplicationFolderName);
    if (!folders)
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadEnvironment,
                          folders.error().localizedDescription() + "; give the home folder with --home");
    return *folders;
}

fnd::Result<AppOptions> parseOptions(int argc, char** argv) {
    auto refuse = [](std::string message) {
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadOption, std::move(message));
    };
    AppOptions options;
    int first = 1;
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
        if (!filesOnly && (arg == "-h" || arg == "--help")) {
            options.help = true;
            continue;
        }
        if (!filesOnly && arg == "--version") {
            options.version = true;
            continue;
        }
        if (app && (filesOnly || arg.rfind("--", 0) != 0 || arg == "--")) {
            if (!filesOnly && arg == "--")
                filesOnly = true;
            else
                options.openFiles.push_back(arg);
            continue;
        }
        if (arg == "--list-holidays") {
            options.listHolidays = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0)
            return refuse("unexpected argument '" + arg + "' (see --help)");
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
        for (const char* k : appOnly)
            isKnown = isKnown || (app && arg == k);
        for (const char* k : listOnly)
            if (app && arg == k)
                return refuse("option " + arg + " is not one of the app's (see --help)");
        if (!isKnown)
            return refuse("unknown option '" + arg + "' (see --help)");
        if (!hasValue) {
            if (i + 1 >= argc)
                return refuse("option " + arg + " needs a value");
            value = argv[++i];
        }
        if (arg == "--home") {
            if (value.empty())
                return refuse("--home needs a folder");
            options.home = value;
        } else if (arg == "--contacts") {
            if (value.empty())
                return refuse("--contacts needs an address book (a folder or a .vcf file)");
            options.contacts.push_back(value);
        } else if (arg == "--today") {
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
            for (auto& key : splitList(value))
                options.holidayGroups.push_back(key);
        } else if (arg == "--device") {
            if (!ui::parseDeviceKind(value, options.display.device))
                return refuse("--device must be phone, tall or tablet, not '" + value + "'");
        } else if (arg == "--orientation") {
            if (!ui::parseDisplayOrientation(value, options.display.orientation))
                return refuse("--orientation must be portrait or landscape, not '" + value + "'");
        } else if (arg == "--scale") {
            if (value != "1" && value != "2")
                return refuse("--scale must be 1 or 2, not '" + value + "'");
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
    std::string name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName").asString();
    if (name.empty())
        name = bundle.objectForInfoDictionaryKey("CFBundleName").asString();
    const std::string version = bundle.shortVersion();
    if (name.empty() || version.empty())
        return {};
    const std::string build = bundle.version();
    return name + " " + version + (build.empty() ? std::string() : " (" + build + ")") + "\n";
}

std::string holidayGroupsText(OutputFormat format) {
    const fnd::Result<morvaines::HolidayData> data = morvaines::loadBundledHolidayData();
    if (!data)
        return {};
    std::string out;
    if (format == OutputFormat::Json) {
        out = "{\n  \"holidayGroups\": [";
        for (std::size_t i = 0; i < data->groups.size(); ++i) {
            out += i ? ",\n    {\"key\": " : "\n    {\"key\": ";
            appendJsonString(out, data->groups[i].key);
            out += ", \"name\": ";
            appendJsonString(out, data->groups[i].name);
            out += "}";
        }
        out += "\n  ]\n}\n";
        return out;
    }
    std::size_t width = 0;
    for (const auto& group : data->groups)
        width = std::max(width, group.key.size());
    for (const auto& group : data->groups)
        out += group.key + std::string(width + 2 - group.key.size(), ' ') + group.name + "\n";
    return out;
}

fnd::Status checkHolidayGroups(const std::vector<std::string>& keys) {
    if (keys.empty())
        return {};
    const fnd::Result<morvaines::HolidayData> data = morvaines::loadBundledHolidayData();
    if (!data)
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadEnvironment,
                          "the holiday data could not be read: " + data.error().localizedDescription());
    for (const std::string& key : keys)
        if (std::none_of(data->groups.begin(), data->groups.end(),
                         [&](const auto& g) { return g.key == key; }))
            return fnd::Error(kProgramErrorDomain, kProgramErrorBadOption,
                              "unknown holiday group '" + key + "' (--list-holidays shows them)");
    return {};
}

} // namespace app
