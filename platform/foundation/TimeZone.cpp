#include "platform/foundation/TimeZone.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/IcuTimeZone.h"
#include "platform/foundation/Result.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unicode/basictz.h>
#include <unicode/dtrule.h>
#include <unicode/rbtz.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/unistr.h>
#include <vector>

namespace fnd {

namespace {

// A POSIX TZ rule as read: "std offset [dst [offset] [,start[/time],end[/time]]]".
struct PosixRule {
    // A day a change of time happens on: Jn (1..365, 29 February never
    // counted), n (0..365, counted) or Mm.w.d (weekday d of week w of month m,
    // week 5 the last).
    struct Day {
        enum class Kind { Julian, ZeroBasedDay, MonthWeekDay } kind = Kind::MonthWeekDay;
        int day = 0, month = 0, week = 0, weekday = 0;
    };
    int standardOffset = 0; // seconds east of UTC
    bool daylight = false;
    int daylightOffset = 0;
    Day start, end;
    int startTime = 7200, endTime = 7200; // seconds after midnight, local time
};

// Reads POSIX TZ rules; each read... function consumes what it read.
class PosixRuleReader {
public:
    explicit PosixRuleReader(std::string_view text) : s_(text) {}

    std::optional<PosixRule> read() {
        PosixRule rule;
        if (!name() || !time(24, rule.standardOffset))
            return std::nullopt;
        rule.standardOffset = -rule.standardOffset; // POSIX counts west
        if (done())
            return rule;
        if (!name())
            return std::nullopt;
        rule.daylight = true;
        rule.daylightOffset = rule.standardOffset + 3600;
        if (!done() && s_[at_] != ',') {
            int offset = 0;
            if (!time(24, offset))
                return std::nullopt;
            rule.daylightOffset = -offset;
        }
        if (done()) {
            // The C library's rule for a daylight name without one.
            rule.start = {PosixRule::Day::Kind::MonthWeekDay, 0, 3, 2, 0};
            rule.end = {PosixRule::Day::Kind::MonthWeekDay, 0, 11, 1, 0};
            return rule;
        }
        if (!take(',') || !day(rule.start) || !changeTime(rule.startTime) || !take(',') || !day(rule.end) ||
            !changeTime(rule.endTime) || !done())
            return std::nullopt;
        return rule;
    }

private:
    bool done() const { return at_ == s_.size(); }
    bool take(char c) {
        if (done() || s_[at_] != c)
            return false;
        ++at_;
        return true;
    }
    bool digits(int& value, std::size_t most) {
        std::size_t n = 0;
        value = 0;
        while (!done() && n < most && std::isdigit(static_cast<unsigned char>(s_[at_]))) {
            value = value * 10 + (s_[at_++] - '0');
            ++n;
        }
        return n > 0;
    }
    // "<+0330>" (letters, digits, '+' and '-') or three letters or more.
    bool name() {
        std::size_t n = 0;
        if (take('<')) {
            while (!done() &&
                   (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '+' || s_[at_] == '-')) {
                ++at_;
                ++n;
            }
            return n >= 3 && take('>');
        }
        while (!done() && std::isalpha(static_cast<unsigned char>(s_[at_]))) {
            ++at_;
            ++n;
        }
        return n >= 3;
    }
    // [+|-]hh[:mm[:ss]] with hh up to `maxHours`.
    bool time(int maxHours, int& seconds) {
        int sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        int h = 0, m = 0, sec = 0;
        if (!digits(h, 3) || h > maxHours)
            return false;
        if (take(':') && (!digits(m, 2) || m > 59 || (take(':') && (!digits(sec, 2) || sec > 59))))
            return false;
        seconds = sign * (h * 3600 + m * 60 + sec);
        return true;
    }
    bool changeTime(int& seconds) { return !take('/') || time(167, seconds); }
    bool day(PosixRule::Day& d) {
        if (take('M')) {
            d.kind = PosixRule::Day::Kind::MonthWeekDay;
            return digits(d.month, 2) && d.month >= 1 && d.month <= 12 && take('.') && digits(d.week, 1) &&
                   d.week >= 1 && d.week <= 5 && take('.') && digits(d.weekday, 1) && d.weekday <= 6;
        }
        if (take('J')) {
            d.kind = PosixRule::Day::Kind::Julian;
            return digits(d.day, 3) && d.day >= 1 && d.day <= 365;
        }
        d.kind = PosixRule::Day::Kind::ZeroBasedDay;
        return digits(d.day, 3) && d.day <= 365;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// The name ICU gives a fixed offset: "UTC", or "GMT+03:30" (with seconds when it has them).
std::string offsetZoneName(int secondsEast) {
    if (secondsEast == 0)
        return "UTC";
    const int a = secondsEast < 0 ? -secondsEast : secondsEast;
    char name[32];
    if (a % 60)
        std::snprintf(name, sizeof name, "GMT%c%02d:%02d:%02d", secondsEast < 0 ? '-' : '+', a / 3600,
                      a / 60 % 60, a % 60);
    else
        std::snprintf(name, sizeof name, "GMT%c%02d:%02d", secondsEast < 0 ? '-' : '+', a / 3600,
                      a / 60 % 60);
    return name;
}

// One change of time as ICU's DateTimeRule takes it: the month, the day
// (a day of the month when `weekday` is 0, else the weekday's place in the
// month, -1 the last) and the weekday (1 Sunday .. 7 Saturday); false for
// a day ICU can't express.
bool icuDay(const PosixRule::Day& d, int8_t& month, int8_t& day, UCalendarDaysOfWeek& weekday) {
    switch (d.kind) {
    case PosixRule::Day::Kind::MonthWeekDay:
        month = static_cast<int8_t>(d.month - 1);
        day = static_cast<int8_t>(d.week == 5 ? -1 : d.week);
        weekday = static_cast<UCalendarDaysOfWeek>(d.weekday + 1);
        return true;
    case PosixRule::Day::Kind::Julian: {
        static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int left = d.day;
        int m = 0;
        while (left > lengths[m])
            left -= lengths[m++];
        month = static_cast<int8_t>(m);
        day = static_cast<int8_t>(left);
        weekday = static_cast<UCalendarDaysOfWeek>(0);
        return true;
    }
    case PosixRule::Day::Kind::ZeroBasedDay:
        return false; // moves by a day in leap years
    }
    return false;
}

// What a compiled zone file (TZif, RFC 8536) says: the kinds of local time,
// the changes from one to another, and the POSIX rule after the last change.
struct ZoneFile {
    struct Type {
        int offset = 0; // seconds east of UTC
        bool daylight = false;
    };
    struct Change {
        std::int64_t at = 0; // seconds since 1970 UTC
        std::size_t type = 0;
    };
    std::vector<Type> types;
    std::vector<Change> changes; // in time order
    std::string rule;            // empty: the last change's time holds on
};

// The largest zone file read: the largest in the zone folder are some
// kilobytes.
constexpr std::size_t kLargestZoneFile = 1 << 20;
// No change of time is listed this late (2500-01-01 UTC, in seconds since
// 1970): the zone compiler lists them up to 2037 at the most, the rule at
// the end of the file says the rest. A file that lists one later is no
// zone file (ICU's rules would have to be laid out year by year up to it).
constexpr std::int64_t kLatestChange = 16725225600;

// Reads a zone file's bytes; nothing when they are no zone file. Of a file
// of version 2 or later the second part, with 64-bit times, is read.
std::optional<ZoneFile> readZoneFile(std::string_view bytes) {
    const auto number = [&](std::size_t at, int size) {
        std::uint64_t n = 0;
        for (int i = 0; i < size; ++i)
            n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
        return size == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(n))
                         : static_cast<std::int64_t>(n);
    };
    struct Counts {
        std::size_t utLocal, standardWall, leaps, changes, types, characters;
        std::size_t size(std::size_t timeSize) const {
            return changes * (timeSize + 1) + types * 6 + characters + leaps * (timeSize + 4) + standardWall +
                   utLocal;
        }
    };
    constexpr std::size_t kHeader = 44;
    const auto header = [&](std::size_t at) -> std::optional<Counts> {
        if (bytes.size() < at + kHeader || bytes.substr(at, 4) != "TZif")
            return std::nullopt;
        std::size_t n[6];
        for (int i = 0; i < 6; ++i)
            n[i] = static_cast<std::uint32_t>(number(at + 20 + 4 * i, 4));
        const Counts counts{n[0], n[1], n[2], n[3], n[4], n[5]};
        if (counts.types == 0 || counts.types > 256 || counts.characters == 0 ||
            (counts.utLocal && counts.utLocal != counts.types) ||
            (counts.standardWall && counts.standardWall != counts.types))
            return std::nullopt;
        return counts;
    };
    std::optional<Counts> counts = header(0);
    if (!counts)
        return std::nullopt;
    std::size_t at = kHeader;
    int timeSize = 4;
    if (bytes[4] >= '2') {
        at += counts->size(4);
        counts = header(at);
        if (!counts)
            return std::nullopt;
        at += kHeader;
        timeSize = 8;
    }
    if (bytes.size() < at + counts->size(timeSize))
        return std::nullopt;
    ZoneFile file;
    const std::size_t typesAt = at + counts->changes * (timeSize + 1);
    for (std::size_t i = 0; i < counts->types; ++i) {
        const std::size_t type = typesAt + 6 * i;
        const auto offset = number(type, 4);
        if (offset <= -26 * 3600 || offset >= 26 * 3600 || static_cast<unsigned char>(bytes[type + 4]) > 1 ||
            static_cast<unsigned char>(bytes[type + 5]) >= counts->characters)
            return std::nullopt;
        file.types.push_back({static_cast<int>(offset), bytes[type + 4] == 1});
    }
    for (std::size_t i = 0; i < counts->changes; ++i) {
        const ZoneFile::Change change{number(at + timeSize * i, timeSize),
                                      static_cast<unsigned char>(bytes[at + timeSize * counts->changes + i])};
        if (change.type >= file.types.size() || (i && change.at <= file.changes.back().at) ||
            change.at >= kLatestChange)
            return std::nullopt;
        file.changes.push_back(change);
    }
    if (timeSize == 8) {
        // "\n<rule>\n" after the data.
        std::string_view rest = bytes.substr(at + counts->size(timeSize));
        if (rest.size() < 2 || rest.front() != '\n')
            return std::nullopt;
        const std::size_t end = rest.find('\n', 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        file.rule = std::string(rest.substr(1, end - 1));
    }
    return file;
}

// ICU's rule for the changes of time of one kind (to summer time, or back)
// that the POSIX rule `rule` makes, from `startYear` on: the day read as
// icuDay() reads it, the time of day as it is, also outside the day (as a
// zone file's rule may have it). Nothing for a day ICU can't express.
std::unique_ptr<icu::AnnualTimeZoneRule> annualRule(const PosixRule& rule, bool toSummer, int startYear) {
    const PosixRule::Day& day = toSummer ? rule.start : rule.end;
    int8_t month = 0, dayOfMonth = 0;
    UCalendarDaysOfWeek weekday{};
    if (!icuDay(day, month, dayOfMonth, weekday))
        return nullptr;
    const int32_t millis = (toSummer ? rule.startTime : rule.endTime) * 1000;
    const icu::DateTimeRule when =
        weekday == 0 ? icu::DateTimeRule(month, dayOfMonth, millis, icu::DateTimeRule::WALL_TIME)
                     : icu::DateTimeRule(month, dayOfMonth, weekday, millis, icu::DateTimeRule::WALL_TIME);
    const int saving = toSummer ? rule.daylightOffset - rule.standardOffset : 0;
    return std::make_unique<icu::AnnualTimeZoneRule>(
        icu::UnicodeString::fromUTF8(toSummer ? "summer" : "standard"), rule.standardOffset * 1000,
        saving * 1000, when, startYear, icu::AnnualTimeZoneRule::MAX_YEAR);
}

// The year of `seconds` since 1970 UTC, by UTC.
int utcYear(std::int64_t seconds) {
    return civilFromDays(floorDiv(static_cast<long>(seconds), 86400)).year;
}

// A zone file's offsets as ICU splits them: the standard time's and the
// summer time's saving (in milliseconds).
struct Offsets {
    int32_t raw = 0, saving = 0;
    bool operator<(const Offsets& other) const {
        return std::pair(raw, saving) < std::pair(other.raw, other.saving);
    }
};

// Where a local time near a change of time counts as after it, as ICU's
// zones count it: a change at `at` (UTC) from `before` to `after` makes the
// wall times between its two readings (at + each side's offset) skipped
// (the clocks go forward) or repeated (they go back). ICU's options choose
// how such a wall time reads, by the kind of time (the standard or the
// summer time's reading: UTimeZoneLocalOption's low bits) or else by the
// order (the former or the latter reading); `skipped` is the option for a
// skipped wall time, `repeated` for a repeated one. The local time from
// which the time after the change counts: the earlier reading when the
// wall times between read as after it, else the later one.
UDate localChange(UDate at, const Offsets& before, const Offsets& after, int skipped, int repeated) {
    constexpr int kKind = 0x03, kStandard = 0x01, kSummer = 0x03, kOrder = 0x0C, kFormer = 0x04,
                  kLatter = 0x0C;
    const int32_t was = before.raw + before.saving, is = after.raw + after.saving;
    const bool forward = is >= was;
    const int option = forward ? skipped : repeated;
    const bool toStandard = before.saving != 0 && after.saving == 0;
    const bool toSummer = before.saving == 0 && after.saving != 0;
    bool readAfter;
    if (((option & kKind) == kStandard && toStandard) || ((option & kKind) == kSummer && toSummer))
        readAfter = true;
    else if (((option & kKind) == kStandard && toSummer) || ((option & kKind) == kSummer && toStandard))
        readAfter = false;
    else
        readAfter = forward ? (option & kOrder) == kLatter : (option & kOrder) != kFormer;
    return at + (readAfter ? std::min(was, is) : std::max(was, is));
}

// The rules of a zone made of a zone file, shared by all its copies: ICU's
// zone, complete (nothing changes it after), and its changes of time in
// order, for looking up the offsets at an instant or a local time by
// bisection rather than as ICU does (it walks back from the last listed
// change, a few hundred nanoseconds for a date of the last century, where
// Contacts' birthdays are, more for a local time, and works out the years
// after the last from its rules by the year, as many again). The changes
// the file lists are followed by those of the rules by the year, if any,
// for 400 years: the Gregorian calendar repeats itself every 400 years,
// weekdays and all, and so do the rules' changes.
struct ZoneFileRules {
    // 400 Gregorian years, in milliseconds.
    static constexpr UDate kRepeat = 146097 * 86400000.0;

    std::unique_ptr<icu::RuleBasedTimeZone> zone;
    Offsets initial;                                // before the first change
    std::vector<std::pair<UDate, Offsets>> changes; // UTC milliseconds, the offsets from then on
    // Where the rules by the year begin (UTC milliseconds, the start of a
    // year): the changes from there on repeat every kRepeat. None when the
    // last listed change holds on.
    std::optional<UDate> yearlyFrom;

    // The offsets at `date`; false where ICU's zone must say.
    bool offsetsAt(UDate date, Offsets& offsets) const {
        if (!std::isfinite(date))
            return false;
        const auto after = std::upper_bound(changes.begin(), changes.end(), withinRepeat(date), later);
        offsets = after == changes.begin() ? initial : std::prev(after)->second;
        return true;
    }

    // The offsets of the local time `local` (milliseconds since 1970 on the
    // wall clock), a skipped or repeated one read as the options say (see
    // localChange()); false where ICU's zone must say.
    bool offsetsAtLocal(UDate local, int skipped, int repeated, Offsets& offsets) const {
        if (!std::isfinite(local))
            return false;
        local = withinRepeat(local);
        offsets = initial;
        if (changes.empty() ||
            local < localChange(changes.front().first, initial, changes.front().second, skipped, repeated))
            return true;
        // The latest change whose local time has come. A change's local
        // time is within a day and two hours of it (no offset is larger):
        // none of the changes later than that counts.
        constexpr UDate kWidest = 26 * 3600000.0;
        for (auto it = std::upper_bound(changes.begin(), changes.end(), local + kWidest, later);
             it != changes.begin();) {
            --it;
            const Offsets& before = it == changes.begin() ? initial : std::prev(it)->second;
            if (local >= localChange(it->first, before, it->second, skipped, repeated)) {
                offsets = it->second;
                break;
            }
        }
        return true;
    }

private:
    static bool later(UDate at, const std::pair<UDate, Offsets>& change) { return at < change.first; }
    // `date` moved back by 400 years as often as it is beyond the changes
    // laid out.
    UDate withinRepeat(UDate date) const {
        if (yearlyFrom && date >= *yearlyFrom + kRepeat)
            date -= std::floor((date - *yearlyFrom) / kRepeat) * kRepeat;
        return date;
    }
};

// An ICU zone of a zone file that shares its rules with all its copies.
// ICU's calendars and formatters each take a zone of their own, and a
// RuleBasedTimeZone's own copy lays out every change of time again (a
// tenth of a millisecond and more for a zone of some hundred changes):
// this one's copy shares the rules. It is a RuleBasedTimeZone itself, so
// that ICU's calendars resolve wall times with its getOffsetFromLocal() as
// they do for ICU's own zones; every question is the shared rules'.
class SharedRulesZone final : public icu::RuleBasedTimeZone {
public:
    explicit SharedRulesZone(std::shared_ptr<const ZoneFileRules> rules)
        : icu::RuleBasedTimeZone(idOf(*rules->zone), new icu::InitialTimeZoneRule(idOf(*rules->zone), 0, 0)),
          rules_(std::move(rules)), zone_(*rules_->zone) {
        // Complete, so that nothing of this zone's own (unused) rules is
        // ever laid out later.
        UErrorCode status = U_ZERO_ERROR;
        complete(status);
    }

    SharedRulesZone* clone() const override { return new SharedRulesZone(rules_); }
    bool operator==(const icu::TimeZone& other) const override {
        icu::UnicodeString id, otherId;
        return getID(id) == other.getID(otherId) && hasSameRules(other);
    }
    bool operator!=(const icu::TimeZone& other) const override { return !(*this == other); }
    UBool hasSameRules(const icu::TimeZone& other) const override {
        const auto* shared = dynamic_cast<const SharedRulesZone*>(&other);
        return shared && (shared->rules_ == rules_ || zone_.hasSameRules(shared->zone_));
    }

    int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t dayOfWeek,
                      int32_t millis, UErrorCode& status) const override {
        return zone_.getOffset(era, year, month, day, dayOfWeek, millis, status);
    }
    int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t dayOfWeek,
                      int32_t millis, int32_t monthLength, UErrorCode& status) const override {
        return zone_.getOffset(era, year, month, day, dayOfWeek, millis, monthLength, status);
    }
    void getOffset(UDate date, UBool local, int32_t& rawOffset, int32_t& dstOffset,
                   UErrorCode& status) const override {
        Offsets offsets;
        // A local time as ICU's zones read one by default: a skipped wall
        // time by the former reading, a repeated one by the latter.
        if (U_SUCCESS(status) &&
            (local ? rules_->offsetsAtLocal(date, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_LATTER, offsets)
                   : rules_->offsetsAt(date, offsets))) {
            rawOffset = offsets.raw;
            dstOffset = offsets.saving;
            return;
        }
        zone_.getOffset(date, local, rawOffset, dstOffset, status);
    }
    void getOffsetFromLocal(UDate date, UTimeZoneLocalOption nonExistingTimeOpt,
                            UTimeZoneLocalOption duplicatedTimeOpt, int32_t& rawOffset, int32_t& dstOffset,
                            UErrorCode& status) const override {
        Offsets offsets;
        if (U_SUCCESS(status) &&
            rules_->offsetsAtLocal(date, nonExistingTimeOpt, duplicatedTimeOpt, offsets)) {
            rawOffset = offsets.raw;
            dstOffset = offsets.saving;
            return;
        }
        zone_.getOffsetFromLocal(date, nonExistingTimeOpt, duplicatedTimeOpt, rawOffset, dstOffset, status);
    }
    void setRawOffset(int32_t) override {} // the zone file's offsets stand
    int32_t getRawOffset() const override { return zone_.getRawOffset(); }
    UBool useDaylightTime() const override { return zone_.useDaylightTime(); }
    UBool inDaylightTime(UDate date, UErrorCode& status) const override {
        int32_t raw = 0, dst = 0;
        getOffset(date, false, raw, dst, status);
        return U_SUCCESS(status) && dst != 0;
    }
    UBool getNextTransition(UDate base, UBool inclusive, icu::TimeZoneTransition& result) const override {
        return zone_.getNextTransition(base, inclusive, result);
    }
    UBool getPreviousTransition(UDate base, UBool inclusive, icu::TimeZoneTransition& result) const override {
        return zone_.getPreviousTransition(base, inclusive, result);
    }
    int32_t countTransitionRules(UErrorCode& status) const override {
        return zone_.countTransitionRules(status);
    }
    void getTimeZoneRules(const icu::InitialTimeZoneRule*& initial, const icu::TimeZoneRule* rules[],
                          int32_t& count, UErrorCode& status) const override {
        zone_.getTimeZoneRules(initial, rules, count, status);
    }

private:
    static icu::UnicodeString idOf(const icu::TimeZone& zone) {
        icu::UnicodeString id;
        return zone.getID(id);
    }

