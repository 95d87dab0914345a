/*
 * Keeps calendars as folders inside one directory: each folder holds iCalendar (.ics) event files
 * plus small displayname and color files. scan() rereads the tree, reuses each file whose stat
 * stamp is unchanged, and numbers every VEVENT by UID across the whole store; those numbers give
 * the event identifiers. Queries expand simple recurrence rules into fresh Event objects. Saves
 * and removals are only staged. commit() takes an exclusive flock on the directory, rescans,
 * applies the staged changes in order to in-memory copies of the files through a CommitRun, writes
 * the changed files to temporaries and renames them into place, then updates the callers' objects
 * and posts a notification. Every access is checked against a process-wide authorisation state
 * that can be kept in a property-list file.
 */
#include "platform/calendarstore/EventStore.h"

#include "platform/calendarstore/ICalendar.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/timezone.h>
#include <unistd.h>

namespace calstore {

namespace fs = std::filesystem;
using fnd::civilFromDays;
using fnd::daysFromCivil;

namespace {

// Holds, on one line, the identifier of the calendar that new events go to; it is written by
// setDefaultCalendarForNewEvents.
constexpr const char* kDefaultCalendarFile = ".default-calendar";
// Created in the store directory and flocked by FolderLock for the length of a commit.
constexpr const char* kLockFile = ".lock";
// Written as the PRODID of every file this store creates.
constexpr const char* kProductId = "-//Morvaines+//Calendar Store//EN";
// Larger files are not read (they are not calendars a person keeps).
constexpr std::uintmax_t kMaxFileSize = 64u << 20;
// Upper bound of occurrences looked at per recurring event and query.
constexpr int kMaxRecurrenceSteps = 200000;

// ---- process-wide authorisation ----

struct Authorization {
    std::mutex mutex;
    // Indexed by entityIndex: 0 for events, 1 for reminders.
    AuthorizationStatus status[2] = {AuthorizationStatus::NotDetermined, AuthorizationStatus::NotDetermined};
    // The answer given when access is first requested while the status is still NotDetermined;
    // true grants access.
    bool answer = true;
    // Overrides the default location when it is not empty.
    fs::path defaultDirectory;
    fs::path file; // where the answers are kept (empty: nowhere)
};

// A function-local static, built once on first use; the language makes that first construction
// thread-safe.
Authorization& authorizationState() {
    static Authorization state;
    return state;
}

// Every type other than Reminder maps to the events slot.
int entityIndex(EntityType type) {
    return type == EntityType::Reminder ? 1 : 0;
}

// Store ids start at 1, so the 0 held by an object that no store made never equals a store's id.
std::atomic<std::uint64_t> nextStoreId{1};

fnd::Error makeError(std::int64_t code, std::string description) {
    return fnd::Error(kErrorDomain, code, std::move(description));
}

// The description and the path both go into the error's user-info dictionary.
fnd::Error fileError(std::int64_t code, const fs::path& path, std::string description) {
    fnd::Dictionary info;
    info.set(fnd::kLocalizedDescriptionKey, fnd::Value(std::move(description)));
    info.set(fnd::kFilePathErrorKey, fnd::Value(path.string()));
    return fnd::Error(kErrorDomain, code, std::move(info));
}

// ---- small text helpers ----

std::string trim(std::string_view text) {
    // Strips spaces, tabs, CR and LF from both ends; text that is blank all through gives "".
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

// The value is unescaped; a missing property reads as "".
std::string textProperty(const ics::Component& component, std::string_view name) {
    const ics::Property* property = component.property(name);
    return property ? ics::unescapeText(property->value) : std::string();
}

ics::Property makeProperty(std::string name, std::string value, std::vector<ics::Parameter> parameters = {}) {
    ics::Property property;
    property.name = std::move(name);
    property.value = std::move(value);
    property.parameters = std::move(parameters);
    return property;
}

// Accepts "#RRGGBB" or "#RRGGBBAA" after trimming, with hex digits in either case, and alpha
// defaults to 255. For example, "#FF8000" gives parts 255, 128, 0, 255, that is (1.0, 0.502, 0.0,
// 1.0). Any other length, a missing "#", or a non-hex digit gives none.
std::optional<Color> parseColor(std::string_view text) {
    std::string value = trim(text);
    if (value.size() != 7 && value.size() != 9)
        return std::nullopt;
    if (value[0] != '#')
        return std::nullopt;
    unsigned parts[4] = {0, 0, 0, 255};
    // The bound walks the digit pairs: i = 0..2 for 7 characters, and i = 0..3 for 9.
    for (std::size_t i = 0; i * 2 + 1 < value.size(); ++i) {
        unsigned v = 0;
        for (char c : value.substr(1 + i * 2, 2)) {
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
        }
        parts[i] = v;
    }
    return Color{parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, parts[3] / 255.0};
}

std::string formatColor(const Color& color) {
    // Each component is clamped to 0..1 and rounded to 0..255. An opaque colour omits the alpha
    // pair, so the result reads back through parseColor; alpha 0.5 rounds to 128 and is written as
    // a trailing "80".
    auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buffer[16];
    if (byte(color.alpha) == 255)
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(color.red), byte(color.green),
                      byte(color.blue));
    else
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(color.red), byte(color.green),
                      byte(color.blue), byte(color.alpha));
    return buffer;
}

// 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the prime; uidOf uses it.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// ---- days and instants ----

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap years: divisible by 4 but not by 100, or divisible by 400. So 2000 is a leap
    // year and 1900 is not.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[(month - 1) % 12];
}

// Gregorian calendars per zone name for one query ("" = the current zone).
class Zones {
public:
    // One calendar per zone name for the life of the object, so each name is resolved only once
    // per query.
    fnd::Calendar& calendar(const std::string& name) {
        auto it = calendars_.find(name);
        if (it != calendars_.end())
            return it->second;
        return calendars_.emplace(name, fnd::Calendar(fnd::CalendarIdentifier::Gregorian, zoneNamed(name)))
            .first->second;
    }

private:
    // Resolution order: "" is the current zone, then "UTC", then the IANA name or the tails of it
    // after each slash, then a Windows name through ICU, and last the current zone with a debug
    // log line. An unknown zone therefore never fails a read.
    static fnd::TimeZone zoneNamed(const std::string& name) {
        if (name.empty())
            return fnd::TimeZone::current();
        if (name == "UTC")
            return fnd::TimeZone::utc();
        // Some programs prefix the IANA name ("/mozilla.org/20070129_1/Europe/Prague"):
        // try the name, then shorter tails of it.
        std::string_view rest = name;
        while (!rest.empty()) {
            if (auto zone = fnd::TimeZone::named(rest))
                return *zone;
            std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos)
                break;
            // A leading slash strips only itself; each later pass drops one more path segment.
            rest.remove_prefix(slash + 1);
        }
        // Windows zone names ("W. Europe Standard Time"), as Outlook writes them.
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString windowsId = icu::UnicodeString::fromUTF8(name), id;
        // No region is given, so ICU's default mapping for the Windows name is used.
        icu::TimeZone::getIDForWindowsID(windowsId, nullptr, id, status);
        if (U_SUCCESS(status) && !id.isEmpty()) {
            std::string ianaName;
            id.toUTF8String(ianaName);
            if (auto zone = fnd::TimeZone::named(ianaName))
                return *zone;
        }
        fnd::log(fnd::LogLevel::Debug,
                 "Unknown time zone \"" + name + "\" in a calendar: read as local time");
        return fnd::TimeZone::current();
    }
    std::map<std::string, fnd::Calendar> calendars_;
};

// Wall-clock fields of an event time: a day, or a day and a time in a zone.
struct Wall {
    // From daysFromCivil; it can be negative for days before 1970.
    long long day = 0; // days since 1970-01-01
    int seconds = 0;   // into the day
    // A date without a time (VALUE=DATE).
    bool isDate = false;
    // Written with a trailing "Z".
    bool utc = false;
    // The TZID parameter; "" for floating times.
    std::string tzid;
};

Wall wallOf(const ics::DateTime& dt) {
    Wall wall;
    wall.day = daysFromCivil(dt.year, dt.month, dt.day);
    // Capped at 59 seconds, so a leap second 60 reads as the last second of the minute.
    wall.seconds = dt.hour * 3600 + dt.minute * 60 + std::min(dt.second, 59);
    wall.isDate = dt.isDate;
    wall.utc = dt.utc;
    wall.tzid = dt.tzid;
    return wall;
}

