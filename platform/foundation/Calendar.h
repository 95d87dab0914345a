#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/DateComponents.h"
#include "platform/foundation/TimeZone.h"

#include <memory>
#include <optional>
#include <string>

namespace fnd {

// The calendars the application reckons in.
//
// Three Islamic variants exist and give different days for the same month:
// the astronomical one ("islamic") computes the moon's visibility and is
// known to drift a day from what people observe; the civil one
// ("islamic-civil") is a tabular approximation, one or two days off in many
// months; Umm al-Qura ("islamic-umalqura") is the official calendar of Saudi
// Arabia, taken from its published month table, and is what most people and
// most printed calendars use for the feast days. `Islamic` is Umm al-Qura for
// that reason; outside its table (before 1300 AH or after 1600 AH) ICU falls
// back to the civil reckoning.
enum class CalendarIdentifier {
    Gregorian,
    Hebrew,
    IslamicUmmAlQura,
    IslamicCivil,
    IslamicAstronomical,
    Chinese,
    Japanese,
    Islamic = IslamicUmmAlQura,
};
inline constexpr int kCalendarIdentifierCount = 7;

// The ICU name of a calendar ("gregorian", "islamic-umalqura", ...).
const char* calendarIdentifierName(CalendarIdentifier identifier);

struct YearMonthDay {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const YearMonthDay&) const = default;
};