    std::shared_ptr<const ZoneFileRules> rules_;
    const icu::RuleBasedTimeZone& zone_; // rules_'s
};

// The ICU zone of a zone file, named `name`. The rule at its end holds
// after the last change it lists, or with `ruleFromStart` from the first
// year on (a POSIX rule alone, as TZ gives one: the file's one type its
// standard time).
std::unique_ptr<icu::TimeZone> zoneOfZoneFile(const ZoneFile& file, const std::string& name,
                                              bool ruleFromStart = false) {
    std::optional<PosixRule> rule;
    if (!file.rule.empty() && !(rule = PosixRuleReader(file.rule).read()))
        return nullptr;
    // ICU takes no time before its first year: changes before it (the
    // zone compiler's first "change", long before any clock) make the
    // time the zone starts with.
    constexpr std::int64_t kEarliest = -62135596800; // 0001-01-01
    std::size_t first = 0;
    while (first < file.changes.size() && file.changes[first].at < kEarliest)
        ++first;
    // Before the first change: the first standard time, as the C library
    // takes it (or the time the earliest change left).
    std::size_t initial = 0;
    if (first > 0)
        initial = file.changes[first - 1].type;
    else
        while (initial + 1 < file.types.size() && file.types[initial].daylight)
            ++initial;
    // ICU splits an offset into the standard time's and the summer's
    // saving: a summer time's standard time is the one before it, else the
    // one after it (where the standard time changed during the summer
    // time), else an hour less; its saving may be negative (Dublin's
    // winter time), never 0.
    std::optional<int> standard;
    if (!file.types[initial].daylight)
        standard = file.types[initial].offset;
    const auto standardAfter = [&](std::size_t from) -> std::optional<int> {
        for (std::size_t i = from; i < file.changes.size(); ++i)
            if (!file.types[file.changes[i].type].daylight)
                return file.types[file.changes[i].type].offset;
        return std::nullopt;
    };
    const auto split = [&](const ZoneFile::Type& type, std::size_t next) {
        if (!type.daylight) {
            standard = type.offset;
            return Offsets{type.offset * 1000, 0};
        }
        for (const std::optional<int> raw : {standard, standardAfter(next)})
            if (raw && *raw != type.offset)
                return Offsets{*raw * 1000, (type.offset - *raw) * 1000};
        return Offsets{(type.offset - 3600) * 1000, 3600 * 1000};
    };
    const Offsets start = split(file.types[initial], first);
    std::map<Offsets, std::vector<UDate>> changes; // UTC milliseconds, by the offsets they change to
    std::int64_t last = 0;
    for (std::size_t i = first; i < file.changes.size(); ++i) {
        const ZoneFile::Change& change = file.changes[i];
        changes[split(file.types[change.type], i + 1)].push_back(change.at * 1000.0);
        last = change.at;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(name);
    auto rules = std::make_shared<ZoneFileRules>();
    rules->initial = start;
    rules->zone = std::make_unique<icu::RuleBasedTimeZone>(
        id, new icu::InitialTimeZoneRule(id, start.raw, start.saving));
    icu::RuleBasedTimeZone& zone = *rules->zone;
    // After the last listed change the file's rule holds. ICU's rules by
    // the year must not reach back before that change: they start two
    // years after its year, and the rule's changes before then are listed
    // with the others. A file that lists no change keeps its one time, as
    // the C library reads it: the rule holds after a change.
    if (rule && rule->daylight && (!file.changes.empty() || ruleFromStart)) {
        const bool listed = first < file.changes.size();
        const int startYear = listed ? utcYear(last) + 2 : 1;
        const auto summer = annualRule(*rule, true, startYear), back = annualRule(*rule, false, startYear);
        if (!summer || !back)
            return nullptr;
        // When `made` (to the summer time or back) changes the time in `year`.
        auto changeIn = [&](const icu::AnnualTimeZoneRule& made, bool toSummer, int year, UDate& at) {
            const icu::AnnualTimeZoneRule& before = toSummer ? *back : *summer;
            return made.getStartInYear(year, before.getRawOffset(), before.getDSTSavings(), at);
        };
        // The rule's changes of the two years before, those after the last
        // listed change; with none listed, of the year before the first (a
        // change late in it, the southern summer's start, sets the time the
        // first year, and every 400th after it, starts with).
        for (int year = listed ? startYear - 2 : startYear - 1; year < startYear; ++year)
            for (const bool toSummer : {true, false}) {
                const auto made = annualRule(*rule, toSummer, year);
                UDate at = 0;
                if (changeIn(*made, toSummer, year, at) && (!listed || at > last * 1000.0))
                    changes[{made->getRawOffset(), made->getDSTSavings()}].push_back(at);
            }
        zone.addTransitionRule(summer->clone(), status);
        zone.addTransitionRule(back->clone(), status);
        // The rules' changes of 400 years, and of the year after them (a
        // change early in a year may come before it begins in UTC).
        rules->yearlyFrom = daysFromCivil(startYear, 1, 1) * 86400000.0;
        for (int year = startYear; year <= startYear + 400; ++year)
            for (const bool toSummer : {true, false}) {
                const icu::AnnualTimeZoneRule& made = toSummer ? *summer : *back;
                UDate at = 0;
                if (changeIn(made, toSummer, year, at))
                    rules->changes.emplace_back(at, Offsets{made.getRawOffset(), made.getDSTSavings()});
            }
    }
    // The changes to one time, a few to a rule: ICU copies the rules of a
    // change it reports (a zone's next or previous change) and sorts a
    // copy's times again, which for all of a time's changes in one rule
    // cost microseconds a change.
    constexpr std::size_t kChangesPerRule = 4;
    for (auto& [offsets, times] : changes) {
        std::sort(times.begin(), times.end());
        for (std::size_t at = 0; at < times.size(); at += kChangesPerRule)
            zone.addTransitionRule(new icu::TimeArrayTimeZoneRule(
                                       id, offsets.raw, offsets.saving, times.data() + at,
                                       static_cast<int32_t>(std::min(kChangesPerRule, times.size() - at)),
                                       icu::DateTimeRule::UTC_TIME),
                                   status);
        for (const UDate at : times)
            rules->changes.emplace_back(at, offsets);
    }
    std::sort(rules->changes.begin(), rules->changes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    zone.complete(status);
    if (U_FAILURE(status))
        return nullptr;
    return std::make_unique<SharedRulesZone>(std::move(rules));
}

} // namespace

struct TimeZone::Impl {
    std::string name;
    // See TimeZone::origin().
    std::string origin;
    std::unique_ptr<icu::TimeZone> zone;

    void offsets(Date date, int32_t& raw, int32_t& dst) const {
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(date.unixTime() * 1000.0, false, raw, dst, status);
        if (U_FAILURE(status))
            raw = dst = 0;
    }
};

namespace {

// Where a zone read from a file comes from: its path and the file's
// identity and time at the reading (the file at the path, its size and its
// time of change). A file changed on disk (a tzdata upgrade replaces it) is
// another origin, read again; nothing when nothing is at the path.
std::optional<std::string> zoneFileOrigin(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return path + '\n' + std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
           std::to_string(status.st_size) + ':' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec);
}

// What is at a path a zone is looked for at: nothing, or something: a zone
// file's zone, or none (a folder, a pipe, a file that is no zone file).
struct ZoneAtPath {
    bool there = false;
    std::optional<TimeZone> zone;
};

// The zones read from files, by path and name, for the whole process: each
// file is read once as long as it stays the same (the C library reads it
// again when it changed), and every use of a zone shares the one reading
// (the zone is immutable). A file that is no zone is remembered as that.
class ZoneFiles {
public:
    static ZoneFiles& shared() {
        static ZoneFiles* files = new ZoneFiles; // lives as long as the process
        return *files;
    }

    // The zone of the file `name` names in the zone folder `folder`, as the
    // C library finds a zone by its name: a relative path that stays inside
    // the folder; nothing there for any other name.
    ZoneAtPath inFolder(const std::string& folder, std::string_view name) {
        const std::filesystem::path relative{std::string(name)};
        if (relative.empty() || relative.is_absolute())
            return {};
        for (const std::filesystem::path& part : relative)
            if (part.empty() || part == "." || part == "..")
                return {};
        return at((std::filesystem::path(folder) / relative).string(), name);
    }

    // The zone of the file at `path`, named `name`.
    ZoneAtPath at(const std::string& path, std::string_view name) {
        struct stat status {};
        std::optional<std::string> origin = zoneFileOrigin(path, status);
        if (!origin)
            return {};
        if (!S_ISREG(status.st_mode))
            return {true, std::nullopt};
        Key key{path, std::string(name)};
        {
            std::lock_guard lock(mutex_);
            if (auto it = zones_.find(key); it != zones_.end() && it->second.origin == *origin)
                return {true, it->second.zone};
        }
        // Read without the lock; of two threads reading the same file at
        // once the last to finish is kept. A file changed between the look
        // at it and the reading is read again on the next call (its origin
        // is not the one kept).
        std::optional<TimeZone> read = TimeZone::fromZoneFile(path, name);
        std::lock_guard lock(mutex_);
        Entry& entry = zones_[std::move(key)];
        entry = {std::move(*origin), std::move(read)};
        return {true, entry.zone};
    }

private:
    using Key = std::pair<std::string, std::string>; // the path, the name
    struct Entry {
        std::string origin; // zoneFileOrigin() before the reading
        std::optional<TimeZone> zone;
    };
    std::mutex mutex_;
    std::map<Key, Entry> zones_;
};

} // namespace

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    // A path: the zone of the file there (TZ's path of a zone file outside
    // the zone folder names its zone so).
    if (name.front() == '/')
        return ZoneFiles::shared().at(std::string(name), name).zone;
    // The zone folder's file, as the C library reads the name: ICU's data
    // is older than the system's (the rules of some zones changed since it
    // was made) and stands in only where the folder has nothing of the
    // name. What the folder has there that is no zone file is no zone, as
    // the C library takes it.
    if (const ZoneAtPath fromFile = ZoneFiles::shared().inFolder(systemZoneFolder(), name); fromFile.there)
        return fromFile.zone;
    auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // Unknown names come back as "Etc/Unknown" (an alias of GMT).
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        auto rule = fromPosixRule(name);
        if (!rule)
            return std::nullopt;
        zone.reset(rule->impl_->zone->clone());
    }
    auto impl = std::make_shared<Impl>();
    impl->name = std::string(name);
    impl->zone = std::move(zone);
    return TimeZone(std::move(impl));
}