// UTC values are computed straight from the day count; for example, day 1 at 3600 seconds gives
// Unix time 90000. Other values go through the Gregorian calendar of their zone. A date ignores
// any TZID and uses the current zone.
fnd::Date instant(const Wall& wall, Zones& zones) {
    if (wall.utc)
        return fnd::Date::fromUnixTime(static_cast<double>(wall.day * 86400 + wall.seconds));
    fnd::YearMonthDay ymd = civilFromDays(wall.day);
    // Dates and floating times are in the reader's zone.
    fnd::Calendar& calendar = zones.calendar(wall.isDate ? std::string() : wall.tzid);
    return calendar.date(ymd.year, ymd.month, ymd.day, wall.seconds / 3600, wall.seconds / 60 % 60,
                         wall.seconds % 60);
}

// The span of one occurrence: start and exclusive end.
struct Interval {
    fnd::Date start;
    fnd::Date end;
};

// A parsed VEVENT's timing: the first occurrence's start and its length.
struct Timing {
    Wall start;
    bool allDay = false;
    // Whole days, at least 1.
    long long lengthDays = 1;    // all-day events
    double lengthSeconds = 0;    // timed events (elapsed)
    // Kept as wall-clock fields, so each occurrence's end is shifted in its own zone.
    std::optional<Wall> endWall; // timed events with DTEND: end in its own zone
};

// Without a usable DTSTART there is no timing. DTEND takes precedence over DURATION. For an
// all-day event the length is the day count to DTEND's date (its time is ignored), or DURATION /
// 86400 rounded down; either way it is at least 1. So a DTEND two days after the start gives 2,
// and PT12H gives 0, which becomes 1. A timed event with neither property has length 0.
std::optional<Timing> timingOf(const ics::Component& vevent) {
    const ics::Property* startProperty = vevent.property("DTSTART");
    if (!startProperty)
        return std::nullopt;
    auto start = ics::parseDateTime(*startProperty);
    if (!start)
        return std::nullopt;
    Timing timing;
    timing.start = wallOf(*start);
    timing.allDay = start->isDate;
    const ics::Property* endProperty = vevent.property("DTEND");
    std::optional<ics::DateTime> end = endProperty ? ics::parseDateTime(*endProperty) : std::nullopt;
    std::optional<long long> duration;
    if (!end)
        if (const ics::Property* d = vevent.property("DURATION"))
            duration = ics::parseDuration(d->value);
    if (timing.allDay) {
        if (end)
            timing.lengthDays = daysFromCivil(end->year, end->month, end->day) - timing.start.day;
        else if (duration)
            timing.lengthDays = *duration / 86400;
        timing.lengthDays = std::max<long long>(timing.lengthDays, 1);
    } else if (end) {
        timing.endWall = wallOf(*end);
    } else if (duration) {
        // A negative DURATION becomes 0 seconds.
        timing.lengthSeconds = static_cast<double>(std::max<long long>(*duration, 0));
    }
    return timing;
}

// `start` is the wall time of this occurrence; timing.start is the first one's. An all-day span
// ends at midnight, lengthDays after the start day (exclusive).
Interval spanAt(const Timing& timing, const Wall& start, Zones& zones) {
    Interval span;
    span.start = instant(start, zones);
    if (timing.allDay) {
        Wall end = start;
        end.day += timing.lengthDays;
        span.end = instant(end, zones);
    } else if (timing.endWall) {
        // Shift the written end by as many days as this occurrence is shifted.
        Wall end = *timing.endWall;
        end.day += start.day - timing.start.day;
        span.end = instant(end, zones);
        // An end written before its start collapses to a zero-length span.
        if (span.end < span.start)
            span.end = span.start;
    } else {
        // Elapsed seconds, so a DST change between occurrences does not change the length.
        span.end = span.start.addingTimeInterval(timing.lengthSeconds);
    }
    return span;
}

// A recurrence rule of the simple kind: a frequency with interval, count and
// until. Rules with BY... parts other than the ones that repeat the start
// date are not expanded (the first occurrence is listed alone).
struct Rule {
    // Defaults to yearly, interval 1, with no count and no until; parseRule still requires FREQ.
    enum Frequency { Daily, Weekly, Monthly, Yearly } frequency = Yearly;
    int interval = 1;
    std::optional<int> count;
    std::optional<Wall> until;
};

// Parts are split on ';' and keys are matched case-insensitively, as is FREQ's value. INTERVAL
// must be 1..1000 and COUNT at least 1; a non-number reads as 0 through atoi and so fails. WKST is
// ignored. BYMONTH and BYMONTHDAY pass only as the single value the start date already has: a
// start on the 15th passes BYMONTHDAY=15 but not BYMONTHDAY=1,15. Any other part, a malformed
// part, or a missing FREQ gives none, and the event lists only its first occurrence.
std::optional<Rule> parseRule(std::string_view text, const Wall& start) {
    Rule rule;
    bool haveFrequency = false;
    fnd::YearMonthDay startDay = civilFromDays(start.day);
    std::size_t pos = 0;
    // Runs while pos <= size so the piece after the last ';' is taken; empty pieces from ";;" or a
    // trailing ';' are skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        std::string part(
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // Past the end once no ';' is left, which ends the loop.
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (part.empty())
            continue;
        std::size_t eq = part.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        std::string key = part.substr(0, eq), value = part.substr(eq + 1);
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (key == "FREQ") {
            std::string f = fnd::asciiLowercase(value);
            haveFrequency = true;
            if (f == "daily")
                rule.frequency = Rule::Daily;
            else if (f == "weekly")
                rule.frequency = Rule::Weekly;
            else if (f == "monthly")
                rule.frequency = Rule::Monthly;
            else if (f == "yearly")
                rule.frequency = Rule::Yearly;
            else
                return std::nullopt;
        } else if (key == "INTERVAL") {
            rule.interval = std::atoi(value.c_str());
            if (rule.interval < 1 || rule.interval > 1000)
                return std::nullopt;
        } else if (key == "COUNT") {
            rule.count = std::atoi(value.c_str());
            if (*rule.count < 1)
                return std::nullopt;
        } else if (key == "UNTIL") {
            ics::Property p = makeProperty("UNTIL", value);
            auto until = ics::parseDateTime(p);
            if (!until)
                return std::nullopt;
            rule.until = wallOf(*until);
        } else if (key == "WKST") {
        } else if (key == "BYMONTH" && value == std::to_string(startDay.month)) {
        } else if (key == "BYMONTHDAY" && value == std::to_string(startDay.day)) {
        } else {
            return std::nullopt;
        }
    }
    if (!haveFrequency)
        return std::nullopt;
    return rule;
}

// One EXDATE may list several values separated by commas. Each value is parsed inside a copy of
// the whole property, so it keeps the TZID and VALUE parameters. Values that can't be parsed are
// dropped.
std::vector<fnd::Date> exceptionDates(const ics::Component& vevent, Zones& zones) {
    std::vector<fnd::Date> dates;
    for (const ics::Property& property : vevent.properties) {
        if (property.name != "EXDATE")
            continue;
        std::size_t pos = 0;
        while (pos <= property.value.size()) {
            std::size_t comma = property.value.find(',', pos);
            ics::Property one = property;
            one.value =
                property.value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            pos = comma == std::string::npos ? property.value.size() + 1 : comma + 1;
            if (auto dt = ics::parseDateTime(one))
                dates.push_back(instant(wallOf(*dt), zones));
        }
    }
    return dates;
}

// RAII lock on the calendar folder, shared by every store and process.
class FolderLock {
public:
    // Opens or creates the lock file with mode 0600 and blocks until it holds the exclusive flock,
    // retrying when a signal interrupts the wait. The lock goes when the descriptor is closed in
    // the destructor. locked() is false when the file can't be opened.
    explicit FolderLock(const fs::path& directory) {
        fd_ = ::open((directory / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Identifies a file version by device, inode, size and nanosecond mtime. The mode is not compared;
// it is carried so a rewrite keeps the file's permissions.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtime = 0;
    mode_t mode = 0600;
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtime == o.mtime;
    }
};

// stat follows links, so a link to a regular file is stamped as its target; anything else gives
// none, and scan skips that entry.
std::optional<Stamp> stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Stamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.mode = st.st_mode & 07777;
    return stamp;
}

// The calendar in the file; the error's description says why it can't be read.
fnd::Result<ics::Component> loadFile(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec)
        return makeError(kErrorInternalFailure, ec.message());
    if (size > kMaxFileSize)
        return makeError(kErrorInternalFailure, "the file is larger than a calendar file can be");
    auto bytes = fnd::FileManager::readFile(path);
    if (!bytes)
        return bytes.error();
    return ics::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool isOverride(const ics::Component& vevent) {
    return vevent.property("RECURRENCE-ID") != nullptr;
}

// The trimmed UID. A VEVENT without one is named after the hash of its serialized form, as
// "calstore-" plus 16 hex digits: identical content gives the same name, and any edit to it gives
// another.
std::string uidOf(const ics::Component& vevent) {
    std::string uid = trim(textProperty(vevent, "UID"));
    if (!uid.empty())
        return uid;
    // Without a UID: a name that stays the same while the event does.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "calstore-%016llx",
                  static_cast<unsigned long long>(fnv1a(ics::serialize(vevent))));
    return buffer;
}

