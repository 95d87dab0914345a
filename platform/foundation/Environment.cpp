#include "platform/foundation/Environment.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace fnd {

namespace {

// The zone `zone`, read from `file`.
SystemTimeZone systemZone(TimeZone zone, std::string file) {
    SystemTimeZone system;
    system.zone = std::move(zone);
    system.file = std::move(file);
    return system;
}

// UTC standing in for a zone that can't be read from `file`, with the line
// that says so: `format` names each of `arguments` with a %@.
SystemTimeZone utcStandingIn(std::string file, std::string format, std::vector<std::string> arguments) {
    // The zone folder's UTC where it has one, as TimeZone::current() finds it by the name.
    SystemTimeZone system = systemZone(TimeZone::named("UTC").value_or(TimeZone::utc()), std::move(file));
    std::size_t from = 0;
    for (const std::string& argument : arguments) {
        const std::size_t at = format.find("%@", from);
        system.problem.append(format, from, at - from).append(argument);
        from = at + 2;
    }
    system.problem.append(format, from);
    system.problemFormat = std::move(format);
    system.problemArguments = std::move(arguments);
    return system;
}

std::mutex gMutex;
std::shared_ptr<const Environment> gEnvironment;
std::atomic<std::uint64_t> gGeneration{1};

std::shared_ptr<const Environment>& slot() {
    if (!gEnvironment)
        gEnvironment = std::make_shared<const Environment>(Environment::fromSystem());
    return gEnvironment;
}

std::string localeFromPosix(const std::string& value) {
    // "cs_CZ.UTF-8@euro" -> "cs_CZ"
    std::string s = value.substr(0, value.find_first_of(".@"));
    if (s.empty() || s == "C" || s == "POSIX")
        return "en_US";
    return s;
}

} // namespace

namespace {

namespace fs = std::filesystem;

// The largest zone file read (those of the zone folder are some kilobytes),
// and the largest of the zone folder's other files read (its list of
// names, tzdata.zi, some hundred kilobytes).
constexpr std::uintmax_t kLargestZoneFile = 1 << 20;
constexpr std::uintmax_t kLargestListFile = 16 << 20;

// The bytes of the regular file at `path` (links followed), of at most
// `most`: nothing for what is no such file. A pipe or a device there is
// never waited for.
std::optional<std::string> regularFileBytes(const fs::path& path, std::uintmax_t most) {
    const Result<Data> bytes = FileManager::readRegularFile(path, most, FileManager::Links::Followed);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The zone a zone folder's name is ("Europe/Prague"; "posix/" and "right/"
// dropped), when it names one.
std::optional<TimeZone> knownZone(std::string name) {
    for (std::string_view prefix : {"posix/", "right/"})
        if (name.starts_with(prefix))
            name.erase(0, prefix.size());
    if (name.empty())
        return std::nullopt;
    return TimeZone::named(name);
}

// The zone a path names by its place under the zone folder.
std::optional<TimeZone> zoneByPlace(const fs::path& path, const fs::path& zoneFolder) {
    const fs::path inside = path.lexically_normal().lexically_relative(zoneFolder.lexically_normal());
    if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".")
        return std::nullopt;
    return knownZone(inside.generic_string());
}

// The names in the zone folder that are old names of a zone named
// otherwise now: the links tzdata.zi lists ("L Asia/Kolkata
// Asia/Calcutta"), where the folder has that file.
std::set<std::string> zoneAliases(const fs::path& zoneFolder) {
    std::set<std::string> aliases;
    std::istringstream in(regularFileBytes(zoneFolder / "tzdata.zi", kLargestListFile).value_or(""));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, target, alias;
        if (fields >> kind >> target >> alias && kind == "L")
            aliases.insert(alias);
    }
    return aliases;
}