std::optional<TimeZone> TimeZone::fromZoneFile(const std::string& path, std::string_view name) {
    struct stat status {};
    std::optional<std::string> origin = zoneFileOrigin(path, status);
    if (!origin || !S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > kLargestZoneFile)
        return std::nullopt;
    // The file that is there at the reading: never a pipe or a device waited
    // for, should one take its place after the look at it.
    const Result<Data> bytes =
        FileManager::readRegularFile(path, kLargestZoneFile, FileManager::Links::Followed);
    if (!bytes)
        return std::nullopt;
    return ofZoneFileBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                           name, std::move(*origin));
}

std::optional<TimeZone> TimeZone::fromZoneFileData(std::string_view bytes, std::string_view name) {
    // Bytes from no file: a zone like no other.
    static std::atomic<std::uint64_t> made{0};
    return ofZoneFileBytes(bytes, name, "zone file data " + std::to_string(++made));
}

std::optional<TimeZone> TimeZone::ofZoneFileBytes(std::string_view bytes, std::string_view name,
                                                  std::string origin) {
    if (bytes.size() > kLargestZoneFile)
        return std::nullopt;
    const std::optional<ZoneFile> file = readZoneFile(bytes);
    if (!file)
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->name = std::string(name);
    impl->origin = std::move(origin);
    impl->zone = zoneOfZoneFile(*file, impl->name);
    if (!impl->zone)
        return std::nullopt;
    return TimeZone(std::move(impl));
}