// Index of the `ordinal`-th non-override VEVENT with that UID.
std::optional<std::size_t> findEvent(const ics::Component& root, const std::string& uid, int ordinal) {
    int seen = 0;
    for (std::size_t i = 0; i < root.components.size(); ++i) {
        const ics::Component& c = root.components[i];
        if (c.name != "VEVENT" || isOverride(c) || uidOf(c) != uid)
            continue;
        if (seen++ == ordinal)
            return i;
    }
    return std::nullopt;
}

// A calendar folder's metadata files (vdirsyncer's names) and the store's own files.
constexpr const char* kDisplayNameFile = "displayname";
constexpr const char* kColorFile = "color";
// Titles are cut to this many bytes; a metadata file larger than four times this is not read.
constexpr std::size_t kLongestDisplayName = 1024;

// Whether `name` is the name of an event file (".ics", in any case).
bool isEventFileName(const std::string& name) {
    // Names starting with "." are excluded, so writeTemp's ".name.XXXXXX" temporaries never read
    // as events. The extension is compared lower-cased, so "A.ICS" counts.
    return !name.empty() && name[0] != '.' &&
           fnd::asciiLowercase(fs::path(name).extension().string()) == ".ics";
}

// Whether `name` may be a file or folder name as it is: letters, digits and
// "-_.@+", not beginning with "." and not too long (what vdirsyncer writes
// its items as when their UID allows).
bool isSafeName(std::string_view name) {
    // Both calendar identifiers and new event file names must pass this, so neither can hold a
    // path separator.
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '@' &&
            c != '+')
            return false;
    return true;
}

// A small metadata file's text, trimmed; none when it is missing or too long.
std::optional<std::string> readSmallText(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kLongestDisplayName * 4)
        return std::nullopt;
    auto bytes = fnd::FileManager::readFile(path);
    if (!bytes)
        return std::nullopt;
    return trim(std::string(bytes->begin(), bytes->end()));
}

// Whether the process may change what is in the folder: not a link, and writable.
bool folderWritable(const fs::path& folder) {
    // A folder that is a symlink counts as read-only. Otherwise access() checks write and search
    // permission for the process's real ids.
    std::error_code ec;
    if (fs::is_symlink(folder, ec))
        return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

// ---- the store's pieces ----

// An event file of a calendar folder.
struct EventStore::File {
    fs::path path;
    Stamp stamp;
    bool readable = false;
    // The file itself is a symlink; its events are read-only.
    bool link = false; // read, never written
    // Set only when the file can't be read.
    fnd::Error error;
    // The parsed VCALENDAR; empty when the file is unreadable.
    ics::Component root;
    // Per component of root: for a VEVENT that is no override, how many
    // VEVENTs with its UID came before it in the whole store (in folder,
    // file and component order); -1 for the others.
    std::vector<int> storeOrdinals;
};

// A calendar.
struct EventStore::Folder {
    fs::path path;
    std::string identifier; // the folder's name
    std::string title;
    std::optional<Color> color;
    bool readOnly = false;
    // Sorted by full path, so event ordering and ordinals stay the same from one scan to the next.
    std::vector<File> files; // sorted by name
};

struct EventStore::Change {
    // Calendar changes use calendar and calendarSnapshot; event changes use event, snapshot and
    // targetCalendar.
    enum Kind { SaveEvent, RemoveEvent, SaveCalendar, RemoveCalendar } kind = SaveEvent;
    // The caller's object; describeCommitted updates it after a commit succeeds.
    std::shared_ptr<Event> event;
    std::optional<Event> snapshot;
    // The identifier of the calendar the event goes to; for a removal, it is whatever the event
    // held.
    std::string targetCalendar;
    std::shared_ptr<Calendar> calendar;
    std::optional<Calendar> calendarSnapshot;
};

struct EventStore::Occurrence {
    Interval span;
    bool allDay = false;
    bool recurring = false;
    int fileOrdinal = 0;  // n-th VEVENT with its UID in its file (overrides: 0)
    int storeOrdinal = 0; // n-th VEVENT with its UID in the store (overrides: 0)
};

// ---- authorisation ----

namespace {

// The answers as the authorisation file keeps them.
constexpr const char* kAuthorizationKeys[2] = {"Events", "Reminders"};

// The caller holds the state's mutex. Both answers are written as integers under "Events" and
// "Reminders" in an XML property list. A write failure is only logged, and the status in memory
// still changes.
void writeAuthorizationLocked(const Authorization& state) {
    if (state.file.empty())
        return;
    fnd::Dictionary answers;
    for (int i = 0; i < 2; ++i)
        answers.set(kAuthorizationKeys[i], fnd::Value(static_cast<std::int64_t>(state.status[i])));
    if (auto written = fnd::PropertyList::writeFile(state.file, fnd::Value(std::move(answers)),
                                                    fnd::PropertyListFormat::Xml);
        !written)
        fnd::log(fnd::LogLevel::Warning,
                 "The calendar access could not be kept: " + written.error().localizedDescription());
}

} // namespace

AuthorizationStatus EventStore::authorizationStatusForEntityType(EntityType type) {
    Authorization& state = authorizationState();
    std::lock_guard lock(state.mutex);
    return state.status[entityIndex(type)];
}

void EventStore::setAuthorizationStatus(EntityType type, AuthorizationStatus status) {
    Authorization& state = authorizationState();
    std::lock_guard lock(state.mutex);
    state.status[entityIndex(type)] = status;
    writeAuthorizationLocked(state);
}

// Only affects a status still NotDetermined at the next request.
void EventStore::setAccessRequestAnswer(bool grant) {
    Authorization& state = authorizationState();
    std::lock_guard lock(state.mutex);
    state.answer = grant;
}

// Loads any answers kept in the file. A missing file leaves the statuses as they are. An
// unreadable file is logged and ignored. Each key is taken only if it holds an integer 0..3, so a
// bad entry leaves only its own status unchanged. Nothing is written here.
void EventStore::setAuthorizationFile(fs::path file) {
    Authorization& state = authorizationState();
    std::lock_guard lock(state.mutex);
    state.file = std::move(file);
    if (state.file.empty() || !fnd::FileManager::exists(state.file))
        return;
    auto read = fnd::PropertyList::readFile(state.file);
    if (!read || !read->isDictionary()) {
        fnd::log(fnd::LogLevel::Warning, "The calendar access kept in " + state.file.string() +
                                             " can't be read; access is asked for again");
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const fnd::Value& value = read->asDictionary().get(kAuthorizationKeys[i]);
        if (value.isInteger() && value.asInteger() >= 0 && value.asInteger() <= 3)
            state.status[i] = static_cast<AuthorizationStatus>(value.asInteger());
    }
}

// The first request for a type while its status is NotDetermined decides from the preset answer
// and stores it. Later requests report the stored status without changing it, so a Denied status
// stays denied. The completion runs on the global queue, never with an error; a null completion
// means the request has no callback.
void EventStore::requestAccessToEntityType(EntityType type,
                                           std::function<void(bool, std::optional<fnd::Error>)> completion) {
    bool granted;
    {
        Authorization& state = authorizationState();
        std::lock_guard lock(state.mutex);
        AuthorizationStatus& status = state.status[entityIndex(type)];
        if (status == AuthorizationStatus::NotDetermined) {
            status = state.answer ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
            writeAuthorizationLocked(state);
        }
        granted = status == AuthorizationStatus::Authorized;
    }
    if (!completion)
        return;
    fnd::DispatchQueue::global()->async(
        [completion = std::move(completion), granted] { completion(granted, std::nullopt); });
}

// Only the events status counts, for calendars as well as events.
fnd::Status EventStore::authorized() const {
    if (authorizationStatusForEntityType(EntityType::Event) == AuthorizationStatus::Authorized)
        return {};
    return makeError(kErrorEventStoreNotAuthorized, "Access to the calendar is not granted.");
}

// ---- folder ----

void EventStore::setDefaultDirectory(fs::path directory) {
    Authorization& state = authorizationState();
    std::lock_guard lock(state.mutex);
    state.defaultDirectory = std::move(directory);
}

// The directory that was set, else Library/Calendars under the app home, else an empty path, in
// which scan finds no calendars.
fs::path EventStore::defaultDirectory() {
    {
        Authorization& state = authorizationState();
        std::lock_guard lock(state.mutex);
        if (!state.defaultDirectory.empty())
            return state.defaultDirectory;
    }
    return fnd::AppHome::isSet() ? fnd::AppHome::library() / "Calendars" : fs::path();
}

EventStore::EventStore() : EventStore(defaultDirectory()) {}

// Each store, including one on the same directory, gets its own id, so objects can't cross stores.
EventStore::EventStore(fs::path directory) : storeId_(nextStoreId++), directory_(std::move(directory)) {}

EventStore::~EventStore() = default;

std::string EventStore::makeIdentifier() {
    return fnd::randomUUIDString();
}

// sourceIdentifier is the store directory's path.
Source EventStore::source() const {
    // The calendars of the folder are the device's own: the source is named
    // as the system names them, in the user's language (the folder's name
    // is only where they are kept).
    return Source{directory_.string(), fnd::localizedString("Calendars", "Calendars", "System"),
                  SourceType::Local};
}

// Each non-hidden subdirectory of the store directory is a calendar, and each .ics file in it is
// an event file, both sorted. A file whose path and stamp match the previous scan is reused
// without being parsed again. Ordinals are recomputed for every file on every scan, because a
// change in an earlier file can shift them. Errors while listing a directory just end that
// listing.
void EventStore::scan() {
    std::vector<Folder> next;
    std::error_code ec;
    std::vector<fs::path> folders;
    if (!directory_.empty() && fs::is_directory(directory_, ec)) {
        for (const auto& entry : fs::directory_iterator(directory_, ec)) {
            const std::string name = entry.path().filename().string();
            std::error_code dec;
            // Hidden entries (and so the lock and default-calendar files) are never calendars.
            if (!name.empty() && name[0] != '.' && entry.is_directory(dec))
                folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    // The VEVENTs seen so far of each UID (for the identifiers).
    std::map<std::string, int> seen;
    for (const fs::path& path : folders) {
        Folder folder;
        folder.path = path;
        folder.identifier = path.filename().string();
        std::string title = readSmallText(path / kDisplayNameFile).value_or("");
        // Cut to 1024 bytes and then made valid UTF-8; an empty or missing displayname falls back
        // to the folder name.
        title = fnd::makeValidUtf8(title.substr(0, std::min(title.size(), kLongestDisplayName)));
        folder.title = title.empty() ? folder.identifier : title;
        if (auto color = readSmallText(path / kColorFile))
            folder.color = parseColor(*color);
        folder.readOnly = !folderWritable(path);
        // Files are reused only from the same folder path in the previous scan.
        auto previous =
            std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.path == path; });
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(path, ec))
            if (isEventFileName(entry.path().filename().string()))
                names.push_back(entry.path());
        std::sort(names.begin(), names.end());
        for (const fs::path& filePath : names) {
            auto stamp = stampOf(filePath);
            if (!stamp)
                continue;
            File file;
            const File* cached = nullptr;
            if (previous != folders_.end())
                for (const File& f : previous->files)
                    if (f.path == filePath && f.stamp == *stamp)
                        cached = &f;
            if (cached) {
                // The copy brings the old ordinals along; they are replaced just below.
                file = *cached;
            } else {
                file.path = filePath;
                file.stamp = *stamp;
                file.link = fs::is_symlink(filePath, ec);
                auto loaded = loadFile(filePath);
                if (loaded) {
                    file.readable = true;
                    file.root = std::move(*loaded);
                } else {
                    // An unreadable file stays listed with its error: queries skip it, and
                    // unreadableFiles reports it.
                    file.error = fileError(kErrorInternalFailure, filePath,
                                           "The calendar file " + folder.identifier + "/" +
                                               filePath.filename().string() +
                                               " can't be read: " + loaded.error().localizedDescription());
                    fnd::log(fnd::LogLevel::Warning, file.error.localizedDescription() + " (left as it is)");
                }
            }
            file.storeOrdinals.assign(file.root.components.size(), -1);
            for (std::size_t i = 0; i < file.root.components.size(); ++i) {
                const ics::Component& c = file.root.components[i];
                if (c.name == "VEVENT" && !isOverride(c))
                    file.storeOrdinals[i] = seen[uidOf(c)]++;
            }
            folder.files.push_back(std::move(file));
        }
        next.push_back(std::move(folder));
    }
    folders_ = std::move(next);
}

