#include "platform/foundation/TimeZone.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/IcuTimeZone.h"

#include <cctype>
#include <cstdio>
#include <unicode/basictz.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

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

// One change of time as ICU's SimpleTimeZone takes it: the month, the day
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

} // namespace

struct TimeZone::Impl {
    std::string name;
    std::unique_ptr<icu::TimeZone> zone;

    void offsets(Date date, int32_t& raw, int32_t& dst) const {
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(date.unixTime() * 1000.0, false, raw, dst, status);
        if (U_FAILURE(status))
            raw = dst = 0;
    }
};

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // Unknown names come back as "Etc/Unknown" (an alias of GMT).
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        auto rule = fromPosixRule(name);
        if (!rule)
            return std::nullopt;
        auto impl = std::make_shared<Impl>();
        impl->name = std::string(name);
        impl->zone.reset(rule->impl_->zone->clone());
        return TimeZone(std::move(impl));
    }
    auto impl = std::make_shared<Impl>();
    impl->name = std::string(name);
    impl->zone = std::move(zone);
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
    int8_t startMonth = 0, startDay = 0, endMonth = 0, endDay = 0;
    UCalendarDaysOfWeek startWeekday{}, endWeekday{};
    constexpr int kDay = 24 * 3600;
    const int saving = rule->daylightOffset - rule->standardOffset;
    if (!icuDay(rule->start, startMonth, startDay, startWeekday) ||
        !icuDay(rule->end, endMonth, endDay, endWeekday) || rule->startTime < 0 || rule->startTime > kDay ||
        rule->endTime < 0 || rule->endTime > kDay || saving <= 0)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    impl->name = std::string(text);
    auto zone = std::make_unique<icu::SimpleTimeZone>(
        rule->standardOffset * 1000, icu::UnicodeString::fromUTF8(impl->name), startMonth, startDay,
        startWeekday, rule->startTime * 1000, icu::SimpleTimeZone::WALL_TIME, endMonth, endDay, endWeekday,
        rule->endTime * 1000, icu::SimpleTimeZone::WALL_TIME, saving * 1000, status);
    if (U_FAILURE(status))
        return std::nullopt;
    impl->zone = std::move(zone);
    return TimeZone(std::move(impl));
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = *named("UTC");
    return zone;
}

TimeZone TimeZone::current() {
    thread_local std::uint64_t generation = 0;
    thread_local std::optional<TimeZone> cached;
    std::uint64_t now = environmentGeneration();
    if (!cached || generation != now) {
        std::string name = currentTimeZoneName();
        if (!cached || cached->name() != name) {
            auto zone = named(name);
            cached = zone ? *zone : utc();
        }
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