bool TimeZone::isPosixRule(std::string_view text) {
    return PosixRuleReader(text).read().has_value();
}

std::optional<TimeZone> TimeZone::fromPosixRule(std::string_view text) {
    const std::optional<PosixRule> rule = PosixRuleReader(text).read();
    if (!rule)
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    if (!rule->daylight) {
        impl->name = offsetZoneName(rule->standardOffset);
        impl->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(impl->name)));
        if (!impl->zone || *impl->zone == icu::TimeZone::getUnknown())
            return std::nullopt;
        return TimeZone(std::move(impl));
    }
    // The rule's changes as a zone file's rule has them, also a change
    // outside the day (from -167 to 167 hours) and a summer time behind
    // the standard time.
    ZoneFile file;
    file.types.push_back({rule->standardOffset, false});
    file.rule = std::string(text);
    impl->name = std::string(text);
    impl->zone = zoneOfZoneFile(file, impl->name, true);
    if (!impl->zone)
        return std::nullopt;
    return TimeZone(std::move(impl));
}

TimeZone TimeZone::utc() {
    // ICU's own: UTC needs no zone file.
    static const TimeZone zone = [] {
        auto impl = std::make_shared<Impl>();
        impl->name = "UTC";
        impl->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        return TimeZone(std::move(impl));
    }();
    return zone;
}