EventStore::Folder* EventStore::folderForCalendar(const std::string& identifier) {
    for (Folder& folder : folders_)
        if (folder.identifier == identifier)
            return &folder;
    return nullptr;
}

// One shared Calendar per identifier for the life of the store, refreshed from the folder on every
// call, so callers may compare pointers. A calendar saved through this store is the same object
// the caller saved.
std::shared_ptr<Calendar> EventStore::calendarObject(const Folder& folder) {
    std::shared_ptr<Calendar>& calendar = calendars_[folder.identifier];
    if (!calendar) {
        calendar.reset(new Calendar());
        calendar->identifier_ = folder.identifier;
        calendar->storeId_ = storeId_;
    }
    calendar->stored_ = true;
    calendar->title_ = folder.title;
    calendar->color_ = folder.color;
    calendar->source_ = source();
    calendar->readOnly_ = folder.readOnly;
    return calendar;
}

// Rescans first, so the list matches the files as they are now.
std::vector<fnd::Error> EventStore::unreadableFiles() {
    scan();
    std::vector<fnd::Error> errors;
    for (const Folder& folder : folders_)
        for (const File& file : folder.files)
            if (!file.readable)
                errors.push_back(file.error);
    return errors;
}

// ---- calendars ----

std::vector<std::shared_ptr<Calendar>> EventStore::calendarsForEntityType(EntityType type) {
    std::vector<std::shared_ptr<Calendar>> calendars;
    // Reminders, or no access, give an empty list.
    if (type != EntityType::Event || !authorized())
        return calendars;
    scan();
    for (const Folder& folder : folders_)
        calendars.push_back(calendarObject(folder));
    return calendars;
}

std::shared_ptr<Calendar> EventStore::calendarWithIdentifier(const std::string& identifier) {
    if (!authorized())
        return nullptr;
    scan();
    const Folder* folder = folderForCalendar(identifier);
    return folder ? calendarObject(*folder) : nullptr;
}

// Reads the file without rescanning; a missing file gives none.
std::optional<std::string> EventStore::readDefaultIdentifier() {
    auto bytes = fnd::FileManager::readFile(directory_ / kDefaultCalendarFile);
    if (!bytes)
        return std::nullopt;
    return trim(std::string(bytes->begin(), bytes->end()));
}

// The stored default if it exists and is writable, else the first writable calendar in folder
// order, else null.
std::shared_ptr<Calendar> EventStore::defaultCalendarForNewEvents() {
    auto calendars = calendarsForEntityType(EntityType::Event);
    if (auto chosen = readDefaultIdentifier())
        for (const auto& calendar : calendars)
            if (calendar->calendarIdentifier() == *chosen && calendar->allowsContentModifications())
                return calendar;
    for (const auto& calendar : calendars)
        if (calendar->allowsContentModifications())
            return calendar;
    return nullptr;
}

// The identifier becomes a folder name, so it must pass isSafeName; a UUID from makeIdentifier
// always does.
fnd::Status EventStore::checkCalendar(const std::shared_ptr<Calendar>& calendar) const {
    FND_TRY(authorized());
    if (!calendar)
        return makeError(kErrorNoCalendar, "No calendar was given.");
    if (!isSafeName(calendar->calendarIdentifier()))
        return makeError(kErrorNoCalendar, "The calendar's identifier can't name its folder.");
    return {};
}

// Written as the identifier and a newline, replaced atomically; readDefaultIdentifier trims the
// newline away.
fnd::Status EventStore::setDefaultCalendarForNewEvents(const std::shared_ptr<Calendar>& calendar) {
    FND_TRY(checkCalendar(calendar));
    FND_TRY(fnd::FileManager::createDirectory(directory_));
    return fnd::FileManager::atomicWrite(directory_ / kDefaultCalendarFile,
                                         calendar->calendarIdentifier() + "\n");
}

