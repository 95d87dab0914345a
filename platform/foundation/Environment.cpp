#include "platform/foundation/Environment.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace fnd {

namespace {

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

std::string systemTimeZoneName(std::string_view zoneDirectory) {
    if (const char* tz = std::getenv("TZ"); tz && *tz)
        return tz[0] == ':' ? tz + 1 : tz;
    const std::string dir(zoneDirectory);
    std::ifstream f(dir + "/timezone");
    std::string name;
    if (f && std::getline(f, name)) {
        // Editors and tools may leave a '\r' or blanks at the end.
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty())
            return name;
    }
    // localtime -> /usr/share/zoneinfo/Area/City
    char buf[512];
    ssize_t n = ::readlink((dir + "/localtime").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string target(buf, static_cast<std::size_t>(n));
        auto pos = target.find("zoneinfo/");
        if (pos != std::string::npos && pos + 9 < target.size())
            return target.substr(pos + 9);
    }
    return "UTC";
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

std::uint64_t environmentGeneration() { return gGeneration.load(std::memory_order_acquire); }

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

std::string currentLocaleIdentifier() { return environment()->locale; }

std::vector<std::string> preferredLanguages() { return environment()->languages; }

} // namespace fnd
