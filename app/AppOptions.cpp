#include "app/AppOptions.h"

#include "model/HolidayData.h"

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
        << "Starts the reminder store as the application does at every start (home folder, device\n"
        << "Contacts, store load, start-up update with the Contacts sync) and shows the event list,\n"
        << "the badge and the notification schedule.\n\n"
        << "Options:\n"
        << "  --home DIR            the application's home folder (default ./var/home)\n"
        << "  --contacts DIR        vCard folder of the device's Contacts: one folder per source with\n"
        << "                        Source.plist and *.vcf files (default: the shipped sample)\n"
        << "  --today DATE[ HH:MM]  today as YYYY-MM-DD, optionally with a time (default: now)\n"
        << "  --zone ZONE           time zone, e.g. Europe/Prague (default: the system's)\n"
        << "  --language en|cs      language of the texts (default en)\n"
        << "  --holidays KEYS       holiday groups to select, comma-separated group keys (e.g.\n"
        << "                        CZ_holidays,christianWestern); --list-holidays shows them all\n"
        << "  --list-holidays       the holiday groups with their keys and names (from the\n"
        << "                        application's holiday data, resources/holidays/groups.tsv)\n"
        << "  --format text|json    output (default text)\n"
        << "  -h, --help            this text\n";
    return out.str();
}

bool parseOptions(int argc, char** argv, AppOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        if (arg == "--list-holidays") {
            options.listHolidays = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument '" + arg + "' (see --help)";
            return false;
        }
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        static const char* const known[] = {"--home", "--contacts", "--today", "--zone",
                                            "--language", "--holidays", "--format"};
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || arg == k;
        if (!isKnown) {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (arg == "--home") {
            if (value.empty()) {
                error = "--home needs a folder";
                return false;
            }
            options.home = value;
        } else if (arg == "--contacts") {
            if (value.empty()) {
                error = "--contacts needs a folder";
                return false;
            }
            options.contacts = value;
        } else if (arg == "--today") {
            options.today = value;
        } else if (arg == "--zone") {
            options.zone = value;
        } else if (arg == "--language") {
            if (value != "en" && value != "cs") {
                error = "--language must be en or cs, not '" + value + "'";
                return false;
            }
            options.language = value;
        } else if (arg == "--holidays") {
            for (auto& key : splitList(value))
                options.holidayGroups.push_back(key);
        } else if (arg == "--format") {
            if (value == "text")
                options.format = OutputFormat::Text;
            else if (value == "json")
                options.format = OutputFormat::Json;
            else {
                error = "--format must be text or json, not '" + value + "'";
                return false;
            }
        }
    }
    return true;
}

std::string holidayGroupsText() {
    const std::optional<morvaines::HolidayData> data = morvaines::loadBundledHolidayData();
    std::ostringstream out;
    if (!data)
        return {};
    std::size_t width = 0;
    for (const auto& group : data->groups)
        width = std::max(width, group.key.size());
    for (const auto& group : data->groups)
        out << group.key << std::string(width + 2 - group.key.size(), ' ') << group.name << "\n";
    return out.str();
}

} // namespace app
