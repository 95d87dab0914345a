#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <functional>
#include <memory>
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
// The system's time-zone name: TZ when set (a leading ':' dropped), since it
// overrides the zone files; otherwise the first line of
// <zoneDirectory>/timezone, else the zone <zoneDirectory>/localtime links to
// (".../zoneinfo/Area/City"), else "UTC". Reads the files on every call.
std::string systemTimeZoneName(std::string_view zoneDirectory = "/etc");
std::string currentLocaleIdentifier();
std::vector<std::string> preferredLanguages();

} // namespace fnd
