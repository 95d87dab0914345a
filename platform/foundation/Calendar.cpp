#include "platform/foundation/Calendar.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/IcuTimeZone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace fnd {

namespace {

constexpr double kMillis = 1000.0;

UDate toUDate(Date date) {
    return date.unixTime() * kMillis;
}
Date fromUDate(UDate udate) {
    return Date::fromUnixTime(udate / kMillis);
}

// ICU's Hebrew month index of Adar I, the month only leap years have.
constexpr int kHebrewAdarI = 5;

std::unique_ptr<icu::Calendar> makeCalendar(CalendarIdentifier identifier, const TimeZone& zone,
                                            const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc(locale.c_str());
    loc.setKeywordValue("calendar", calendarIdentifierName(identifier), status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        loc = icu::Locale("en_US");
        loc.setKeywordValue("calendar", calendarIdentifierName(identifier), status);
    }
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(IcuTimeZone::copy(zone).release(), loc, status));
    if (U_FAILURE(status) || !calendar) {
        // Only an out-of-memory condition gets here; nothing sensible remains.
        std::abort();
    }
    calendar->setLenient(true);
    // A wall time repeated by a clock change means its first occurrence (ICU
    // would take the second); one skipped by a change moves forward by it.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return calendar;
}

struct FieldMap {
    CalendarUnit unit;
    UCalendarDateFields field;
};

// Arithmetic order: largest unit first.
constexpr std::array<FieldMap, 8> kArithmeticFields{{
    {CalendarUnit::Era, UCAL_ERA},
    {CalendarUnit::Year, UCAL_YEAR},
    {CalendarUnit::Month, UCAL_MONTH},
    {CalendarUnit::WeekOfYear, UCAL_WEEK_OF_YEAR},
    {CalendarUnit::Day, UCAL_DATE},
    {CalendarUnit::Hour, UCAL_HOUR_OF_DAY},
    {CalendarUnit::Minute, UCAL_MINUTE},
    {CalendarUnit::Second, UCAL_SECOND},
}};

constexpr double kDayMillis = 86400000.0;

// The Gregorian calendar's fast paths hold from the first full year after
// the Julian cutover (15 October 1582) to far beyond any date in use.
constexpr long kFastFirstDay = daysFromCivil(1583, 1, 1);
constexpr long kFastLastDay = daysFromCivil(9999, 12, 31);

} // namespace

const char* calendarIdentifierName(CalendarIdentifier identifier) {
    switch (identifier) {
    case CalendarIdentifier::Gregorian:
        return "gregorian";
    case CalendarIdentifier::Hebrew:
        return "hebrew";
    case CalendarIdentifier::IslamicUmmAlQura:
        return "islamic-umalqura";
    case CalendarIdentifier::IslamicCivil:
        return "islamic-civil";
    case CalendarIdentifier::IslamicAstronomical:
        return "islamic";
    case CalendarIdentifier::Chinese:
        return "chinese";
    case CalendarIdentifier::Japanese:
        return "japanese";
    }
    return "gregorian";
}

struct Calendar::Impl {
    std::unique_ptr<icu::Calendar> calendar;
    std::string locale;
    // The calendar's own zone, for offsets without a field computation.
    const icu::BasicTimeZone* zone = nullptr;
    bool gregorian = false;

    // Spans of UTC time between two transitions of the zone with their total
    // offset: ICU's offset lookups cost 100-250 ns, a span hit a few. Dates in
    // use cluster in a few years, so a handful of spans serve nearly all.
    struct Span {
        double start = 0, end = 0, offset = 0; // [start, end) in UTC ms
    };
    static constexpr int kSpans = 8;
    std::array<Span, kSpans> spans{};
    int spanCount = 0, nextSpan = 0;

    void refreshZone() {
        zone = dynamic_cast<const icu::BasicTimeZone*>(&calendar->getTimeZone());
        spanCount = nextSpan = 0;
    }