// The snapshot keeps the title and colour the calendar has at this call.
fnd::Status EventStore::stageCalendar(const std::shared_ptr<Calendar>& calendar, bool removal, bool commit) {
    FND_TRY(checkCalendar(calendar));
    Change change;
    change.kind = removal ? Change::RemoveCalendar : Change::SaveCalendar;
    change.calendar = calendar;
    change.calendarSnapshot = *calendar;
    return stage(std::move(change), commit);
}

fnd::Status EventStore::saveCalendar(const std::shared_ptr<Calendar>& calendar, bool commitNow) {
    return stageCalendar(calendar, false, commitNow);
}

fnd::Status EventStore::removeCalendar(const std::shared_ptr<Calendar>& calendar, bool commitNow) {
    return stageCalendar(calendar, true, commitNow);
}

// ---- events ----

Predicate
EventStore::predicateForEventsWithStartDate(fnd::Date startDate, fnd::Date endDate,
                                            std::optional<std::vector<std::shared_ptr<Calendar>>> calendars) {
    return Predicate{startDate, endDate, std::move(calendars)};
}

// Makes a new Event on every call, unlike calendars. The identifier is the UID for the first
// VEVENT of that UID in the store, and UID "#" n for later ones: storeOrdinal 2 gives "#3".
std::shared_ptr<Event> EventStore::eventObject(const Folder& folder, const File& file, std::size_t index,
                                               const Occurrence& occurrence) {
    const ics::Component& vevent = file.root.components[index];
    std::shared_ptr<Event> event(new Event());
    event->storeId_ = storeId_;
    event->uid_ = uidOf(vevent);
    event->uidOrdinal_ = occurrence.fileOrdinal;
    event->identifier_ = occurrence.storeOrdinal == 0
                             ? event->uid_
                             : event->uid_ + "#" + std::to_string(occurrence.storeOrdinal + 1);
    event->calendar_ = calendarObject(folder);
    event->originCalendar_ = folder.identifier;
    event->originFile_ = file.path.string();
    event->title_ = textProperty(vevent, "SUMMARY");
    event->notes_ = textProperty(vevent, "DESCRIPTION");
    for (const ics::Property& property : vevent.properties)
        if (property.name.size() > 2 && property.name.compare(0, 2, "X-") == 0)
            event->extended_.emplace(property.name, ics::unescapeText(property.value)); // the first counts
    event->allDay_ = occurrence.allDay;
    event->startDate_ = occurrence.span.start;
    // All-day events end at the last second of their last day.
    event->endDate_ = occurrence.allDay ? occurrence.span.end.addingTimeInterval(-1) : occurrence.span.end;
    // TRANSP "TRANSPARENT" in any case reads as Free; anything else, or none, reads as Busy.
    event->availability_ = fnd::asciiLowercase(trim(textProperty(vevent, "TRANSP"))) == "transparent"
                               ? Availability::Free
                               : Availability::Busy;
    // Overrides count as recurring, so checkEvent refuses to change them.
    event->recurring_ = occurrence.recurring || isOverride(vevent);
    // A linked file or a read-only folder makes the event read-only.
    event->readOnly_ = file.link || folder.readOnly;
    event->original_ = std::make_shared<const ics::Component>(vevent);
    return event;
}

// A calendar list that is present filters the result, and an empty list gives no events.
// Occurrences come back sorted by start, then by file in store order, then by component index
// within the file.
std::vector<std::shared_ptr<Event>> EventStore::eventsMatchingPredicate(const Predicate& predicate) {
    std::vector<std::shared_ptr<Event>> events;
    if (!authorized())
        return events;
    scan();
    std::set<std::string> wanted;
    if (predicate.calendars)
        for (const auto& calendar : *predicate.calendars)
            if (calendar)
                wanted.insert(calendar->calendarIdentifier());
    const fnd::Date from = predicate.startDate, to = predicate.endDate;
    // A span counts when it starts before `to` and ends after `from`; a zero-length span counts
    // when it starts within [from, to). So with `from` at 10:00, an event from 9:00 to 10:00 is
    // left out, and one at 10:00 lasting zero seconds is kept.
    auto overlaps = [&](const Interval& span) {
        if (span.start >= to)
            return false;
        return span.end > from || (span.end == span.start && span.start >= from);
    };

    struct Found {
        fnd::Date start;
        std::size_t file, index;
        std::shared_ptr<Event> event;
    };
    std::vector<Found> found;
    Zones zones;
    // Counts every file in store order, the filtered-out folders' files too, for use as the
    // tie-break key.
    std::size_t fileNumber = 0;
    for (const Folder& folder : folders_) {
        if (predicate.calendars && !wanted.count(folder.identifier)) {
            fileNumber += folder.files.size();
            continue;
        }
        for (const File& file : folder.files) {
            const std::size_t f = fileNumber++;
            if (!file.readable)
                continue;
            // Occurrences replaced by an override (RECURRENCE-ID) of the same UID.
            std::map<std::string, std::vector<fnd::Date>> replaced;
            for (const ics::Component& c : file.root.components)
                if (c.name == "VEVENT" && isOverride(c))
                    if (auto id = ics::parseDateTime(*c.property("RECURRENCE-ID")))
                        replaced[uidOf(c)].push_back(instant(wallOf(*id), zones));

            std::map<std::string, int> seen;
            for (std::size_t i = 0; i < file.root.components.size(); ++i) {
                const ics::Component& vevent = file.root.components[i];
                if (vevent.name != "VEVENT")
                    continue;
                // Counted only among non-overrides, which matches the ordinal findEvent uses on
                // commit.
                const int fileOrdinal = isOverride(vevent) ? 0 : seen[uidOf(vevent)]++;
                // Overrides carry -1 and become 0, so they are identified by the plain UID.
                const int storeOrdinal = std::max(file.storeOrdinals[i], 0);
                auto timing = timingOf(vevent);
                if (!timing)
                    continue; // no usable start: listed nowhere, kept in the file
                // Overrides are never expanded; each is listed once at its own time.
                const ics::Property* rruleProperty = isOverride(vevent) ? nullptr : vevent.property("RRULE");
                auto add = [&](const Interval& span, bool recurring) {
                    Occurrence occurrence{span, timing->allDay, recurring, fileOrdinal, storeOrdinal};
                    found.push_back({span.start, f, i, eventObject(folder, file, i, occurrence)});
                };
                Interval first = spanAt(*timing, timing->start, zones);
                std::optional<Rule> rule =
                    rruleProperty ? parseRule(rruleProperty->value, timing->start) : std::nullopt;
                // Without a rule, or with one parseRule rejects, only the first occurrence is
                // listed; it is still marked recurring when an RRULE exists, which keeps it
                // read-only.
                if (!rule) {
                    if (overlaps(first))
                        add(first, rruleProperty != nullptr);
                    continue;
                }
                // Excluded occurrences are matched by exact start instant: EXDATEs, plus the
                // starts that overrides replace.
                std::vector<fnd::Date> skip = exceptionDates(vevent, zones);
                if (auto it = replaced.find(uidOf(vevent)); it != replaced.end())
                    skip.insert(skip.end(), it->second.begin(), it->second.end());
                std::optional<fnd::Date> until;
                if (rule->until)
                    until = instant(*rule->until, zones);
                fnd::YearMonthDay startDay = civilFromDays(timing->start.day);
                int produced = 0;
                int firstStep = 0;
                // Daily and weekly series without COUNT jump close to `from` instead of stepping
                // from the first occurrence; COUNT needs every step counted. Example: a daily
                // one-day event with `from` 100 days after its start gives gap 100 - 1 - 2 = 97,
                // so stepping starts at step 97. The 2 spare days cover zone shifts.
                if (!rule->count && (rule->frequency == Rule::Daily || rule->frequency == Rule::Weekly)) {
                    // Skip the occurrences that end long before the span.
                    long long stepDays =
                        (rule->frequency == Rule::Weekly ? 7 : 1) * static_cast<long long>(rule->interval);
                    long long length =
                        timing->allDay
                            ? timing->lengthDays
                            : static_cast<long long>(first.end.timeIntervalSince(first.start) / 86400);
                    long long gap =
                        static_cast<long long>(from.timeIntervalSince(first.start) / 86400) - length - 2;
                    if (gap > 0)
                        firstStep =
                            static_cast<int>(std::min<long long>(gap / stepDays, kMaxRecurrenceSteps));
                }
                for (int step = firstStep; step < kMaxRecurrenceSteps; ++step) {
                    Wall at = timing->start;
                    // step * interval periods after the first occurrence.
                    long long n = static_cast<long long>(step) * rule->interval;
                    if (rule->frequency == Rule::Daily || rule->frequency == Rule::Weekly) {
                        at.day += n * (rule->frequency == Rule::Weekly ? 7 : 1);
                    } else {
                        long long months = rule->frequency == Rule::Monthly ? n : n * 12;
                        long long monthIndex = (startDay.month - 1) + months;
                        int year = static_cast<int>(startDay.year + monthIndex / 12);
                        int month = static_cast<int>(monthIndex % 12) + 1;
                        // Months without the start's day are skipped: a monthly series on the 31st
                        // skips 30-day months, and a yearly one on 29 February occurs only in leap
                        // years. Skipped months do not count toward COUNT.
                        if (startDay.day > daysInMonth(year, month))
                            continue; // no such day that month or year
                        at.day = daysFromCivil(year, month, startDay.day);
                    }
                    Interval span = spanAt(*timing, at, zones);
                    // UNTIL is inclusive: an occurrence starting exactly at it is still produced.
                    if (span.start >= to || (until && span.start > *until))
                        break;
                    if (rule->count && produced >= *rule->count)
                        break;
                    // Counted before the exclusion check, so an excluded occurrence still uses up
                    // one of COUNT.
                    ++produced;
                    if (std::find(skip.begin(), skip.end(), span.start) != skip.end())
                        continue;
                    if (overlaps(span))
                        add(span, true);
                }
            }
        }
    }
    // The stable sort keeps insertion order for equal keys.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.file != b.file)
            return a.file < b.file;
        return a.index < b.index;
    });
    events.reserve(found.size());
    for (Found& f : found)
        events.push_back(std::move(f.event));
    return events;
}

