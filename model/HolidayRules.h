#pragma once

#include "model/MorvainesDate.h"
#include "platform/foundation/Calendar.h"

#include <optional>
#include <string>

// The rules that turn a holiday definition into a date. `Holiday` keeps the
// definition fields and calls these; they know nothing of the store.
namespace morvaines {

// How a holiday's date is defined (the `dateType` attribute).
enum HolidayDateType : int {
    HolidayDateTypeFixed = 0,          // month and day every year: dateRegular = MMDD
    HolidayDateTypeList = 1,           // explicit dates: dateList "yyyy-MM-dd, yyyy-MM-dd"
    HolidayDateTypeWeekday = 2,        // dateOrdinal-th weekday dateDay (1 = Sunday) of dateMonth
    HolidayDateTypeEaster = 3,         // Western Easter + dateRegular days
    HolidayDateTypeOrthodoxEaster = 4, // Orthodox Easter + dateRegular days
    HolidayDateTypeHebrew = 5,         // Hebrew dateMonth/dateDay + dateRegular days
    HolidayDateTypeIslamic = 6,        // Islamic (Umm al-Qura) dateMonth/dateDay + dateRegular days
    HolidayDateTypeChinese = 7,        // Chinese dateMonth/dateDay + dateRegular days
    HolidayDateTypeJapanese = 8,       // Japanese dateMonth/dateDay + dateRegular days
};

// A holiday's date definition: the rule fields of `Holiday`.
struct HolidayRule {
    int dateType = HolidayDateTypeFixed;
    int dateRegular = 0;
    int dateMonth = 0;
    int dateDay = 0;
    int dateOrdinal = 0;
    std::string dateList;
};

// The calendar of the weekday rule: this thread's Gregorian calendar in the
// user's time zone, rebuilt when the environment's zone changes. (Not the
// locale's customary calendar: under a Japanese or Buddhist locale its years
// are not Gregorian years, and the rule would ask for the wrong year.)
const fnd::Calendar& holidayCachedCalendar();

// The holiday's first day on or after `day` (for lists: strictly after), or
// nothing: a date type above 8, a list with no later date, a definition the
// calendars cannot resolve. Days are Gregorian; the time of `day` is ignored
// and the answer has time 00:00.
std::optional<fnd::YearMonthDay> nextOccurrenceDay(const HolidayRule& rule, fnd::YearMonthDay day);
std::optional<MorvainesDate> nextOccurrenceDate(const HolidayRule& rule, const MorvainesDate& day);
// From today (MorvainesDate's cached today).
std::optional<MorvainesDate> nextOccurrenceDate(const HolidayRule& rule);

// The holiday's date in `year`: the first answer of nextOccurrenceDate from
// 1 January of year-2, year-1, year and year+1 that lies in `year` (so the
// first of two dates in one year). When none does, the last answer, which is
// a date of another year (the caller checks the year); nothing when every
// ask gave nothing.
std::optional<fnd::YearMonthDay> dayInYear(const HolidayRule& rule, int year);
std::optional<MorvainesDate> dateInYear(const HolidayRule& rule, int year);

// Easter Sunday in the Gregorian calendar (Gauss's method, M = 24, N = 5:
// the constants of 1900-2099).
fnd::YearMonthDay westernEasterDay(int year);
MorvainesDate westernEasterDate(int year);
// Orthodox Easter Sunday (Julian computus), as a Gregorian day (Julian + 13
// days: right for 1900-2099).
fnd::YearMonthDay orthodoxEasterDay(int year);
MorvainesDate orthodoxEasterDate(int year);

// The Gregorian day of `day` (+ `adjustment` days, carried leniently into the
// next month) of `month` in `year` of another calendar; `era` is used by the
// Chinese (60-year cycles) and Japanese (imperial eras) calendars only.
// Cached per thread: Chinese conversions are expensive.
std::optional<fnd::YearMonthDay> calendarDay(fnd::CalendarIdentifier calendar, int era, int year, int month,
                                             int day, int adjustment);

// Reads one "yyyy-MM-dd" list piece (exactly four, two and two digits, a
// real Gregorian day).
std::optional<fnd::YearMonthDay> parseListDay(std::string_view piece);

} // namespace morvaines
