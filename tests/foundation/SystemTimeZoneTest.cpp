#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kZoneFolder = "/usr/share/zoneinfo";

// Seconds east of UTC in winter and in summer of 2026 (UTC noons).
std::pair<int, int> offsets(const fnd::TimeZone& zone) {
    return {zone.secondsFromGMT(fnd::Date::fromUnixTime(1768392000)),  // 2026-01-14
            zone.secondsFromGMT(fnd::Date::fromUnixTime(1784030400))}; // 2026-07-14
}

// The zone files of a system whose zone is Prague (/etc/localtime a link,
// as the system's tools make it), and TZ read as the C library reads it.
TEST(SystemTimeZoneTest, TZIsReadAsTheCLibraryReadsIt) {
    testsupport::TempDir etc;
    fs::create_symlink(fs::path(kZoneFolder) / "Europe/Prague", etc / "localtime");
    testsupport::writeFile(etc / "not-a-zone", "hello\n");
    const std::string localtime = (etc / "localtime").string();
    struct Case {
        std::optional<std::string> tz; // none: unset
        std::string name;
        bool problem;
    };
    const Case cases[] = {
        {std::nullopt, "Europe/Prague", false},
        {"", "UTC", false}, // empty: UTC, as the C library takes it
        {":", "UTC", false},
        {"Europe/Vienna", "Europe/Vienna", false},
        {":Europe/Vienna", "Europe/Vienna", false},
        {"Europe/Bratislava", "Europe/Bratislava", false}, // a link keeps the name chosen
        {":/usr/share/zoneinfo/Europe/Vienna", "Europe/Vienna", false},
        {"/usr/share/zoneinfo/posix/Asia/Tokyo", "Asia/Tokyo", false},
        {":" + localtime, "Europe/Prague", false},
        {"UTC0", "UTC", false},
        {"<+0330>-3:30", "GMT+03:30", false},
        {"JST-9", "GMT+09:00", false},
        {"<-03>3", "GMT-03:00", false},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", false},
        {"EST5EDT", "EST5EDT", false},
        {"Etc/GMT-9", "Etc/GMT-9", false},
        {"Japan", "Japan", false}, // a link of the zone files
        // No zone: UTC, as the C library takes it (not the zone files'
        // zone), and that is said. ICU's own aliases name no zone file:
        // the C library reads them as a name without an offset.
        {"Europe/Prauge", "UTC", true},
        {":/nowhere/Europe/Prague", "UTC", true},
        {":" + (etc / "not-a-zone").string(), "UTC", true},
        {"JST", "UTC", true},
        {"PST", "UTC", true},
        // Rules the C library follows and this program can't: days
        // counting 29 February, an offset of a whole day, the C library's
        // default rule after a comma.
        {"CET-1CEST,100,200", "UTC", true},
        {"EST-24", "UTC", true},
        {"EST5EDT,", "UTC", true},
        {"CET-1CEST,M3.5.0/30,M10.5.0", "CET-1CEST,M3.5.0/30,M10.5.0", false}, // a change after the day's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz ? "TZ=" + *c.tz : std::string("TZ unset"));
        const fnd::SystemTimeZone zone =
            fnd::readSystemTimeZone(c.tz ? c.tz->c_str() : nullptr, etc.path().string(), kZoneFolder);
        EXPECT_EQ(zone.name(), c.name);
        EXPECT_EQ(!zone.problem.empty(), c.problem) << zone.problem;
        if (c.problem) {
            // What the program does, without a word of what the C library does.
            EXPECT_TRUE(zone.problem.starts_with("TZ is '" + *c.tz + "', ")) << zone.problem;
            EXPECT_TRUE(zone.problem.ends_with("; UTC is used")) << zone.problem;
        }
        EXPECT_TRUE(fnd::TimeZone::named(zone.name())) << "a zone the rest of the program can use";
    }
}

// A zone's name is one the zone folder has a file of; ICU's legacy aliases
// (JST for Asia/Tokyo, IST, PST, BST, CTT) have none and name no zone.
TEST(SystemTimeZoneTest, ANameIsAZoneWhereTheZoneFolderHasItsFile) {
    struct Case {
        const char* value;
        std::optional<std::string> name;
    } cases[] = {
        {"JST", std::nullopt},  {"IST", std::nullopt},
        {"PST", std::nullopt},  {"BST", std::nullopt},
        {"CTT", std::nullopt},  {"Asia/Tokyo", "Asia/Tokyo"},
        {"JST-9", "GMT+09:00"}, {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"UTC", "UTC"},         {"Etc/GMT-9", "Etc/GMT-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string why;
        EXPECT_EQ(fnd::zoneNameOfTZ(c.value, kZoneFolder, &why), c.name);
        EXPECT_EQ(why.empty(), c.name.has_value()) << why;
    }
    // A zone folder without the file: the name is no zone's there either.
    testsupport::TempDir folder;
    fs::create_directories(folder / "Asia");
    fs::copy_file(fs::path(kZoneFolder) / "Asia/Tokyo", folder / "Asia/Tokyo");
    EXPECT_EQ(fnd::zoneNameOfTZ("Asia/Tokyo", folder.path().string()), "Asia/Tokyo");
    EXPECT_EQ(fnd::zoneNameOfTZ("Europe/Prague", folder.path().string()), std::nullopt);
}

TEST(SystemTimeZoneTest, ZoneFilesNameTheZoneByLinkOrByContents) {
    // /etc/localtime a copy of a zone file: the zone with the same contents,
    // the one /etc/timezone names when it is one of them.
    {
        testsupport::TempDir etc;
        fs::copy_file(fs::path(kZoneFolder) / "Europe/Prague", etc / "localtime");
        const fnd::SystemTimeZone copy = fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder);
        EXPECT_TRUE(copy.problem.empty()) << copy.problem;
        const auto zone = fnd::TimeZone::named(copy.name());
        ASSERT_TRUE(zone) << copy.name();
        EXPECT_EQ(offsets(*zone), std::make_pair(3600, 7200)) << copy.name();
        testsupport::writeFile(etc / "timezone", "Europe/Bratislava\n");
        EXPECT_EQ(fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder).name(),
                  "Europe/Bratislava");
    }
    // A copy is named by the zone's current name, not one of its old names
    // (links to it in the zone folder, sorted before it).
    for (const char* zone : {"America/Nuuk", "Asia/Kolkata", "Europe/Prague", "Asia/Ho_Chi_Minh"}) {
        SCOPED_TRACE(zone);
        testsupport::TempDir etc;
        fs::copy_file(fs::path(kZoneFolder) / zone, etc / "localtime");
        EXPECT_EQ(fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder).name(), zone);
        EXPECT_EQ(fnd::zoneNameOfTZ((etc / "localtime").string(), kZoneFolder), zone);
    }
    // The link wins over /etc/timezone, as the C library reads only the link.
    {
        testsupport::TempDir etc;
        fs::create_symlink(fs::path(kZoneFolder) / "Asia/Tokyo", etc / "localtime");
        testsupport::writeFile(etc / "timezone", "Europe/Prague\n");
        EXPECT_EQ(fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder).name(), "Asia/Tokyo");
    }
    // Neither file: UTC, as the C library takes it. A file that names no
    // zone: UTC too, said.
    {
        testsupport::TempDir etc;
        const fnd::SystemTimeZone none = fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder);
        EXPECT_EQ(none.name(), "UTC");
        EXPECT_TRUE(none.problem.empty()) << none.problem;
        testsupport::writeFile(etc / "timezone", "Nowhere/City\n");
        const fnd::SystemTimeZone bad = fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder);
        EXPECT_EQ(bad.name(), "UTC");
        EXPECT_NE(bad.problem.find("UTC is used"), std::string::npos) << bad.problem;
    }
}