    // Milliseconds to add to a UTC instant for local time.
    double offsetAt(UDate utc) {
        for (int i = 0; i < spanCount; ++i)
            if (utc >= spans[i].start && utc < spans[i].end)
                return spans[i].offset;
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        calendar->getTimeZone().getOffset(utc, false, raw, dst, status);
        if (U_FAILURE(status))
            return 0.0;
        Span span{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  double(raw) + dst};
        if (zone) {
            icu::TimeZoneTransition transition;
            if (zone->getPreviousTransition(utc, true, transition))
                span.start = transition.getTime();
            if (zone->getNextTransition(utc, false, transition))
                span.end = transition.getTime();
        }
        if (utc >= span.start && utc < span.end) {
            spans[nextSpan] = span;
            nextSpan = (nextSpan + 1) % kSpans;
            spanCount = std::min(spanCount + 1, kSpans);
        }
        return span.offset;
    }
    // The local day number (days since 1970-01-01 in local time).
    long localDay(Date date) {
        UDate utc = toUDate(date);
        if (!std::isfinite(utc))
            return 0;
        return static_cast<long>(std::floor((utc + offsetAt(utc)) / kDayMillis));
    }
    // The instant of a local wall time, resolved as ICU's lenient calendar
    // resolves it: a wall time skipped by a clock change moves forward by the
    // change, a repeated one takes its first occurrence (both use the offset
    // in force before the change). A midnight skipped is the day's first
    // instant, the change's end (a day skipped whole starts the next day
    // there), as dayStart() has ICU resolve it: moved forward by a change of
    // a day or more it would fall in the next day. Empty when the zone
    // cannot say.
    std::optional<UDate> fromLocal(double localMillis) {
        if (!zone)
            return std::nullopt;
        // A local time well inside a span (further from its ends than any
        // offset change) exists once and only under that span's offset.
        constexpr double kMargin = 2 * kDayMillis;
        for (int i = 0; i < spanCount; ++i) {
            double utc = localMillis - spans[i].offset;
            if (utc >= spans[i].start + kMargin && utc < spans[i].end - kMargin)
                return utc;
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        zone->getOffsetFromLocal(localMillis, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
        if (U_FAILURE(status))
            return std::nullopt;
        UDate utc = localMillis - raw - dst;
        // Under another offset than the one it was read with: skipped.
        if (offsetAt(utc) != double(raw) + dst && std::fmod(localMillis, kDayMillis) == 0) {
            icu::TimeZoneTransition change;
            if (zone->getPreviousTransition(utc, true, change))
                return change.getTime();
        }
        return utc;
    }

    // Field access on a calendar whose time or fields were just set; ICU
    // reports no failure for a lenient calendar with a valid time.
    int get(UCalendarDateFields field) {
        UErrorCode status = U_ZERO_ERROR;
        return calendar->get(field, status);
    }
    void setTime(Date date) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
    }
    std::optional<Date> time() {
        UErrorCode status = U_ZERO_ERROR;
        UDate t = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return fromUDate(t);
    }
    // time() of fields that name a day's start: a midnight skipped by a
    // clock change is the next valid instant, the change's end (see
    // fromLocal()).
    std::optional<Date> dayStart() {
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        std::optional<Date> start = time();
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
        return start;
    }
    // time() of fields whose time of day is that many hours, minutes and seconds.
    std::optional<Date> time(long hour, long minute, long second) {
        return (hour * 3600 + minute * 60 + second) % 86400 == 0 ? dayStart() : time();
    }
};

Calendar::Calendar(CalendarIdentifier identifier) : Calendar(identifier, TimeZone::current()) {}

Calendar::Calendar(CalendarIdentifier identifier, TimeZone zone)
    : identifier_(identifier), zone_(std::move(zone)), impl_(std::make_unique<Impl>()) {
    impl_->locale = currentLocaleIdentifier();
    impl_->calendar = makeCalendar(identifier_, zone_, impl_->locale);
    impl_->gregorian = identifier_ == CalendarIdentifier::Gregorian;
    impl_->refreshZone();
}

Calendar::Calendar(const Calendar& other)
    : identifier_(other.identifier_), zone_(other.zone_), impl_(std::make_unique<Impl>()) {
    impl_->locale = other.impl_->locale;
    impl_->calendar.reset(other.impl_->calendar->clone());
    impl_->gregorian = other.impl_->gregorian;
    impl_->refreshZone();
}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other)
        *this = Calendar(other);
    return *this;
}

Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

Calendar& Calendar::current(CalendarIdentifier identifier) {
    struct Slot {
        std::optional<Calendar> calendar;
        std::uint64_t generation = 0;
    };
    thread_local std::array<Slot, kCalendarIdentifierCount> slots;
    Slot& slot = slots[static_cast<std::size_t>(identifier)];
    std::uint64_t generation = environmentGeneration();
    if (!slot.calendar) {
        slot.calendar.emplace(identifier, TimeZone::current());
    } else if (slot.generation != generation) {
        // Rebuild only when what the calendar depends on really changed:
        // construction is the expensive part.
        TimeZone zone = TimeZone::current();
        if (!(zone == slot.calendar->zone_) || slot.calendar->impl_->locale != currentLocaleIdentifier())
            *slot.calendar = Calendar(identifier, zone);
    }
    slot.generation = generation;
    return *slot.calendar;
}