// Only non-override VEVENTs match, and the event returned is at the series' first occurrence,
// whatever the date. A match without a usable start gives null.
std::shared_ptr<Event> EventStore::eventWithIdentifier(const std::string& identifier) {
    if (!authorized() || identifier.empty())
        return nullptr;
    scan();
    Zones zones;
    for (const Folder& folder : folders_) {
        for (const File& file : folder.files) {
            if (!file.readable)
                continue;
            std::map<std::string, int> ordinals;
            for (std::size_t i = 0; i < file.root.components.size(); ++i) {
                const ics::Component& vevent = file.root.components[i];
                if (vevent.name != "VEVENT" || isOverride(vevent))
                    continue;
                const std::string uid = uidOf(vevent);
                const int fileOrdinal = ordinals[uid]++;
                const int storeOrdinal = file.storeOrdinals[i];
                const std::string id = storeOrdinal == 0 ? uid : uid + "#" + std::to_string(storeOrdinal + 1);
                if (id != identifier)
                    continue;
                auto timing = timingOf(vevent);
                if (!timing)
                    return nullptr;
                Occurrence occurrence{spanAt(*timing, timing->start, zones), timing->allDay,
                                      vevent.property("RRULE") != nullptr, fileOrdinal, storeOrdinal};
                return eventObject(folder, file, i, occurrence);
            }
        }
    }
    return nullptr;
}

// Checks run in order: access, store, recurring, read-only object, then (after a rescan) the
// origin calendar's folder. A removal needs nothing more. A save also needs a writable calendar
// and both dates, in order. All-day events are compared by day in the current zone, so an end
// earlier on the start's own day passes.
fnd::Status EventStore::checkEvent(const Event& event, bool forRemoval) {
    FND_TRY(authorized());
    if (event.storeId_ != storeId_)
        return makeError(kErrorObjectBelongsToDifferentStore, "The event belongs to another store.");
    if (event.recurring_)
        return makeError(kErrorEventNotMutable, "Recurring events can't be changed in this calendar.");
    if (event.readOnly_)
        return makeError(kErrorCalendarReadOnly, "The event's calendar is read-only.");
    scan();
    if (!event.originCalendar_.empty()) {
        const Folder* origin = folderForCalendar(event.originCalendar_);
        if (origin && origin->readOnly)
            return makeError(kErrorCalendarReadOnly, "The event's calendar is read-only.");
    }
    if (forRemoval)
        return {};
    if (!event.calendar_)
        return makeError(kErrorNoCalendar, "The event has no calendar.");
    if (!event.calendar_->allowsContentModifications())
        return makeError(kErrorCalendarReadOnly, "The calendar is read-only.");
    if (!event.startDate_)
        return makeError(kErrorNoStartDate, "The event has no start date.");
    if (!event.endDate_)
        return makeError(kErrorNoEndDate, "The event has no end date.");
    bool inverted;
    if (event.allDay_) {
        fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::current());
        auto s = calendar.yearMonthDay(*event.startDate_), e = calendar.yearMonthDay(*event.endDate_);
        inverted = daysFromCivil(e.year, e.month, e.day) < daysFromCivil(s.year, s.month, s.day);
    } else {
        inverted = *event.endDate_ < *event.startDate_;
    }
    if (inverted)
        return makeError(kErrorDatesInverted, "The event ends before it starts.");
    return {};
}

// The span is ignored. A new event gets a UUID as UID and identifier here, before staging, so the
// caller sees it at once. commitNow commits everything staged, not just this change.
fnd::Status EventStore::saveEvent(const std::shared_ptr<Event>& event, Span, bool commitNow) {
    if (!event)
        return makeError(kErrorInternalFailure, "No event was given.");
    FND_TRY(checkEvent(*event, false));
    if (event->uid_.empty()) {
        event->uid_ = makeIdentifier();
        event->identifier_ = event->uid_;
    }
    Change change;
    change.kind = Change::SaveEvent;
    change.event = event;
    change.snapshot = *event;
    change.targetCalendar = event->calendar_->calendarIdentifier();
    return stage(std::move(change), commitNow);
}

// Removing an event that was never stored stages a change that commits as nothing.
fnd::Status EventStore::removeEvent(const std::shared_ptr<Event>& event, Span, bool commitNow) {
    if (!event)
        return makeError(kErrorInternalFailure, "No event was given.");
    FND_TRY(checkEvent(*event, true));
    Change change;
    change.kind = Change::RemoveEvent;
    change.event = event;
    change.snapshot = *event;
    if (event->calendar_)
        change.targetCalendar = event->calendar_->calendarIdentifier();
    return stage(std::move(change), commitNow);
}

// If the commit fails, this and every earlier change stay staged until reset() or the next commit.
fnd::Status EventStore::stage(Change change, bool commitNow) {
    staged_.push_back(std::move(change));
    return commitNow ? commit() : fnd::Status();
}

// Drops the staged changes; the callers' objects and the files are left as they are.
void EventStore::reset() {
    staged_.clear();
}

// ---- commit ----

namespace {

// Writes the fields of `event` that changed into its VEVENT: those flagged,
// and the extended properties named (set, or removed when the event has none).
void writeEvent(ics::Component& vevent, const Event& event, bool titleChanged, bool notesChanged,
                bool datesChanged, bool availabilityChanged, const std::set<std::string>& extendedNames) {
    // Extended values are escaped on writing; a name the event no longer has removes every
    // property of that name.
    for (const std::string& name : extendedNames) {
        if (auto value = event.extendedProperty(name))
            vevent.setProperty(makeProperty(name, ics::escapeText(*value)));
        else
            vevent.removeProperties(name);
    }
    if (titleChanged)
        vevent.setProperty(makeProperty("SUMMARY", ics::escapeText(event.title())));
    if (notesChanged) {
        if (event.notes().empty())
            vevent.removeProperties("DESCRIPTION");
        else
            vevent.setProperty(makeProperty("DESCRIPTION", ics::escapeText(event.notes())));
    }
    if (datesChanged) {
        // DURATION is dropped so the new DTEND is the only length.
        vevent.removeProperties("DURATION");
        if (event.isAllDay()) {
            fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::current());
            auto s = calendar.yearMonthDay(*event.startDate());
            auto e = calendar.yearMonthDay(*event.endDate());
            // All-day DTEND is exclusive: it names the day after the end's day. An end inside day
            // 12 is written as day 13.
            fnd::YearMonthDay after = civilFromDays(daysFromCivil(e.year, e.month, e.day) + 1);
            std::vector<ics::Parameter> date = {{"VALUE", {"DATE"}}};
            vevent.setProperty(makeProperty("DTSTART", ics::formatDate(s.year, s.month, s.day), date));
            vevent.setProperty(
                makeProperty("DTEND", ics::formatDate(after.year, after.month, after.day), date));
        } else {
            // Timed dates are written in UTC, replacing any TZID the file had.
            vevent.setProperty(makeProperty("DTSTART", ics::formatUtc(*event.startDate())));
            vevent.setProperty(makeProperty("DTEND", ics::formatUtc(*event.endDate())));
        }
    }
    if (availabilityChanged)
        vevent.setProperty(
            makeProperty("TRANSP", event.availability() == Availability::Free ? "TRANSPARENT" : "OPAQUE"));
    // DTSTAMP is refreshed on every write, even when no flag is set.
    vevent.setProperty(makeProperty("DTSTAMP", ics::formatUtc(fnd::now())));
}