TEST(SystemTimeZoneTest, PosixRulesKeepTheirOwnOffsetsAndChanges) {
    struct Case {
        const char* rule;
        int winter, summer; // seconds east of UTC
    };
    const Case cases[] = {
        {"UTC0", 0, 0},
        {"<+0330>-3:30", 12600, 12600},
        {"EST5", -18000, -18000},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 3600, 7200},
        {"EST5EDT", -18000, -14400},                    // the C library's default rule
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 39600, 36000}, // the southern summer
        {"XXX-1YYY-3,J60,J300", 3600, 10800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto zone = fnd::TimeZone::named(c.rule);
        ASSERT_TRUE(zone);
        EXPECT_EQ(offsets(*zone), std::make_pair(c.winter, c.summer));
    }
    // Central Europe's spring change: 2026-03-29 01:00 UTC.
    const auto cet = fnd::TimeZone::named("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto change =
        cet->nextDaylightSavingTimeTransition(fnd::Date::fromUnixTime(1772323200)); // 2026-03-01
    ASSERT_TRUE(change);
    EXPECT_EQ(change->unixTime(), 1774746000);
    // The 60th day without 29 February is 1 March, in every year.
    const auto julian = fnd::TimeZone::named("XXX-1YYY-3,J60/0,J300/0");
    EXPECT_EQ(julian->secondsFromGMT(fnd::Date::fromUnixTime(1709251200 - 3600 * 2)),
              3600);                                                               // 2024-02-29 22:00
    EXPECT_EQ(julian->secondsFromGMT(fnd::Date::fromUnixTime(1709251200)), 10800); // 2024-03-01 00:00

    for (const char* notOne : {"", "Europe/Prauge", "UTC", "AB0", "CET-1CEST,M13.1.0,M10.5.0", "CET-25"})
        EXPECT_FALSE(fnd::TimeZone::fromPosixRule(notOne)) << notOne;
}

// A POSIX rule is the zone it stands for, to the zone and to everything
// made of it: offsets and changes of time, the day and time a calendar
// reads, the text a formatter writes (the status bar's clock), across a
// year, every six hours and a second either side of each change and of
// each local midnight.
TEST(SystemTimeZoneTest, APosixRuleIsTheNamedZoneItStandsFor) {
    struct Case {
        const char* rule;
        const char* zone;
    };
    const Case cases[] = {
        {"JST-9", "Asia/Tokyo"},
        {"<+0530>-5:30", "Asia/Kolkata"},
        {"<-03>3", "America/Sao_Paulo"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Prague"},
        {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "Australia/Sydney"},
    };
    const double start = 1767225600, end = 1798761600; // 2026-01-01 to 2027-01-01 UTC
    auto transitions = [&](const fnd::TimeZone& zone) {
        std::vector<double> out;
        for (auto at = zone.nextDaylightSavingTimeTransition(fnd::Date::fromUnixTime(start));
             at && at->unixTime() < end; at = zone.nextDaylightSavingTimeTransition(*at))
            out.push_back(at->unixTime());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " as " + c.zone);
        const auto rule = fnd::TimeZone::named(c.rule);
        const auto named = fnd::TimeZone::named(c.zone);
        ASSERT_TRUE(rule && named);
        const std::vector<double> changes = transitions(*named);
        EXPECT_EQ(transitions(*rule), changes);
        std::vector<double> instants;
        for (double t = start; t < end; t += 6 * 3600)
            instants.push_back(t);
        for (const double change : changes)
            for (const double near : {change - 1, change, change + 1})
                instants.push_back(near);
        const fnd::Calendar ruleCalendar(fnd::CalendarIdentifier::Gregorian, *rule);
        const fnd::Calendar namedCalendar(fnd::CalendarIdentifier::Gregorian, *named);
        for (double t = start; t < end; t += 86400) {
            const double midnight = namedCalendar.startOfDay(fnd::Date::fromUnixTime(t)).unixTime();
            for (const double near : {midnight - 1, midnight})
                instants.push_back(near);
        }
        const fnd::DateFormatter rulePattern("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", *rule);
        const fnd::DateFormatter namedPattern("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", *named);
        const fnd::DateFormatter ruleClock(fnd::DateFormatterStyle::None, fnd::DateFormatterStyle::Short,
                                           "en_US", *rule);
        const fnd::DateFormatter namedClock(fnd::DateFormatterStyle::None, fnd::DateFormatterStyle::Short,
                                            "en_US", *named);
        for (const double t : instants) {
            const fnd::Date at = fnd::Date::fromUnixTime(t);
            SCOPED_TRACE(namedPattern.string(at));
            ASSERT_EQ(rule->secondsFromGMT(at), named->secondsFromGMT(at));
            ASSERT_EQ(rule->daylightSavingTimeOffset(at), named->daylightSavingTimeOffset(at));
            ASSERT_EQ(ruleCalendar.components(fnd::kYearMonthDayTime, at),
                      namedCalendar.components(fnd::kYearMonthDayTime, at));
            ASSERT_EQ(ruleCalendar.yearMonthDay(at), namedCalendar.yearMonthDay(at));
            ASSERT_EQ(ruleCalendar.startOfDay(at), namedCalendar.startOfDay(at));
            ASSERT_EQ(rulePattern.string(at), namedPattern.string(at));
            ASSERT_EQ(ruleClock.string(at), namedClock.string(at));
        }
    }
}