void Calendar::setTimeZone(const TimeZone& zone) {
    if (zone == zone_)
        return;
    zone_ = zone;
    impl_->calendar->adoptTimeZone(IcuTimeZone::copy(zone).release());
    impl_->refreshZone();
}

int Calendar::firstWeekday() const {
    return impl_->calendar->getFirstDayOfWeek();
}

void Calendar::setFirstWeekday(int weekday) {
    if (weekday >= 1 && weekday <= 7)
        impl_->calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
    if (impl_->gregorian && (!c.era || *c.era == 1) && !(c.weekday && (c.weekdayOrdinal || !c.day))) {
        // Plain fields: the fast path, with ICU's defaults for unset ones.
        Date date = this->date(c.year.value_or(1970), c.month.value_or(1), c.day.value_or(1),
                               c.hour.value_or(0), c.minute.value_or(0), c.second.value_or(0));
        if (std::isnan(date.timeIntervalSinceReferenceDate()))
            return std::nullopt;
        return date;
    }
    icu::Calendar& cal = *impl_->calendar;
    cal.clear();
    if (c.era)
        cal.set(UCAL_ERA, *c.era);
    if (c.year)
        cal.set(UCAL_YEAR, *c.year);
    if (c.month)
        cal.set(UCAL_MONTH, *c.month - 1);
    if (c.isLeapMonth && identifier_ == CalendarIdentifier::Chinese)
        cal.set(UCAL_IS_LEAP_MONTH, *c.isLeapMonth ? 1 : 0);
    if (c.day)
        cal.set(UCAL_DATE, *c.day);
    // Set after the day so that ICU's field resolution (the most recently set
    // group wins) takes the weekday rule over the day of the month.
    if (c.weekday && (c.weekdayOrdinal || !c.day)) {
        if (c.weekdayOrdinal)
            cal.set(UCAL_DAY_OF_WEEK_IN_MONTH, *c.weekdayOrdinal);
        else if (c.weekOfMonth)
            cal.set(UCAL_WEEK_OF_MONTH, *c.weekOfMonth);
        else if (c.weekOfYear)
            cal.set(UCAL_WEEK_OF_YEAR, *c.weekOfYear);
        cal.set(UCAL_DAY_OF_WEEK, *c.weekday);
    }
    if (c.hour)
        cal.set(UCAL_HOUR_OF_DAY, *c.hour);
    if (c.minute)
        cal.set(UCAL_MINUTE, *c.minute);
    if (c.second)
        cal.set(UCAL_SECOND, *c.second);
    return impl_->time(c.hour.value_or(0), c.minute.value_or(0), c.second.value_or(0));
}