// Proleptic Gregorian day numbers, days since 1970-01-01, and back
// (H. Hinnant's days_from_civil and civil_from_days). Month 1-12, day 1-31.
constexpr long daysFromCivil(long year, long month, long day) {
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Division rounding toward negative infinity: floorDiv(-1, 12) == -1.
constexpr long floorDiv(long a, long b) {
    const long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// daysFromCivil taking any month and day: month 13 is January of the next
// year, day 0 the last day of the previous month, 31 February 3 March (2 March
// in a leap year).
constexpr long daysFromLenientCivil(long year, long month, long day) {
    const long m0 = month - 1;
    return daysFromCivil(year + floorDiv(m0, 12), m0 - floorDiv(m0, 12) * 12 + 1, 1) + day - 1;
}

constexpr YearMonthDay civilFromDays(long days) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// An NSRange-like span of unit values: days of February 2024 = {1, 29}.
struct CalendarRange {
    int location = 0;
    int length = 0;
    bool operator==(const CalendarRange&) const = default;
};

// A calendar in a time zone, over ICU. Field arithmetic is lenient: day 0 is
// the last day of the previous month, day 32 and month 13 roll forward,
// 31 February is 3 March (2 March in a leap year), hour 25 is 01:00 next day.
// A wall time that a clock change repeats means its first occurrence; one it
// skips moves forward by the change (02:30 on a spring-forward night is 03:30),
// but a midnight it skips is its day's first instant, the change's end (a
// change of a day or more would move it into the next day; a day skipped
// whole, as Samoa's 30 December 2011, starts the next day there).
//
// Month numbers: Hebrew months count from Tishri = 1 over the 13-month scheme
// (6 = Adar I, which only leap years have; 7 = Adar / Adar II; 13 = Elul), and
// Chinese months are 1-12 with `isLeapMonth` marking the intercalary month.
// Chinese eras are 60-year cycles (years 1-60 within); Japanese eras are the
// imperial eras (Reiwa 1 = 2019).
//
// Chinese-calendar conversions compute new moons and solar terms; the first
// conversion in a given year costs far more than a Gregorian one (ICU caches
// the results process-wide afterwards): callers that convert many dates
// should cache their answers per year.
//
// Gregorian conversions of plain fields (year to second, weekday) and day
// starts and counts in every calendar take a fast path: civil-day arithmetic
// with the zone's offsets cached per span between transitions (checked
// against ICU's own calendar in the tests). The rest goes through ICU.
//
// A Calendar is not safe to share between threads: use one per thread
// (`current(...)`), or a copy.
class Calendar {
public:
    // A calendar in the environment's current zone and locale.
    explicit Calendar(CalendarIdentifier identifier = CalendarIdentifier::Gregorian);
    Calendar(CalendarIdentifier identifier, TimeZone zone);
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    // This thread's calendar of that kind in the environment's zone and
    // locale. Built on first use and kept for the thread's lifetime; when the
    // environment's zone or locale changes it is rebuilt in place, so the
    // reference stays valid. Do not change its zone: make a copy for that.
    static Calendar& current(CalendarIdentifier identifier);
    static Calendar& currentGregorian() { return current(CalendarIdentifier::Gregorian); }

    CalendarIdentifier identifier() const { return identifier_; }
    const TimeZone& timeZone() const { return zone_; }
    void setTimeZone(const TimeZone& zone);
    // 1 = Sunday .. 7; the locale's by default.
    int firstWeekday() const;
    void setFirstWeekday(int weekday);

    // The instant the components name, resolved leniently. Unset fields take
    // the calendar's defaults (for Gregorian 1970-01-01 00:00:00; for
    // Japanese the current era). With weekday and weekdayOrdinal set, they
    // pick the day in the month instead of `day` (an ordinal past the month's
    // end rolls into the next month; -1 is the last); a weekday without an
    // ordinal is used only when no day is given. Empty on an ICU failure
    // (e.g. a year out of range).
    std::optional<Date> dateFromComponents(const DateComponents& components) const;
    // The requested fields of `date` in this calendar and zone.
    DateComponents components(CalendarUnit units, Date date) const;
    // The difference from `from` to `to` in the requested units (era, year,
    // month, weeks as WeekOfYear, day, hour, minute, second), largest first, as the platform
    // counts it: calendar days, so a day with a daylight-saving change is one
    // day. Other units are left undefined.
    DateComponents components(CalendarUnit units, Date from, Date to) const;
    // `date` plus the given amounts, largest unit first. Years and months
    // clamp the day to the target month (31 March minus a month is 28/29
    // February; 29 February plus a year is 28 February); days keep the wall
    // time across a daylight-saving change (a day's first instant stays
    // its day's first instant); hours and smaller are elapsed time.
    std::optional<Date> dateByAddingComponents(const DateComponents& amounts, Date date) const;
    std::optional<Date> dateByAdding(CalendarUnit unit, int amount, Date date) const;

    // The first instant of the day containing `date`.
    Date startOfDay(Date date) const;
    bool isDateInSameDay(Date a, Date b) const;
    // Whether `date` falls on today (fnd::now()) in this calendar and zone.
    bool isDateInToday(Date date) const;
    // Calendar days from the day of `from` to the day of `to`.
    int daysBetween(Date from, Date to) const;

    // The values `smaller` can take within the `larger` unit containing `date`:
    // (Day, Month) days of the month, (Day, Year), (Month, Year), (WeekOfMonth,
    // Month), (Weekday, WeekOfMonth/WeekOfYear), (Hour, Day), (Minute, Hour),
    // (Second, Minute). Empty for other pairs.
    std::optional<CalendarRange> range(CalendarUnit smaller, CalendarUnit larger, Date date) const;
    // The position of `date`'s `smaller` unit within `larger`, from 1: (Day,
    // Month), (Day, Year), (Month, Year), (Weekday, WeekOfMonth/WeekOfYear)
    // counted from firstWeekday, (WeekOfMonth, Month), (WeekOfYear, Year),
    // (Hour, Day). Empty for other pairs.
    std::optional<int> ordinality(CalendarUnit smaller, CalendarUnit larger, Date date) const;

    // Fast paths for the update loop: the day of `date`, and the instant of a
    // day and time (lenient, as dateFromComponents). No allocation.
    YearMonthDay yearMonthDay(Date date) const;
    Date date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

private:
    struct Impl;
    CalendarIdentifier identifier_;
    TimeZone zone_;
    std::unique_ptr<Impl> impl_;
};

} // namespace fnd