// The C library's reading of a zone (what `date` shows): TZ set to `tz`
// (and TZDIR to `zoneFolder`, when given) for the while.
class CLibraryZone {
public:
    explicit CLibraryZone(const std::string& tz, std::optional<std::string> zoneFolder = std::nullopt)
        : tz_(std::in_place, "TZ", tz) {
        if (zoneFolder)
            tzdir_.emplace("TZDIR", zoneFolder);
        ::tzset();
    }
    // A zone file: TZ its path.
    explicit CLibraryZone(const fs::path& file) : CLibraryZone(":" + file.string()) {}
    ~CLibraryZone() {
        tzdir_.reset();
        tz_.reset();
        ::tzset();
    }
    CLibraryZone(const CLibraryZone&) = delete;
    CLibraryZone& operator=(const CLibraryZone&) = delete;

    std::tm at(std::time_t t) const {
        std::tm local{};
        ::localtime_r(&t, &local);
        return local;
    }

private:
    std::optional<testsupport::ScopedVariable> tz_;
    std::optional<testsupport::ScopedVariable> tzdir_;
};

// A second either side of every change of time `zone` makes from `from` to
// `to`, and of the local midnights (as the C library's `system` reads them)
// the day before each, of it and after it.
std::vector<std::time_t> nearChanges(const fnd::TimeZone& zone, const CLibraryZone& system, std::time_t from,
                                     std::time_t to) {
    std::vector<std::time_t> instants;
    for (auto change = zone.nextDaylightSavingTimeTransition(fnd::Date::fromUnixTime(from));
         change && change->unixTime() < to; change = zone.nextDaylightSavingTimeTransition(*change)) {
        const auto t = static_cast<std::time_t>(change->unixTime());
        for (const std::time_t near : {t - 1, t, t + 1})
            instants.push_back(near);
        for (const std::time_t day : {t - 86400, t, t + 86400}) {
            const std::tm local = system.at(day);
            const std::time_t midnight = day - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
            for (const std::time_t near : {midnight - 1, midnight})
                instants.push_back(near);
        }
    }
    return instants;
}

// At each of `instants` `zone` is the C library's `system`: the offset,
// whether it is summer time, the day a calendar reads; and the local time
// the calendar reads back to the instant (this one, or the first of the two
// where the clocks went back over it).
void expectTheCLibrarysTimes(const fnd::TimeZone& zone, const CLibraryZone& system,
                             const std::vector<std::time_t>& instants) {
    const fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, zone);
    for (const std::time_t t : instants) {
        const std::tm local = system.at(t);
        const fnd::Date at = fnd::Date::fromUnixTime(static_cast<double>(t));
        ASSERT_EQ(zone.secondsFromGMT(at), local.tm_gmtoff) << "at " << t;
        ASSERT_EQ(zone.isDaylightSavingTime(at), local.tm_isdst > 0) << "at " << t;
        ASSERT_EQ(calendar.yearMonthDay(at),
                  (fnd::YearMonthDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}))
            << "at " << t;
        const fnd::DateComponents wall = calendar.components(fnd::kYearMonthDayTime, at);
        ASSERT_EQ(std::make_tuple(wall.hour, wall.minute, wall.second),
                  std::make_tuple(local.tm_hour, local.tm_min, local.tm_sec))
            << "at " << t;
        const std::optional<fnd::Date> back = calendar.dateFromComponents(wall);
        ASSERT_TRUE(back) << "at " << t;
        ASSERT_LE(back->unixTime(), t) << "at " << t;
        ASSERT_EQ(calendar.components(fnd::kYearMonthDayTime, *back), wall) << "at " << t;
    }
}

// A zone file is the zone the C library reads from it, named as it was
// asked for: the offset, whether it is summer time and the day a calendar
// reads, every 31 hours (each hour of the day in turn) from 1850 to 2150, a
// second either side of every change of time and of every local midnight
// near one, and a second either side of every change to 3000 (the rule at
// a file's end repeats its changes every 400 years); and the local time
// the calendar reads back to the instant. The files
// take in the rules at their ends that ICU's own zones can't follow: a
// change after the day's end (Jerusalem, Gaza), before its start (Nuuk),
// summer time behind standard time (Dublin), a half-hour saving (Lord
// Howe), the southern summer, and zones with no summer time.
TEST(SystemTimeZoneTest, AZoneFileIsTheZoneTheCLibraryReadsFromIt) {
    const char* const files[] = {
        "Asia/Tokyo",        "Europe/Prague",    "America/New_York",    "Europe/Dublin",    "Asia/Jerusalem",
        "Asia/Gaza",         "America/Nuuk",     "Australia/Lord_Howe", "America/Santiago", "Pacific/Apia",
        "Africa/Casablanca", "Antarctica/Troll", "Pacific/Chatham",     "Asia/Kolkata",     "Etc/GMT+5",
    };
    const std::time_t from = -3786825600, to = 5680281600, farTo = 32503680000; // 1850, 2150, 3000
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const fs::path file = fs::path(kZoneFolder) / name;
        const auto zone = fnd::TimeZone::fromZoneFile(file.string(), "My/Zone");
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->name(), "My/Zone");
        const CLibraryZone system(file);
        std::vector<std::time_t> instants = nearChanges(*zone, system, from, to);
        for (std::time_t t = from; t < to; t += 31 * 3600)
            instants.push_back(t);
        for (auto change = zone->nextDaylightSavingTimeTransition(fnd::Date::fromUnixTime(to));
             change && change->unixTime() < farTo; change = zone->nextDaylightSavingTimeTransition(*change)) {
            const auto t = static_cast<std::time_t>(change->unixTime());
            instants.insert(instants.end(), {t - 1, t});
        }
        expectTheCLibrarysTimes(*zone, system, instants);
    }
}