DateComponents Calendar::components(CalendarUnit units, Date date) const {
    DateComponents c;
    auto want = [units](CalendarUnit unit) { return (units & unit) != CalendarUnit::None; };
    if (impl_->gregorian &&
        (units & (CalendarUnit::WeekOfMonth | CalendarUnit::WeekOfYear)) == CalendarUnit::None) {
        UDate utc = toUDate(date);
        double local = utc + impl_->offsetAt(utc);
        double dayNumber = std::floor(local / kDayMillis);
        long day = static_cast<long>(dayNumber);
        if (day >= kFastFirstDay && day <= kFastLastDay) {
            YearMonthDay ymd = civilFromDays(day);
            long seconds = static_cast<long>(std::floor((local - dayNumber * kDayMillis) / 1000.0));
            if (want(CalendarUnit::Era))
                c.era = 1;
            if (want(CalendarUnit::Year))
                c.year = ymd.year;
            if (want(CalendarUnit::Month))
                c.month = ymd.month;
            if (want(CalendarUnit::Day))
                c.day = ymd.day;
            if (want(CalendarUnit::Hour))
                c.hour = static_cast<int>(seconds / 3600);
            if (want(CalendarUnit::Minute))
                c.minute = static_cast<int>(seconds / 60 % 60);
            if (want(CalendarUnit::Second))
                c.second = static_cast<int>(seconds % 60);
            if (want(CalendarUnit::Weekday))
                c.weekday = static_cast<int>(((day + 4) % 7 + 7) % 7 + 1); // 1970-01-01 was a Thursday
            if (want(CalendarUnit::WeekdayOrdinal))
                c.weekdayOrdinal = (ymd.day - 1) / 7 + 1;
            if (want(CalendarUnit::LeapMonth))
                c.isLeapMonth = false;
            return c;
        }
    }
    impl_->setTime(date);
    if (want(CalendarUnit::Era))
        c.era = impl_->get(UCAL_ERA);
    if (want(CalendarUnit::Year))
        c.year = impl_->get(UCAL_YEAR);
    if (want(CalendarUnit::Month))
        c.month = impl_->get(UCAL_MONTH) + 1;
    if (want(CalendarUnit::Day))
        c.day = impl_->get(UCAL_DATE);
    if (want(CalendarUnit::Hour))
        c.hour = impl_->get(UCAL_HOUR_OF_DAY);
    if (want(CalendarUnit::Minute))
        c.minute = impl_->get(UCAL_MINUTE);
    if (want(CalendarUnit::Second))
        c.second = impl_->get(UCAL_SECOND);
    if (want(CalendarUnit::Weekday))
        c.weekday = impl_->get(UCAL_DAY_OF_WEEK);
    if (want(CalendarUnit::WeekdayOrdinal))
        c.weekdayOrdinal = impl_->get(UCAL_DAY_OF_WEEK_IN_MONTH);
    if (want(CalendarUnit::WeekOfMonth))
        c.weekOfMonth = impl_->get(UCAL_WEEK_OF_MONTH);
    if (want(CalendarUnit::WeekOfYear))
        c.weekOfYear = impl_->get(UCAL_WEEK_OF_YEAR);
    if (want(CalendarUnit::LeapMonth)) {
        switch (identifier_) {
        case CalendarIdentifier::Chinese:
            c.isLeapMonth = impl_->get(UCAL_IS_LEAP_MONTH) != 0;
            break;
        case CalendarIdentifier::Hebrew:
            c.isLeapMonth = impl_->get(UCAL_MONTH) == kHebrewAdarI;
            break;
        default:
            c.isLeapMonth = false;
            break;
        }
    }
    return c;
}

DateComponents Calendar::components(CalendarUnit units, Date from, Date to) const {
    impl_->setTime(from);
    const UDate target = toUDate(to);
    DateComponents c;
    for (const FieldMap& f : kArithmeticFields) {
        if ((units & f.unit) == CalendarUnit::None)
            continue;
        // fieldDifference advances the calendar by the amount it returns, so
        // the next (smaller) unit counts what remains.
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = impl_->calendar->fieldDifference(target, f.field, status);
        c.setValue(f.unit, U_SUCCESS(status) ? n : 0);
    }
    return c;
}

