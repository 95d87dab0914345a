#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

// The process environment the application sees: the clock, the time zone and
// the locale with the preferred languages and where their texts are. One replaceable instance per
// process, so tests fix "now", the zone and the locale.
struct Environment {
    // Returns "now"; empty means the system clock.
    std::function<Date()> clock;
    // IANA name ("Europe/Prague"); empty means the system's zone.
    std::string timeZone;
    // ICU locale identifier ("en_US", "cs_CZ").
    std::string locale = "en_US";
    // Preferred languages, most preferred first ("cs", "en").
    std::vector<std::string> languages = {"en"};
    // The bundle folder localised texts are read from; empty means the main
    // bundle's (Bundle::main()).
    std::string localizationBundle;
    // The user's home folder, where their own files are (the pictures the
    // photo picker offers); empty when unknown.
    std::string userHome;

    // The environment taken from the process: TZ, LANG, LANGUAGE and HOME.
    static Environment fromSystem();
};

// The current environment; safe to call from any thread.
std::shared_ptr<const Environment> environment();
// Replaces the environment atomically and bumps the generation.
void setEnvironment(Environment env);
// Increases on every replacement; per-thread caches compare it to know when
// to rebuild (calendars, formatters).
std::uint64_t environmentGeneration();

// "Now" by the environment's clock.
Date now();
// The environment's time-zone name, resolved to the system zone when unset.
std::string currentTimeZoneName();
// The system's time zone, read as the C library reads it: `zone` the zone
// read, `name` its name (always one TimeZone::named() knows); `problem`,
// when not empty, says in one line what could not be read and which zone
// stands in for it, in English (the log's words). `problemFormat` is the
// same line as a format of the "System" strings table (its English text is
// its key) and `problemArguments` the texts it names, for the line in the
// person's language. `file` is the file the C library reads the zone from,
// whether or not it holds a zone now: TZ's path, the zone folder's file of
// TZ's name, or the zone files' "localtime"; empty for a TZ that gives
// none (empty, or a rule that is no file's name).
struct SystemTimeZone {
    TimeZone zone = TimeZone::utc();
    std::string file;
    std::string problem;
    std::string problemFormat;
    std::vector<std::string> problemArguments;

    std::string name() const { return zone.name(); }
};
// The zone a value of TZ gives, read as the C library reads it: empty it is
// UTC; otherwise (a leading ':' dropped) a zone's name (that of a zone
// file under the zone folder `zoneFolder`: ICU's aliases with no such file,
// JST or PST, name none), or the path of a zone file (absolute), named by
// where it lies under a zone folder (links followed one by one, so the name
// chosen stands) or else by the zone file with the same contents; or a
// POSIX rule (TimeZone::fromPosixRule(), named as it names the rule). The
// zone as read, named so (TimeZone::name(), one TimeZone::named() knows):
// the file is read once for both, so a file rewritten meanwhile can't
// give a name and no zone; nothing when the value gives no zone, with
// `why` (when given) saying why in a few words ("a rule this program
// can't follow"). A pipe or a device named is never waited for.
std::optional<TimeZone> zoneOfTZ(std::string_view value, std::string_view zoneFolder,
                                 std::string* why = nullptr);
// The same in the system's zone folder.
std::optional<TimeZone> zoneOfTZ(std::string_view value, std::string* why = nullptr);
// The name of zoneOfTZ()'s zone.
std::optional<std::string> zoneNameOfTZ(std::string_view value, std::string_view zoneFolder,
                                        std::string* why = nullptr);
std::optional<std::string> zoneNameOfTZ(std::string_view value, std::string* why = nullptr);
// The system's zone folder, where the C library looks for a zone's file by
// its name: $TZDIR, else /usr/share/zoneinfo.
std::string systemZoneFolder();
// TZ, when set, overrides the zone files: the zone zoneOfTZ() gives (the
// zone folder $TZDIR or /usr/share/zoneinfo). A TZ that gives no zone is a
// problem, and UTC stands in. The zone files: the zone
// <zoneDirectory>/localtime is (as a TZ path), else the first line of
// <zoneDirectory>/timezone; with neither file, UTC. Reads the files on
// every call.
SystemTimeZone readSystemTimeZone(std::string_view zoneDirectory = "/etc");
// The same with TZ's value given (nullptr: unset) and the zone folder.
SystemTimeZone readSystemTimeZone(const char* tz, std::string_view zoneDirectory,
                                  std::string_view zoneFolder);
// readSystemTimeZone(zoneDirectory).name().
std::string systemTimeZoneName(std::string_view zoneDirectory = "/etc");
// Keeps the libraries from reading the system's zone themselves: the
// program reads it (above) and gives each calendar and formatter its zone.
// Left alone, the C library reads TZ's file the first time the process
// converts a time, even to UTC (gmtime_r(), in the program's libraries too:
// OpenSSL's certificate checks, libcurl's dates), and ICU reads TZ and the
// zone files for its default zone the first time a calendar or formatter
// is made; a pipe named by TZ holds either open for good. The C library's
// zone is settled as UTC here without a file read, TZ itself kept as it
// is (for the programs the process starts), and ICU's default zone is UTC.
// To be called first thing in main(), before any other thread runs; after
// it, only what reads the zone again for TZ's current value (tzset(),
// mktime(), localtime(), strftime()'s "%Z" of no zone and "%s") would read
// TZ's file, and the program calls none of them.
void settleLibraryTimeZones();
std::string currentLocaleIdentifier();
std::vector<std::string> preferredLanguages();

} // namespace fnd