// The rules at the ends of the zone folder's zone files ("CET-1CEST,M3.5.0,M10.5.0/3"),
// each once.
std::vector<std::string> footerRules(const fs::path& folder) {
    std::set<std::string> rules;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string bytes = testsupport::readFile(it->path());
        if (!bytes.starts_with("TZif") || bytes.size() < 2 || bytes.back() != '\n')
            continue;
        const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
        if (start != std::string::npos && start + 2 < bytes.size())
            rules.insert(bytes.substr(start + 1, bytes.size() - start - 2));
    }
    return {rules.begin(), rules.end()};
}

// Every rule at the end of a zone file of the system's zone folder, given as
// TZ or --zone (both read by zoneNameOfTZ()), is the zone the C library
// reads from it as TZ: also the rules ICU's own zones can't follow, a
// change before the day's start (Nuuk), after its end (Jerusalem, Gaza),
// summer time behind standard time (Dublin). A second either side of
// every change and of the local midnights near one from 1970 to 2100,
// every 31 hours (each hour in turn) in 2025 and 2026, and the changes of
// 2400 and 2401.
TEST(SystemTimeZoneTest, EveryZoneFilesRuleIsTheZoneTheCLibraryReadsFromIt) {
    const std::vector<std::string> rules = footerRules(kZoneFolder);
    ASSERT_GT(rules.size(), 30u);
    for (const std::string& rule : rules) {
        SCOPED_TRACE(rule);
        std::string why;
        const std::optional<std::string> name = fnd::zoneNameOfTZ(rule, kZoneFolder, &why);
        ASSERT_TRUE(name) << why;
        const std::optional<fnd::TimeZone> zone = fnd::TimeZone::named(*name);
        ASSERT_TRUE(zone);
        const CLibraryZone system(rule);
        std::vector<std::time_t> instants = nearChanges(*zone, system, 0, 4102444800); // 1970 to 2100
        const std::vector<std::time_t> far =
            nearChanges(*zone, system, 13569465600, 13632624000); // 2400, 2402
        instants.insert(instants.end(), far.begin(), far.end());
        for (std::time_t t = 1735689600; t < 1798761600; t += 31 * 3600) // 2025 and 2026
            instants.push_back(t);
        expectTheCLibrarysTimes(*zone, system, instants);
    }
}

// Every zone file of the system's zone folder is, by its name, the zone the
// C library reads from it (what `date` and every other program shows),
// whatever ICU's own data, older than the system's, says of the name: the
// offset and the wall time a calendar reads, a second either side of each
// change of time the zone makes from 1800 to 2100 and every 97 days (at
// each hour of the day in turn) in between. Files of the zone folder that
// are no zone files (zone.tab, tzdata.zi) are no zones to test; the
// leap-second zones (right/) are left out: their times count leap seconds,
// which no clock does (a TZ naming one is read as the zone of the same
// name).
TEST(SystemTimeZoneTest, EveryZoneFileIsTheZoneTheCLibraryReadsFromIt) {
    const testsupport::ScopedVariable tzdir("TZDIR", std::nullopt);
    const fs::path folder(kZoneFolder);
    const std::time_t from = -5364662400, to = 4102444800; // 1800 to 2100
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (name == "right") {
            it.disable_recursion_pending();
            continue;
        }
        std::ifstream file(it->path(), std::ios::binary);
        char magic[4] = {};
        if (it->is_regular_file(ec) && file.read(magic, 4) && std::string_view(magic, 4) == "TZif")
            names.push_back(name);
    }
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_GT(names.size(), 400u);
    std::vector<std::string> differing;
    for (const std::string& name : names) {
        const auto zone = fnd::TimeZone::named(name);
        if (!zone || zone->name() != name) {
            differing.push_back(name + ": no zone of that name");
            continue;
        }
        const CLibraryZone system(folder / name);
        const fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, *zone);
        std::vector<std::time_t> instants;
        for (std::time_t t = from; t < to; t += 97 * 86400 + 3600)
            instants.push_back(t);
        for (auto change = zone->nextDaylightSavingTimeTransition(fnd::Date::fromUnixTime(from));
             change && change->unixTime() < to; change = zone->nextDaylightSavingTimeTransition(*change)) {
            const auto t = static_cast<std::time_t>(change->unixTime());
            instants.insert(instants.end(), {t - 1, t});
        }
        for (const std::time_t t : instants) {
            const std::tm local = system.at(t);
            const fnd::Date at = fnd::Date::fromUnixTime(static_cast<double>(t));
            const fnd::DateComponents wall = calendar.components(fnd::kYearMonthDayTime, at);
            if (zone->secondsFromGMT(at) != local.tm_gmtoff || wall.year != local.tm_year + 1900 ||
                wall.month != local.tm_mon + 1 || wall.day != local.tm_mday || wall.hour != local.tm_hour ||
                wall.minute != local.tm_min || wall.second != local.tm_sec) {
                char shown[64];
                std::strftime(shown, sizeof shown, "%F %T", &local);
                differing.push_back(name + " at " + std::to_string(t) + ": offset " +
                                    std::to_string(zone->secondsFromGMT(at)) + ", the C library's " +
                                    std::to_string(local.tm_gmtoff) + " (" + shown + ")");
                break;
            }
        }
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " of " << names.size() << " zones differ:\n"
                                   << testing::PrintToString(differing);
}