std::optional<Date> Calendar::dateByAddingComponents(const DateComponents& amounts, Date date) const {
    // A day's first instant some days on is that day's first instant: its
    // midnight, or the change's end where the clocks skip that (ICU keeps
    // the wall time of a start after a skipped midnight, and a change of a
    // day or more moves the midnight it skips into the next day).
    long days = 0;
    bool onlyDays = true;
    for (const FieldMap& f : kArithmeticFields) {
        const int n = amounts.value(f.unit).value_or(0);
        if (f.unit == CalendarUnit::Day || f.unit == CalendarUnit::WeekOfYear)
            days += f.unit == CalendarUnit::Day ? n : 7L * n;
        else
            onlyDays = onlyDays && n == 0;
    }
    if (onlyDays && days != 0 && startOfDay(date) == date)
        if (auto start = impl_->fromLocal(double(impl_->localDay(date) + days) * kDayMillis))
            return fromUDate(*start);
    impl_->setTime(date);
    for (const FieldMap& f : kArithmeticFields) {
        std::optional<int> n = amounts.value(f.unit);
        if (!n || *n == 0)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        impl_->calendar->add(f.field, *n, status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    return impl_->time();
}

std::optional<Date> Calendar::dateByAdding(CalendarUnit unit, int amount, Date date) const {
    DateComponents amounts;
    amounts.setValue(unit, amount);
    return dateByAddingComponents(amounts, date);
}

Date Calendar::startOfDay(Date date) const {
    // Days are the same civil days in every calendar: local midnight.
    if (auto start = impl_->fromLocal(impl_->localDay(date) * kDayMillis))
        return fromUDate(*start);
    impl_->setTime(date);
    icu::Calendar& cal = *impl_->calendar;
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    return impl_->dayStart().value_or(date);
}

bool Calendar::isDateInSameDay(Date a, Date b) const {
    return daysBetween(a, b) == 0;
}

bool Calendar::isDateInToday(Date date) const {
    return isDateInSameDay(date, now());
}

int Calendar::daysBetween(Date from, Date to) const {
    // Local day numbers count civil days, whatever a day's length.
    return static_cast<int>(impl_->localDay(to) - impl_->localDay(from));
}

std::optional<CalendarRange> Calendar::range(CalendarUnit smaller, CalendarUnit larger, Date date) const {
    auto actual = [&](UCalendarDateFields field, int shift) -> CalendarRange {
        impl_->setTime(date);
        UErrorCode status = U_ZERO_ERROR;
        int lo = impl_->calendar->getActualMinimum(field, status);
        int hi = impl_->calendar->getActualMaximum(field, status);
        return {lo + shift, hi - lo + 1};
    };
    using U = CalendarUnit;
    if (smaller == U::Day && larger == U::Month)
        return actual(UCAL_DATE, 0);
    if (smaller == U::Day && larger == U::Year)
        return actual(UCAL_DAY_OF_YEAR, 0);
    if (smaller == U::Month && larger == U::Year)
        return actual(UCAL_MONTH, 1);
    if (smaller == U::WeekOfMonth && larger == U::Month)
        return actual(UCAL_WEEK_OF_MONTH, 0);
    if (smaller == U::Weekday && (larger == U::WeekOfMonth || larger == U::WeekOfYear))
        return CalendarRange{1, 7};
    if (smaller == U::Hour && larger == U::Day)
        return CalendarRange{0, 24};
    if ((smaller == U::Minute && larger == U::Hour) || (smaller == U::Second && larger == U::Minute))
        return CalendarRange{0, 60};
    return std::nullopt;
}

std::optional<int> Calendar::ordinality(CalendarUnit smaller, CalendarUnit larger, Date date) const {
    using U = CalendarUnit;
    impl_->setTime(date);
    if (smaller == U::Day && larger == U::Month)
        return impl_->get(UCAL_DATE);
    if (smaller == U::Day && larger == U::Year)
        return impl_->get(UCAL_DAY_OF_YEAR);
    if (smaller == U::Month && larger == U::Year)
        return impl_->get(UCAL_MONTH) + 1;
    if (smaller == U::Weekday && (larger == U::WeekOfMonth || larger == U::WeekOfYear))
        return (impl_->get(UCAL_DAY_OF_WEEK) - firstWeekday() + 7) % 7 + 1;
    if (smaller == U::WeekOfMonth && larger == U::Month)
        return impl_->get(UCAL_WEEK_OF_MONTH);
    if (smaller == U::WeekOfYear && larger == U::Year)
        return impl_->get(UCAL_WEEK_OF_YEAR);
    if (smaller == U::Hour && larger == U::Day)
        return impl_->get(UCAL_HOUR_OF_DAY) + 1;
    return std::nullopt;
}

YearMonthDay Calendar::yearMonthDay(Date date) const {
    if (impl_->gregorian) {
        long day = impl_->localDay(date);
        if (day >= kFastFirstDay && day <= kFastLastDay)
            return civilFromDays(day);
    }
    impl_->setTime(date);
    return {impl_->get(UCAL_YEAR), impl_->get(UCAL_MONTH) + 1, impl_->get(UCAL_DATE)};
}

Date Calendar::date(int year, int month, int day, int hour, int minute, int second) const {
    if (impl_->gregorian) {
        // Lenient by construction: months carry into years, and days, hours,
        // minutes and seconds are plain offsets from the first of the month.
        long months = long(month) - 1;
        long y = year + (months >= 0 ? months / 12 : (months - 11) / 12);
        long m = months - (y - year) * 12 + 1;
        long first = daysFromCivil(y, m, 1);
        double local = (double(first) + day - 1) * kDayMillis +
                       (double(hour) * 3600 + double(minute) * 60 + second) * 1000.0;
        double firstFast = double(kFastFirstDay) * kDayMillis, lastFast = double(kFastLastDay) * kDayMillis;
        if (local >= firstFast && local <= lastFast)
            if (auto utc = impl_->fromLocal(local))
                return fromUDate(*utc);
    }
    icu::Calendar& cal = *impl_->calendar;
    cal.clear();
    cal.set(year, month - 1, day, hour, minute, second);
    return impl_->time(hour, minute, second).value_or(Date(std::numeric_limits<double>::quiet_NaN()));
}

} // namespace fnd