// The zone of a zone file: by its place under the zone folder, following
// its links one by one (so "Europe/Bratislava" stays that, though it links
// to Prague); the first place that names a zone counts, also a link's
// target; so does a place under another zone folder
// (".../zoneinfo/Europe/Prague") of a link to nothing. Else the zone the
// file itself gives, as the C library reads it (nothing when it gives
// none): named as the zone file of the zone folder with the same bytes, the
// one `likely` names first (then a place under another zone folder), else a
// zone's current name before its old ones ("Asia/Kolkata", not
// "Asia/Calcutta"); else by the path, the zone as read from it.
std::optional<TimeZone> zoneOfFile(fs::path path, const fs::path& zoneFolder, const std::string& likely) {
    std::error_code ec;
    const fs::path given = fs::absolute(path, ec).lexically_normal();
    // The places under other zone folders on the way.
    std::vector<std::string> places;
    for (int links = 0; links < 40; ++links) {
        // A link to a zone names it, even where the zone files are missing
        // (the zones are known without them).
        if (auto zone = zoneByPlace(path, zoneFolder))
            return zone;
        const std::string text = path.lexically_normal().generic_string();
        if (const std::size_t at = text.rfind("/zoneinfo/"); at != std::string::npos)
            places.push_back(text.substr(at + 10));
        if (!fs::is_symlink(path, ec))
            break;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    // A link to nothing there names the zone of its place as a link into
    // the zone folder does (the system's tools link /etc/localtime to
    // "../usr/share/zoneinfo/Europe/Prague").
    if (!fs::exists(path, ec)) {
        for (const std::string& place : places)
            if (auto zone = knownZone(place))
                return zone;
        return std::nullopt;
    }
    const std::optional<TimeZone> read = TimeZone::named(given.string());
    if (!read)
        return std::nullopt;
    // The bytes to name it by. Read again, they may be another file's
    // (written meanwhile): named after those, the zone is that file's.
    const std::optional<std::string> bytes = regularFileBytes(path, kLargestZoneFile);
    if (!bytes)
        return read;
    auto same = [&](const fs::path& other) {
        std::error_code sizeError;
        return fs::file_size(other, sizeError) == bytes->size() && !sizeError &&
               regularFileBytes(other, kLargestZoneFile) == bytes;
    };
    std::vector<std::string> likelyNames = places;
    if (!likely.empty())
        likelyNames.insert(likelyNames.begin(), likely);
    for (const std::string& name : likelyNames)
        if (fs::path(name).is_relative() && name.find("..") == std::string::npos && same(zoneFolder / name))
            if (auto known = knownZone(name))
                return known;
    // Each match: whether it is an old name (a link), and its name.
    std::vector<std::pair<bool, std::string>> matches;
    const std::set<std::string> aliases = zoneAliases(zoneFolder);
    for (fs::recursive_directory_iterator it(zoneFolder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(zoneFolder).generic_string();
        const std::string top = fs::path(name).begin()->string();
        if (it->is_directory(ec) && (top == "posix" || top == "right")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && same(it->path()))
            matches.emplace_back(it->is_symlink(ec) || aliases.count(name), name);
    }
    std::sort(matches.begin(), matches.end());
    for (const auto& match : matches)
        if (auto zone = knownZone(match.second))
            return zone;
    return read;
}

// The zone of the zone files in `zoneDirectory`.
SystemTimeZone zoneOfZoneFiles(const fs::path& zoneDirectory, const fs::path& zoneFolder) {
    std::error_code ec;
    const fs::path localtime = zoneDirectory / "localtime";
    const fs::path timezone = zoneDirectory / "timezone";
    std::string named;
    if (const auto text = regularFileBytes(timezone, kLargestListFile)) {
        named = text->substr(0, text->find('\n'));
        // Editors and tools may leave a '\r' or blanks at the end.
        while (!named.empty() && std::isspace(static_cast<unsigned char>(named.back())))
            named.pop_back();
    }
    const bool hasLocaltime = fs::exists(fs::symlink_status(localtime, ec));
    if (hasLocaltime)
        if (auto zone = zoneOfFile(localtime, zoneFolder, named))
            return systemZone(std::move(*zone), localtime.string());
    if (auto zone = knownZone(named))
        return systemZone(std::move(*zone), localtime.string());
    // Without either file the C library takes UTC: that is the system's zone.
    if (!hasLocaltime && !fs::exists(timezone, ec))
        return systemZone(TimeZone::named("UTC").value_or(TimeZone::utc()), localtime.string());
    return utcStandingIn(localtime.string(),
                         "the system's time zone can't be read from %@ or %@; UTC is used",
                         {localtime.string(), timezone.string()});
}

// TZ's value without the leading ':' the C library drops.
std::string_view tzSpecification(std::string_view value) {
    if (!value.empty() && value.front() == ':')
        value.remove_prefix(1);
    return value;
}

// The file the C library reads TZ's zone from: its path, else its name in
// the zone folder; none for an empty TZ.
std::string fileOfTZ(std::string_view value, const fs::path& zoneFolder) {
    const std::string_view spec = tzSpecification(value);
    if (spec.empty())
        return {};
    return spec.front() == '/' ? std::string(spec) : (zoneFolder / std::string(spec)).string();
}

} // namespace

std::string systemZoneFolder() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

std::optional<TimeZone> zoneOfTZ(std::string_view value, std::string_view zoneFolderText, std::string* why) {
    auto none = [&](const char* reason) -> std::optional<TimeZone> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const fs::path zoneFolder(zoneFolderText);
    const std::string text(tzSpecification(value));
    // An empty TZ is UTC to the C library.
    if (text.empty())
        return TimeZone::named("UTC").value_or(TimeZone::utc());
    std::error_code ec;
    const fs::path file = fileOfTZ(text, zoneFolder);
    const bool rule = TimeZone::isPosixRule(text);
    if (fs::is_regular_file(file, ec)) {
        if (auto zone = zoneOfFile(file, zoneFolder, {}))
            return zone;
        if (!rule)
            return none("a file that is no time zone known here");
    }
    // A name is a zone's only where the zone folder has its file, as for
    // the C library: ICU's own aliases of no zone file (JST, IST, PST ...)
    // are names the C library reads as a rule without an offset, UTC.
    if (rule) {
        if (auto zone = TimeZone::fromPosixRule(text))
            return zone;
        return none("a rule this program can't follow");
    }
    return none("which names no time zone known here");
}

std::optional<TimeZone> zoneOfTZ(std::string_view value, std::string* why) {
    return zoneOfTZ(value, systemZoneFolder(), why);
}

std::optional<std::string> zoneNameOfTZ(std::string_view value, std::string_view zoneFolder,
                                        std::string* why) {
    if (auto zone = zoneOfTZ(value, zoneFolder, why))
        return zone->name();
    return std::nullopt;
}

std::optional<std::string> zoneNameOfTZ(std::string_view value, std::string* why) {
    return zoneNameOfTZ(value, systemZoneFolder(), why);
}

SystemTimeZone readSystemTimeZone(const char* tz, std::string_view zoneDirectory,
                                  std::string_view zoneFolder) {
    if (!tz)
        return zoneOfZoneFiles(fs::path(zoneDirectory), fs::path(zoneFolder));
    std::string file = fileOfTZ(tz, fs::path(zoneFolder));
    std::string why;
    if (auto zone = zoneOfTZ(tz, zoneFolder, &why))
        return systemZone(std::move(*zone), std::move(file));
    // UTC stands in for a TZ that gives no zone (the zone files are not
    // looked at), as the C library takes most of them: a rule the program
    // can't follow it may follow, so the line says what the program does.
    return utcStandingIn(std::move(file), "TZ is '%@', " + why + "; UTC is used", {tz});
}

SystemTimeZone readSystemTimeZone(std::string_view zoneDirectory) {
    return readSystemTimeZone(std::getenv("TZ"), zoneDirectory, systemZoneFolder());
}

std::string systemTimeZoneName(std::string_view zoneDirectory) {
    return readSystemTimeZone(zoneDirectory).name();
}

void settleLibraryTimeZones() {
    // ICU looks for the host's zone only while it has no default.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    // The C library reads its zone at the first conversion of a time and
    // keeps it until asked for TZ's current value: a TZ of ":" alone is UTC
    // without a file.
    const char* tz = std::getenv("TZ");
    const std::optional<std::string> given = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", ":", 1);
    ::tzset();
    if (given)
        ::setenv("TZ", given->c_str(), 1);
    else
        ::unsetenv("TZ");
}

Environment Environment::fromSystem() {
    Environment env;
    env.timeZone = systemTimeZoneName();
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang)
        lang = std::getenv("LANG");
    env.locale = localeFromPosix(lang ? lang : "");
    env.languages.clear();
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::stringstream ss(list);
        std::string item;
        while (std::getline(ss, item, ':'))
            if (!item.empty())
                env.languages.push_back(item.substr(0, item.find('_')));
    }
    if (env.languages.empty())
        env.languages.push_back(env.locale.substr(0, env.locale.find('_')));
    if (const char* home = std::getenv("HOME"); home && *home)
        env.userHome = home;
    return env;
}

std::shared_ptr<const Environment> environment() {
    std::lock_guard lock(gMutex);
    return slot();
}

void setEnvironment(Environment env) {
    auto next = std::make_shared<const Environment>(std::move(env));
    std::lock_guard lock(gMutex);
    gEnvironment = std::move(next);
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t environmentGeneration() {
    return gGeneration.load(std::memory_order_acquire);
}

Date Date::systemNow() {
    using namespace std::chrono;
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return Date::fromUnixTime(unix);
}

Date now() {
    auto env = environment();
    return env->clock ? env->clock() : Date::systemNow();
}

std::string currentTimeZoneName() {
    auto env = environment();
    return env->timeZone.empty() ? systemTimeZoneName() : env->timeZone;
}

std::string currentLocaleIdentifier() {
    return environment()->locale;
}

std::vector<std::string> preferredLanguages() {
    return environment()->languages;
}

} // namespace fnd