// A name the zone folder ($TZDIR) has a file of is a zone, read from that
// file as the C library reads it, whether ICU knows the name or not (here
// Kiritimati's file under the name of ICU's zone 12 hours behind UTC); TZ's
// and --zone's values name it so. Without the folder the name is no zone,
// or the zone of the system's folder.
TEST(SystemTimeZoneTest, ANameTheZoneFolderHasAFileOfIsAZone) {
    testsupport::TempDir folder;
    fs::create_directories(folder / "My");
    fs::copy_file(fs::path(kZoneFolder) / "Europe/Prague", folder / "My/Zone");
    testsupport::writeFile(folder / "My/Notes", "no zone\n");
    fs::create_directories(folder / "Etc");
    fs::copy_file(fs::path(kZoneFolder) / "Pacific/Kiritimati", folder / "Etc/GMT+12");
    {
        const testsupport::ScopedVariable tzdir("TZDIR", folder.path().string());
        EXPECT_EQ(fnd::systemZoneFolder(), folder.path().string());
        const auto zone = fnd::TimeZone::named("My/Zone");
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->name(), "My/Zone");
        EXPECT_EQ(offsets(*zone), std::make_pair(3600, 7200));
        for (const char* value : {"My/Zone", ":My/Zone"}) {
            std::string why;
            EXPECT_EQ(fnd::zoneNameOfTZ(value, &why), "My/Zone") << why;
            const fnd::SystemTimeZone system =
                fnd::readSystemTimeZone(value, "/etc", fnd::systemZoneFolder());
            EXPECT_EQ(system.name(), "My/Zone");
            EXPECT_TRUE(system.problem.empty()) << system.problem;
        }
        // What names no zone file in it stays no zone.
        for (const char* notOne : {"My/Notes", "My", "My/Other", "/My/Zone"}) {
            EXPECT_FALSE(fnd::TimeZone::named(notOne)) << notOne;
            EXPECT_EQ(fnd::zoneNameOfTZ(notOne), std::nullopt) << notOne;
        }
        // A path that leaves the folder on the way is named by the file's
        // place; the name the program uses stays inside it.
        for (const char* roundabout : {"My/../My/Zone", "./My/Zone"}) {
            EXPECT_FALSE(fnd::TimeZone::named(roundabout)) << roundabout;
            EXPECT_EQ(fnd::zoneNameOfTZ(roundabout), "My/Zone") << roundabout;
        }
        EXPECT_EQ(offsets(*fnd::TimeZone::named("Etc/GMT+12")), std::make_pair(50400, 50400));
        // A name it has no file of is ICU's zone.
        EXPECT_EQ(offsets(*fnd::TimeZone::named("Asia/Tokyo")), std::make_pair(32400, 32400));
    }
    const testsupport::ScopedVariable tzdir("TZDIR", std::nullopt);
    EXPECT_FALSE(fnd::TimeZone::named("My/Zone"));
    EXPECT_EQ(offsets(*fnd::TimeZone::named("Etc/GMT+12")), std::make_pair(-43200, -43200));
}

// The environment's zone is read from the zone folder of the moment, and
// so are the calendars and formatters the process keeps for it: the same
// name in another folder ($TZDIR changed, the environment set again) is
// another zone.
TEST(SystemTimeZoneTest, TheCurrentZoneIsTheOneOfTheZoneFolderOfTheMoment) {
    testsupport::TempDir folder;
    fs::create_directories(folder / "Etc");
    fs::copy_file(fs::path(kZoneFolder) / "Pacific/Kiritimati", folder / "Etc/GMT+12");
    const fnd::Date noon = fnd::Date::fromUnixTime(1773576000); // 2026-03-15 12:00 UTC
    struct Case {
        std::optional<std::string> zoneFolder;
        int offset;
        const char* shown; // the local time
    };
    const Case cases[] = {
        {folder.path().string(), 50400, "2026-03-16 02:00"}, // Kiritimati's file
        {std::nullopt, -43200, "2026-03-15 00:00"},
        {folder.path().string(), 50400, "2026-03-16 02:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoneFolder.value_or(kZoneFolder));
        const testsupport::ScopedVariable tzdir("TZDIR", c.zoneFolder);
        fnd::Environment env = testsupport::fixedEnvironment();
        env.timeZone = "Etc/GMT+12";
        fnd::setEnvironment(env);
        EXPECT_EQ(fnd::TimeZone::current().secondsFromGMT(noon), c.offset);
        const fnd::YearMonthDay day = fnd::Calendar::currentGregorian().yearMonthDay(noon);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
        EXPECT_EQ(text, std::string(c.shown).substr(0, 10));
        EXPECT_EQ(fnd::DateFormatter::cached("yyyy-MM-dd HH:mm")->string(noon), c.shown);
    }
}

// A zone file that lists no change of time keeps its one standard time,
// as the C library reads it, whatever the rule at its end says (the rule
// holds after the last change the file lists): to the zone's offsets and
// to the day and the local midnight a calendar reads, in winter and in the
// rule's summer, in 2026 and in the years 1 and 2426.
TEST(SystemTimeZoneTest, AZoneFileThatListsNoChangeKeepsItsOneTime) {
    testsupport::TempDir folder;
    const fs::path file = folder / "Zone";
    testsupport::writeFile(file, testsupport::zoneFileOfRuleAlone(3600, "CET", "CET-1CEST,M3.5.0,M10.5.0/3"));
    const auto zone = fnd::TimeZone::fromZoneFile(file.string(), "My/Zone");
    ASSERT_TRUE(zone);
    const CLibraryZone system(file);
    const fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, *zone);
    for (const int year : {1, 2026, 2426})
        for (const int month : {1, 7}) {
            SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(month));
            const fnd::Date midnight = calendar.date(year, month, 15);
            EXPECT_EQ(calendar.yearMonthDay(midnight), (fnd::YearMonthDay{year, month, 15}));
            for (const double t : {midnight.unixTime(), midnight.unixTime() + 12 * 3600}) {
                const fnd::Date at = fnd::Date::fromUnixTime(t);
                EXPECT_EQ(zone->secondsFromGMT(at), 3600);
                EXPECT_EQ(zone->secondsFromGMT(at), system.at(static_cast<std::time_t>(t)).tm_gmtoff);
            }
        }
}