TimeZone TimeZone::current() {
    thread_local std::uint64_t generation = 0;
    thread_local std::optional<TimeZone> cached;
    std::uint64_t now = environmentGeneration();
    if (!cached || generation != now) {
        // Looked up again: the zone folder, or the zone's file, may have
        // changed since (a zone file is read again once changed on disk).
        auto zone = named(currentTimeZoneName());
        if (!cached || !(*cached == (zone ? *zone : utc())))
            cached = zone ? *zone : utc();
        generation = now;
    }
    return *cached;
}

std::unique_ptr<icu::TimeZone> IcuTimeZone::copy(const TimeZone& zone) {
    return std::unique_ptr<icu::TimeZone>(zone.impl_->zone->clone());
}

const std::string& TimeZone::name() const {
    return impl_->name;
}

const std::string& TimeZone::origin() const {
    return impl_->origin;
}

bool TimeZone::operator==(const TimeZone& other) const {
    return impl_ == other.impl_ || (name() == other.name() && origin() == other.origin());
}

int TimeZone::secondsFromGMT(Date date) const {
    int32_t raw = 0, dst = 0;
    impl_->offsets(date, raw, dst);
    return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    return daylightSavingTimeOffset(date) != 0;
}

int TimeZone::daylightSavingTimeOffset(Date date) const {
    int32_t raw = 0, dst = 0;
    impl_->offsets(date, raw, dst);
    return dst / 1000;
}

std::optional<Date> TimeZone::nextDaylightSavingTimeTransition(Date after) const {
    auto* basic = dynamic_cast<const icu::BasicTimeZone*>(impl_->zone.get());
    if (!basic)
        return std::nullopt;
    icu::TimeZoneTransition transition;
    if (!basic->getNextTransition(after.unixTime() * 1000.0, false, transition))
        return std::nullopt;
    return Date::fromUnixTime(transition.getTime() / 1000.0);
}

} // namespace fnd