ics::Component newCalendarRoot() {
    ics::Component root;
    root.name = "VCALENDAR";
    root.properties.push_back(makeProperty("VERSION", "2.0"));
    root.properties.push_back(makeProperty("PRODID", kProductId));
    return root;
}

// A file left with only VTIMEZONEs or other components counts as empty, and commit deletes it.
bool holdsEvents(const ics::Component& root) {
    return std::any_of(root.components.begin(), root.components.end(),
                       [](const ics::Component& c) { return c.name == "VEVENT"; });
}

// A file being changed by a commit: an event file, or a calendar's
// metadata file (its text in `text`).
struct Work {
    fs::path path;
    // Reset for metadata files, so only `text` is written.
    std::optional<ics::Component> root; // empty: the file does not exist (yet)
    // A metadata file's content; written in place of root when set.
    std::optional<std::string> text;
    // Taken from the existing file; a new file gets 0600.
    mode_t mode = 0600;
    bool changed = false;
    // The file is deleted at commit instead of being written.
    bool remove = false;
    // Set once a temporary exists, and cleared after it is renamed into place.
    std::string tempPath;
};

// The temporary goes in the same folder, so the rename stays within one filesystem, and it is
// named ".name.XXXXXX" so scan ignores it. Writes loop until all bytes are out, retrying on EINTR,
// then set the mode and fsync. On failure tempPath is already set, so the caller's cleanup unlinks
// it.
fnd::Status writeTemp(Work& work) {
    std::string name = work.path.filename().string();
    std::string pattern = (work.path.parent_path() / ("." + name + ".XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        return fnd::FileManager::errorFor(errno, work.path, "write");
    work.tempPath = buffer.data();
    const std::string text = work.text ? *work.text : ics::serialize(*work.root);
    std::size_t written = 0;
    bool ok = true;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Saved before close, which may change errno.
    int savedErrno = errno;
    if (ok && (::fchmod(fd, work.mode) != 0 || ::fsync(fd) != 0)) {
        ok = false;
        savedErrno = errno;
    }
    ::close(fd);
    if (!ok)
        return fnd::FileManager::errorFor(savedErrno, work.path, "write");
    return {};
}

// fsyncs the directory so renames and unlinks inside it reach the disk; failures are ignored.
void syncFolder(const fs::path& folder) {
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

// One commit of the staged changes, in its steps: each change applied to
// the files as this batch has them, the changed files written, and the
// callers' objects told what is stored.
struct EventStore::CommitRun {
    explicit CommitRun(EventStore& s);

    fnd::Result<Work*> workFor(const fs::path& path, bool eventFile = true);
    fnd::Result<fs::path> writableFolder(const std::string& calendar);
    fs::path newEventFile(const fs::path& folder, const std::string& uid) const;
    fnd::Status stageCalendarChange(const Change& change);
    fnd::Status writeFiles();

    EventStore& store;
    // The calendars after this batch: identifier -> folder (those added
    // included, those removed not), and whether each may be written.
    std::map<std::string, fs::path> calendarFolders;
    // False for calendars this batch creates.
    std::map<std::string, bool> calendarReadOnly;
    std::set<fs::path> newFolders, removedFolders;
    // Keyed by path, so each file is loaded once per commit and later changes see earlier changes'
    // edits.
    std::map<fs::path, Work> works;
    // Where each event of this batch is now: its file and its place among
    // the VEVENTs with its UID in that file.
    std::map<const Event*, std::pair<fs::path, int>> placed;
    // Each staged event change's VEVENT as written.
    std::vector<std::shared_ptr<ics::Component>> written;
};

// `written` is sized to the staged changes; the calendars start as the scan just found them.
EventStore::CommitRun::CommitRun(EventStore& s) : store(s), written(s.staged_.size()) {
    for (const Folder& folder : store.folders_) {
        calendarFolders[folder.identifier] = folder.path;
        calendarReadOnly[folder.identifier] = folder.readOnly;
    }
}

// The file at `path` as this batch has it (read when first needed).
fnd::Result<Work*> EventStore::CommitRun::workFor(const fs::path& path, bool eventFile) {
    auto it = works.find(path);
    if (it != works.end())
        return &it->second;
    Work work;
    work.path = path;
    std::error_code ec;
    if (fs::is_symlink(path, ec))
        return fileError(kErrorCalendarReadOnly, path,
                         "The calendar file " + path.filename().string() + " is a link and is only read.");
    if (auto stamp = stampOf(path)) {
        work.mode = stamp->mode;
        if (!eventFile)
            return &works.emplace(path, std::move(work)).first->second;
        auto loaded = loadFile(path);
        if (!loaded)
            return fileError(kErrorInternalFailure, path,
                             "The calendar file " + path.filename().string() +
                                 " can't be read: " + loaded.error().localizedDescription());
        work.root = std::move(*loaded);
    }
    return &works.emplace(path, std::move(work)).first->second;
}

// Uses the calendars as this batch has them so far, so one removed earlier in the batch is unknown
// and one created earlier is known.
fnd::Result<fs::path> EventStore::CommitRun::writableFolder(const std::string& calendar) {
    auto known = calendarFolders.find(calendar);
    if (known == calendarFolders.end())
        return makeError(kErrorNoCalendar, "The calendar " + calendar + " does not exist.");
    if (calendarReadOnly[calendar])
        return makeError(kErrorCalendarReadOnly, "The calendar is read-only.");
    return known->second;
}

// A new event file's name in `folder`: the UID when it can name a file
// that is not there yet, else a new identifier.
fs::path EventStore::CommitRun::newEventFile(const fs::path& folder, const std::string& uid) const {
    std::string name = isSafeName(uid) ? uid : makeIdentifier();
    for (;;) {
        const fs::path path = folder / (name + ".ics");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec)) && !works.count(path))
            return path;
        name = makeIdentifier();
    }
}

// A calendar saved (its folder made when new, its name and colour files
// written) or removed (its folder goes, with what this batch wrote there).
fnd::Status EventStore::CommitRun::stageCalendarChange(const Change& change) {
    const Calendar& calendar = *change.calendarSnapshot;
    const std::string& id = calendar.calendarIdentifier();
    // Removal needs a writable, known folder. Files the batch had changed in it are no longer
    // written.
    if (change.kind == Change::RemoveCalendar) {
        const fs::path folder = FND_TRY(writableFolder(id));
        removedFolders.insert(folder);
        newFolders.erase(folder);
        calendarFolders.erase(id);
        for (auto& [path, work] : works)
            if (path.parent_path() == folder)
                work.changed = false;
        return {};
    }
    if (!calendarFolders.count(id)) {
        // A new calendar's folder is named after its identifier under the store directory; any
        // entry already at that path, even a file or a link, refuses the save.
        const fs::path folder = store.directory_ / id;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(folder, ec)))
            return makeError(kErrorInternalFailure, "A file is in the way of the calendar " + id + ".");
        calendarFolders[id] = folder;
        calendarReadOnly[id] = false;
        newFolders.insert(folder);
        removedFolders.erase(folder);
    }
    const fs::path folder = FND_TRY(writableFolder(id));
    // The displayname is rewritten on every save; the colour file is removed when the calendar has
    // no colour.
    Work* name = FND_TRY(workFor(folder / kDisplayNameFile, false));
    name->text = calendar.title() + "\n";
    name->root.reset();
    name->changed = true;
    Work* color = FND_TRY(workFor(folder / kColorFile, false));
    color->root.reset();
    color->changed = true;
    color->remove = !calendar.color();
    if (calendar.color())
        color->text = formatColor(*calendar.color()) + "\n";
    return {};
}