// What is no zone file, or one cut short, is no zone; a file of the first
// version, without the later versions' part, is one.
TEST(SystemTimeZoneTest, WhatIsNoWholeZoneFileIsNoZone) {
    const std::string tokyo = testsupport::readFile(fs::path(kZoneFolder) / "Asia/Tokyo");
    ASSERT_GT(tokyo.size(), 100u);
    testsupport::TempDir folder;
    const fs::path file = folder / "Zone";
    std::vector<std::string> contents = {
        "",
        "TZif",
        "hello, world\n",
        tokyo.substr(0, 44),
        tokyo.substr(0, 100),
        tokyo.substr(0, tokyo.size() - 1), // the rule's line unended
        "TZxf" + tokyo.substr(4),
    };
    // The same file with its last change of time moved some millions of
    // years ahead: no zone compiler lists one so late.
    auto count = [&](std::size_t at) {
        std::size_t n = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            n = n << 8 | static_cast<unsigned char>(tokyo[i]);
        return n;
    };
    const std::size_t changes = count(32), types = count(36);
    const std::size_t firstPart =
        44 + changes * 5 + types * 6 + count(40) + count(28) * 8 + count(24) + count(20);
    std::string farChange = tokyo;
    ASSERT_GT(count(firstPart + 32), 0u);
    const std::size_t lastChange = firstPart + 44 + (count(firstPart + 32) - 1) * 8;
    farChange.replace(lastChange, 8, std::string("\x00\x90\x00\x00\x00\x00\x00\x00", 8));
    contents.push_back(farChange);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        testsupport::writeFile(file, contents[i]);
        EXPECT_FALSE(fnd::TimeZone::fromZoneFile(file.string(), "Zone"));
    }
    EXPECT_FALSE(fnd::TimeZone::fromZoneFile((folder / "missing").string(), "Zone"));
    EXPECT_FALSE(fnd::TimeZone::fromZoneFile(folder.path().string(), "Zone"));
    testsupport::writeFile(file, tokyo);
    EXPECT_TRUE(fnd::TimeZone::fromZoneFile(file.string(), "Zone"));
    // The first version's part alone (32-bit times, no rule at the end) is
    // a whole zone file of that version.
    std::string first = tokyo.substr(0, firstPart);
    first[4] = '\0';
    testsupport::writeFile(file, first);
    const auto zone = fnd::TimeZone::fromZoneFile(file.string(), "Zone");
    ASSERT_TRUE(zone);
    EXPECT_EQ(offsets(*zone), std::make_pair(32400, 32400));
}

// A zone file given by its path (TZ, --zone, /etc/localtime) is the zone
// the C library reads from it, wherever it lies: named by its place under
// the zone folder, else as the zone file there with the same bytes (a place
// under another zone folder, ".../zoneinfo/Europe/Bratislava", chosen
// first), else by its path. Here a file of +13:00 like no zone of the zone
// folder, as `zic` makes one for a zone of the user's own, also under the
// name of a zone it is not.
TEST(SystemTimeZoneTest, AZoneFileGivenByItsPathIsTheZoneInIt) {
    testsupport::TempDir folder;
    const std::string plus13 = testsupport::zoneFileOfRuleAlone(13 * 3600, "PLUS", "<PLUS>-13");
    fs::create_directories(folder / "zoneinfo/Europe");
    testsupport::writeFile(folder / "Plus13", plus13);
    testsupport::writeFile(folder / "zoneinfo/Europe/Prague", plus13);
    fs::copy_file(fs::path(kZoneFolder) / "Europe/Prague", folder / "zoneinfo/Europe/Bratislava");
    fs::copy_file(fs::path(kZoneFolder) / "Asia/Kolkata", folder / "Kolkata");
    fs::create_symlink(folder / "Plus13", folder / "Link");
    // The bytes `zic` makes of a zone of +13:00 named "+13": those of Etc/GMT-13.
    testsupport::writeFile(folder / "Thirteen",
                           testsupport::zoneFileOfRuleAlone(13 * 3600, "+13", "<+13>-13"));
    struct Case {
        fs::path file;
        std::string name;
        std::pair<int, int> offsets;
    };
    const Case cases[] = {
        {folder / "Plus13", (folder / "Plus13").string(), {46800, 46800}},
        {folder / "zoneinfo/Europe/Prague", (folder / "zoneinfo/Europe/Prague").string(), {46800, 46800}},
        {folder / "Link", (folder / "Link").string(), {46800, 46800}},
        {folder / "zoneinfo/Europe/Bratislava", "Europe/Bratislava", {3600, 7200}},
        {folder / "Kolkata", "Asia/Kolkata", {19800, 19800}},
        {folder / "Thirteen", "Etc/GMT-13", {46800, 46800}},
        {fs::path(kZoneFolder) / "Asia/Tokyo", "Asia/Tokyo", {32400, 32400}},
    };
    testsupport::TempDir etc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const CLibraryZone system(c.file);
        EXPECT_EQ(std::make_pair(static_cast<int>(system.at(1768392000).tm_gmtoff),
                                 static_cast<int>(system.at(1784030400).tm_gmtoff)),
                  c.offsets)
            << "the C library's reading";
        for (const std::string& value : {c.file.string(), ":" + c.file.string()}) {
            std::string why;
            EXPECT_EQ(fnd::zoneNameOfTZ(value, kZoneFolder, &why), c.name) << why;
            const fnd::SystemTimeZone zone =
                fnd::readSystemTimeZone(value.c_str(), etc.path().string(), kZoneFolder);
            EXPECT_EQ(zone.name(), c.name);
            EXPECT_TRUE(zone.problem.empty()) << zone.problem;
        }
        const auto zone = fnd::TimeZone::named(c.name);
        ASSERT_TRUE(zone);
        EXPECT_EQ(offsets(*zone), c.offsets);
    }
    // The system's zone a copy of the file (no link to follow).
    fs::copy_file(folder / "Plus13", etc / "localtime");
    const fnd::SystemTimeZone copy = fnd::readSystemTimeZone(nullptr, etc.path().string(), kZoneFolder);
    EXPECT_EQ(copy.name(), (etc / "localtime").string());
    EXPECT_TRUE(copy.problem.empty()) << copy.problem;
    EXPECT_EQ(offsets(*fnd::TimeZone::named(copy.name())), std::make_pair(46800, 46800));
}

// What the zone folder has under a zone's name that is no zone file (empty,
// cut short, other bytes, 200 MB of zeros, a folder, a pipe) is no zone, as
// the C library takes it (UTC, said, for TZ), though ICU knows the name;
// the file made whole again is the zone.
TEST(SystemTimeZoneTest, WhatTheZoneFolderHasThatIsNoZoneFileIsNoZone) {
    const std::string berlin = testsupport::readFile(fs::path(kZoneFolder) / "Europe/Berlin");
    ASSERT_GT(berlin.size(), 100u);
    std::string noise(2000, '\0');
    std::uint32_t seed = 12345;
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool file; // a file the C library may open
    };
    const Case cases[] = {
        {"empty", [](const fs::path& at) { testsupport::writeFile(at, ""); }, true},
        {"cut short",
         [&](const fs::path& at) { testsupport::writeFile(at, berlin.substr(0, berlin.size() / 2)); }, true},
        {"other bytes", [&](const fs::path& at) { testsupport::writeFile(at, noise); }, true},
        {"200 MB of zeros",
         [](const fs::path& at) {
             testsupport::writeFile(at, "");
             fs::resize_file(at, 200u << 20);
         },
         true},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, false},
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir folder;
        fs::create_directories(folder / "Europe");
        const fs::path file = folder / "Europe/Berlin";
        c.make(file);
        const testsupport::ScopedVariable tzdir("TZDIR", folder.path().string());
        EXPECT_FALSE(fnd::TimeZone::named("Europe/Berlin"));
        for (const std::string& value :
             {std::string("Europe/Berlin"), std::string(":Europe/Berlin"), file.string()}) {
            SCOPED_TRACE(value);
            std::string why;
            EXPECT_EQ(fnd::zoneNameOfTZ(value, &why), std::nullopt);
            EXPECT_FALSE(why.empty());
            const fnd::SystemTimeZone zone =
                fnd::readSystemTimeZone(value.c_str(), "/etc", folder.path().string());
            EXPECT_EQ(zone.name(), "UTC");
            EXPECT_NE(zone.problem.find("UTC is used"), std::string::npos) << zone.problem;
        }
        if (c.file) {
            const CLibraryZone system("Europe/Berlin", folder.path().string());
            EXPECT_EQ(system.at(1784030400).tm_gmtoff, 0) << "the C library's reading";
            fs::remove(file);
            testsupport::writeFile(file, berlin);
            const auto zone = fnd::TimeZone::named("Europe/Berlin");
            ASSERT_TRUE(zone);
            EXPECT_EQ(offsets(*zone), std::make_pair(3600, 7200));
        }
    }
}

// A zone file changed on disk (a tzdata upgrade while the program runs for
// days) is read again, as the C library reads it again: replaced by another
// file, rewritten with another size, or with the same size and another
// time. The zone by its name, and the current zone with the calendars and
// formatters made of it once the environment is set again, are the new
// file's; so is a zone given by its path.
TEST(SystemTimeZoneTest, AZoneFileChangedOnDiskIsReadAgain) {
    testsupport::TempDir folder;
    fs::create_directories(folder / "My");
    const fs::path file = folder / "My/Zone";
    fs::copy_file(fs::path(kZoneFolder) / "Asia/Tokyo", file);
    const testsupport::ScopedVariable tzdir("TZDIR", folder.path().string());
    const fnd::Date noon = fnd::Date::fromUnixTime(1773576000); // 2026-03-15 12:00 UTC
    struct Change {
        const char* what;
        std::function<void()> make;
        int offset;
        const char* shown; // the local time at `noon`
    };
    const auto rewrite = [&](const std::string& bytes) {
        const auto time = fs::last_write_time(file);
        testsupport::writeFile(file, bytes);
        fs::last_write_time(file, time + std::chrono::seconds(10));
    };
    const Change changes[] = {
        {"as it was", [] {}, 32400, "2026-03-15 21:00"},
        {"replaced by another file",
         [&] {
             fs::copy_file(fs::path(kZoneFolder) / "America/New_York", folder / "new");
             fs::rename(folder / "new", file);
         },
         -14400, "2026-03-15 08:00"},
        {"rewritten, another size",
         [&] { rewrite(testsupport::zoneFileOfRuleAlone(3600, "AAA", "<AAA>-1")); }, 3600,
         "2026-03-15 13:00"},
        {"rewritten, the same size",
         [&] { rewrite(testsupport::zoneFileOfRuleAlone(7200, "BBB", "<BBB>-2")); }, 7200,
         "2026-03-15 14:00"},
    };
    fnd::Environment env = testsupport::fixedEnvironment();
    env.timeZone = "My/Zone";
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        fnd::setEnvironment(env);
        for (const std::string& name : {std::string("My/Zone"), file.string()}) {
            const auto zone = fnd::TimeZone::named(name);
            ASSERT_TRUE(zone) << name;
            EXPECT_EQ(zone->secondsFromGMT(noon), change.offset) << name;
        }
        EXPECT_EQ(fnd::TimeZone::current().secondsFromGMT(noon), change.offset);
        const fnd::DateComponents wall =
            fnd::Calendar::currentGregorian().components(fnd::kYearMonthDayTime, noon);
        EXPECT_EQ(wall.hour, std::stoi(std::string(change.shown).substr(11, 2)));
        EXPECT_EQ(fnd::DateFormatter::cached("yyyy-MM-dd HH:mm")->string(noon), change.shown);
        const CLibraryZone system(file);
        EXPECT_EQ(system.at(1773576000).tm_gmtoff, change.offset) << "the C library's reading";
    }
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

// What the zone files' folder and the zone folder hold is read without
// waiting for a pipe put where a file is looked for: /etc/timezone, the
// zone folder's list of old names (read to name a copy of a zone file). A
// pipe read is one no zone is read from.
TEST(SystemTimeZoneTest, APipeWhereAZoneFileIsLookedForIsNeverWaitedFor) {
    testsupport::TempDir folder;
    const fs::path etc = folder / "etc", zones = folder / "zones";
    fs::create_directories(etc);
    fs::create_directories(zones / "Asia");
    fs::copy_file(fs::path(kZoneFolder) / "Asia/Tokyo", zones / "Asia/Tokyo");
    fs::copy_file(fs::path(kZoneFolder) / "Asia/Tokyo", folder / "copy");
    const fs::path emptyEtc = folder / "empty";
    fs::create_directories(emptyEtc);
    for (const fs::path& pipe : {etc / "timezone", zones / "tzdata.zi", folder / "pipe"})
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
    struct Case {
        const char* what;
        std::optional<std::string> tz; // none: unset
        fs::path etc;
        std::string name;
        bool problem;
    };
    const Case cases[] = {
        {"/etc/timezone a pipe", std::nullopt, etc, "UTC", true},
        {"the zone folder's list a pipe", (folder / "copy").string(), emptyEtc, "Asia/Tokyo", false},
        {"TZ a pipe", (folder / "pipe").string(), emptyEtc, "UTC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = std::async(std::launch::async, [&] {
            return fnd::readSystemTimeZone(c.tz ? c.tz->c_str() : nullptr, c.etc.string(), zones.string());
        });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "still reading after 20 s";
            // A writer come and gone lets a reader waiting for one go on.
            for (const fs::path& pipe : {etc / "timezone", zones / "tzdata.zi", folder / "pipe"})
                if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    ::close(fd);
        }
        const fnd::SystemTimeZone zone = read.get();
        EXPECT_EQ(zone.name(), c.name);
        EXPECT_EQ(zone.zone.name(), c.name);
        EXPECT_EQ(!zone.problem.empty(), c.problem) << zone.problem;
    }
}