// The event of staged change `c` removed from its file, written anew
// where it is, or moved to a file of its own in its new calendar.
fnd::Status EventStore::stageEventChange(CommitRun& run, std::size_t c) {
    const Change& change = staged_[c];
    const Event& event = *change.snapshot;
    // Where the event is now: its file on disk, or where this batch put it.
    fs::path homePath;
    int ordinal = event.uidOrdinal_;
    if (auto it = run.placed.find(change.event.get()); it != run.placed.end()) {
        homePath = it->second.first;
        ordinal = it->second.second;
    } else if (!event.originFile_.empty() && run.calendarFolders.count(event.originCalendar_)) {
        homePath = event.originFile_;
    }
    Work* home = nullptr;
    std::optional<ics::Component> base;
    std::optional<std::size_t> place;
    std::vector<ics::Component> zones; // the time zones its file defines
    if (!homePath.empty() && !run.removedFolders.count(homePath.parent_path())) {
        home = FND_TRY(run.workFor(homePath));
        // A file emptied earlier in the batch counts as no longer holding the event.
        if (home->root && !home->remove)
            place = findEvent(*home->root, event.uid_, ordinal);
        if (place) {
            // The read-only check uses the calendar the event is taken from.
            if (run.calendarReadOnly[event.originCalendar_])
                return makeError(kErrorCalendarReadOnly, "The event's calendar is read-only.");
            base = home->root->components[*place];
            // VTIMEZONE components are copied so a moved event keeps the zones it may refer to.
            for (const ics::Component& component : home->root->components)
                if (component.name == "VTIMEZONE")
                    zones.push_back(component);
        }
    }
    // A removal that finds nothing to remove succeeds without changes.
    if (change.kind == Change::RemoveEvent) {
        if (place) {
            home->root->components.erase(home->root->components.begin() + static_cast<long>(*place));
            home->changed = true;
            home->remove = !holdsEvents(*home->root);
        }
        run.placed.erase(change.event.get());
        return {};
    }
    const fs::path targetFolder = FND_TRY(run.writableFolder(change.targetCalendar));
    // When the event is not found in a file, every field is written: it starts from the component
    // it was read from, or else from a bare VEVENT with its UID.
    const bool all = !base;
    if (!base) {
        if (event.original_) {
            base = *event.original_;
        } else {
            base = ics::Component{"VEVENT", {}, {}};
            base->properties.push_back(makeProperty("UID", ics::escapeText(event.uid_)));
        }
    }
    if (!base->property("UID"))
        base->properties.insert(base->properties.begin(), makeProperty("UID", ics::escapeText(event.uid_)));
    std::set<std::string> extendedNames = event.extendedChanged_;
    if (all)
        for (const auto& [name, value] : event.extended_)
            extendedNames.insert(name);
    writeEvent(*base, event, all || event.titleChanged_, all || event.notesChanged_,
               all || event.datesChanged_, all || event.availabilityChanged_, extendedNames);
    Work* target = nullptr;
    int targetOrdinal = 0;
    // Same folder: replaced in place, keeping its ordinal. Any other case puts it in a new file of
    // its own with ordinal 0, so the file name comes from the UID again.
    if (place && homePath.parent_path() == targetFolder) {
        // Changed where it is.
        home->root->components[*place] = *base;
        home->changed = true;
        target = home;
        targetOrdinal = ordinal;
    } else {
        if (place) {
            // Moved to another calendar: out of its file, which goes when no event is left.
            home->root->components.erase(home->root->components.begin() + static_cast<long>(*place));
            home->changed = true;
            home->remove = !holdsEvents(*home->root);
        }
        target = FND_TRY(run.workFor(run.newEventFile(targetFolder, event.uid_)));
        target->root = newCalendarRoot();
        for (ics::Component& zone : zones)
            target->root->components.push_back(std::move(zone));
        target->root->components.push_back(*base);
        target->changed = true;
    }
    run.placed[change.event.get()] = {target->path, targetOrdinal};
    // A copy, which describeCommitted hands to the caller's event as its new original.
    run.written[c] = std::make_shared<ics::Component>(*base);
    return {};
}

// Every changed file goes to a temporary file first; only when all are
// written do they replace the old ones.
fnd::Status EventStore::CommitRun::writeFiles() {
    std::vector<Work*> changed;
    for (auto& [path, work] : works)
        if (work.changed && !removedFolders.count(path.parent_path()))
            changed.push_back(&work);
    auto dropTemps = [&] {
        for (Work* work : changed)
            if (!work->tempPath.empty())
                ::unlink(work->tempPath.c_str());
    };
    for (const fs::path& folder : newFolders)
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fnd::FileManager::errorFor(errno, folder, "create");
    for (Work* work : changed) {
        // Files to delete, and files with neither a component nor text, get no temporary.
        if (work->remove || (!work->root && !work->text))
            continue;
        if (auto wrote = writeTemp(*work); !wrote) {
            dropTemps();
            return wrote;
        }
    }
    std::set<fs::path> touchedFolders;
    for (Work* work : changed) {
        touchedFolders.insert(work->path.parent_path());
        // Only files with a written temporary are renamed into place.
        if (work->remove || work->tempPath.empty())
            continue;
        if (::rename(work->tempPath.c_str(), work->path.c_str()) != 0) {
            int savedErrno = errno;
            dropTemps();
            return fnd::FileManager::errorFor(savedErrno, work->path, "rename");
        }
        work->tempPath.clear();
    }
    for (Work* work : changed)
        if (work->remove)
            ::unlink(work->path.c_str());
    // A removed calendar's folder goes with everything in it (links in it
    // are removed, never followed).
    for (const fs::path& folder : removedFolders) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec)
            fnd::log(fnd::LogLevel::Warning, "The calendar folder " + folder.string() +
                                                 " could not be removed whole: " + ec.message());
    }
    for (const fs::path& folder : touchedFolders)
        syncFolder(folder);
    syncFolder(store.directory_);
    return {};
}

// The callers' objects now describe what is stored.
void EventStore::describeCommitted(const CommitRun& run) {
    for (std::size_t c = 0; c < staged_.size(); ++c) {
        Change& change = staged_[c];
        if (change.event) {
            Event& event = *change.event;
            auto it = run.placed.find(change.event.get());
            if (change.kind == Change::SaveEvent && it != run.placed.end()) {
                event.originCalendar_ = change.targetCalendar;
                event.originFile_ = it->second.first.string();
                event.uidOrdinal_ = it->second.second;
                event.titleChanged_ = event.notesChanged_ = event.datesChanged_ = event.availabilityChanged_ =
                    false;
                event.extendedChanged_.clear();
                if (run.written[c])
                    event.original_ = run.written[c];
            } else if (change.kind == Change::RemoveEvent) {
                event.originCalendar_.clear();
                event.originFile_.clear();
                event.uidOrdinal_ = 0;
                event.titleChanged_ = event.notesChanged_ = event.datesChanged_ = event.availabilityChanged_ =
                    true;
                for (const auto& [name, value] : event.extended_)
                    event.extendedChanged_.insert(name);
            }
        } else if (change.calendar) {
            change.calendar->stored_ = change.kind == Change::SaveCalendar;
            if (change.kind == Change::SaveCalendar) {
                change.calendar->storeId_ = storeId_;
                change.calendar->source_ = source();
                calendars_[change.calendar->calendarIdentifier()] = change.calendar;
            } else {
                calendars_.erase(change.calendar->calendarIdentifier());
            }
        }
    }
}

// Nothing staged means success, even without access. The directory is created, locked, and
// rescanned, so the changes apply to the files as they are now, other processes' writes included.
// A failure at any step returns with the changes still staged; if it comes before writeFiles, the
// disk is untouched. On success the staged changes are cleared, the store rescans, and a
// notification is posted with this store as its object.
fnd::Status EventStore::commit() {
    if (staged_.empty())
        return {};
    FND_TRY(authorized());
    FND_TRY(fnd::FileManager::createDirectory(directory_));
    FolderLock lock(directory_);
    if (!lock.locked())
        return fnd::FileManager::errorFor(errno, directory_ / kLockFile, "lock");
    scan();

    CommitRun run(*this);
    for (std::size_t c = 0; c < staged_.size(); ++c) {
        const Change& change = staged_[c];
        if (change.kind == Change::SaveCalendar || change.kind == Change::RemoveCalendar)
            FND_TRY(run.stageCalendarChange(change));
        else
            FND_TRY(stageEventChange(run, c));
    }
    FND_TRY(run.writeFiles());
    describeCommitted(run);
    staged_.clear();
    scan();
    fnd::NotificationCenter::defaultCenter().post(kEventStoreChangedNotification, this);
    return {};
}

} // namespace calstore