// The zone a TZ or --zone value gives is the zone read once, with the name
// given it: rewritten since (in place, while a run starts), the file does
// not make the zone read no zone, nor one other than it was named after.
TEST(SystemTimeZoneTest, TheZoneOfTZIsTheOneReadForItsName) {
    testsupport::TempDir folder;
    const fs::path file = folder / "zone";
    struct Case {
        const char* what;
        std::string bytes;
        std::string name; // empty: the file's path
        std::pair<int, int> offsets;
    };
    const Case cases[] = {
        {"a file of its own",
         testsupport::zoneFileOfRuleAlone(13 * 3600, "OWN", "<OWN>-13"),
         "",
         {46800, 46800}},
        {"a copy of Tokyo's",
         testsupport::readFile(fs::path(kZoneFolder) / "Asia/Tokyo"),
         "Asia/Tokyo",
         {32400, 32400}},
    };
    testsupport::TempDir etc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.name.empty() ? file.string() : c.name;
        testsupport::writeFile(file, c.bytes);
        const fnd::SystemTimeZone system =
            fnd::readSystemTimeZone(file.c_str(), etc.path().string(), kZoneFolder);
        const std::optional<fnd::TimeZone> zone = fnd::zoneOfTZ(":" + file.string(), kZoneFolder);
        testsupport::writeFile(file, "being written");
        EXPECT_EQ(system.name(), name);
        EXPECT_EQ(system.file, file.string());
        EXPECT_TRUE(system.problem.empty()) << system.problem;
        ASSERT_TRUE(zone);
        for (const fnd::TimeZone& read : {system.zone, *zone}) {
            EXPECT_EQ(read.name(), name);
            EXPECT_EQ(offsets(read), c.offsets);
        }
        // Read now, the file is no zone: said, and UTC stands in.
        const fnd::SystemTimeZone now =
            fnd::readSystemTimeZone(file.c_str(), etc.path().string(), kZoneFolder);
        EXPECT_EQ(now.name(), "UTC");
        EXPECT_EQ(now.file, file.string());
        EXPECT_EQ(now.problem,
                  "TZ is '" + file.string() + "', a file that is no time zone known here; UTC is used");
    }
}

// A day whose midnight the clocks skip starts at its first instant, the
// change's end, as the C library reads the zone: the day made of its date
// and the start a calendar finds of it, from its date in the Hebrew
// calendar too, and a day on from the day before's start. Here a rule that
// puts the clocks forward by 25 hours at 02:00, over the next midnight, and
// the changes of a day skipped whole (Samoa's, Kwajalein's: the next day
// starts there) and of an hour at midnight (Santiago's).
TEST(SystemTimeZoneTest, ADayWhoseMidnightTheClocksSkipStartsAtItsFirstInstant) {
    struct Case {
        std::string zone;
        fnd::YearMonthDay day;
        bool skippedWhole;
    };
    const std::string rule = "AAA-12BBB13,M3.2.0,M11.1.0";
    const Case cases[] = {
        {rule, {2027, 11, 7}, false},
        {rule, {2027, 11, 8}, false},
        {rule, {2027, 11, 9}, false},
        {"Pacific/Apia", {2011, 12, 30}, true},
        {"Pacific/Kwajalein", {1993, 8, 21}, true},
        {"America/Santiago", {2026, 9, 6}, false},
    };
    auto dayOf = [](const std::tm& local) {
        return fnd::YearMonthDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    };
    auto before = [](const fnd::YearMonthDay& a, const fnd::YearMonthDay& b) {
        return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone + " " + std::to_string(c.day.year) + "-" + std::to_string(c.day.month) + "-" +
                     std::to_string(c.day.day));
        const auto zone = fnd::TimeZone::named(c.zone);
        ASSERT_TRUE(zone);
        // The first instant the C library reads as the day or a later one.
        const CLibraryZone system(c.zone);
        const std::time_t midnightUtc =
            static_cast<std::time_t>(fnd::daysFromCivil(c.day.year, c.day.month, c.day.day)) * 86400;
        std::time_t low = midnightUtc - 30 * 3600, high = midnightUtc + 30 * 3600;
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (before(dayOf(system.at(middle)), c.day) ? low : high) = middle;
        }
        const fnd::Date start = fnd::Date::fromUnixTime(static_cast<double>(high));
        const fnd::YearMonthDay startDay = dayOf(system.at(high));
        EXPECT_EQ(startDay == c.day, !c.skippedWhole);
        const fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, *zone);
        EXPECT_EQ(calendar.date(c.day.year, c.day.month, c.day.day), start);
        EXPECT_EQ(calendar.yearMonthDay(calendar.date(c.day.year, c.day.month, c.day.day)), startDay);
        EXPECT_EQ(calendar.startOfDay(start.addingTimeInterval(3600)), start);
        const fnd::Date dayBefore = calendar.startOfDay(start.addingTimeInterval(-1));
        EXPECT_EQ(calendar.dateByAdding(fnd::CalendarUnit::Day, 1, dayBefore), start);
        const fnd::Calendar hebrew(fnd::CalendarIdentifier::Hebrew, *zone);
        EXPECT_EQ(
            hebrew.dateFromComponents(hebrew.components(fnd::CalendarUnit::Era | fnd::CalendarUnit::Year |
                                                            fnd::CalendarUnit::Month | fnd::CalendarUnit::Day,
                                                        start)),
            start);
    }
}

} // namespace
