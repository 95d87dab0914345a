#pragma once

// Date arithmetic of the calendar library: a date split into a plain record
// of Gregorian calendar fields in a time zone and built back from one, day
// and month steps, and the first and last days of months.
//
// Everything is reckoned in one Gregorian calendar per thread (the thread's
// "NSDate+CWCategory_NSCalendar"). Its time zone is state: the zoned
// operations set it and leave it so, and every operation without a zone uses
// whatever zone the thread's calendar holds (the environment's zone until a
// zoned operation changed it, or until the environment itself changes).

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <string>

namespace cw {

// The key under which the platform keeps the thread's calendar of this library.
inline constexpr const char* kCWDateCalendarThreadKey = "NSDate+CWCategory_NSCalendar";

struct CWDateInformation {
    std::int32_t day = 0;   // 1-31 (any value when building: the calendar normalises)
    std::int32_t month = 0; // 1-12
    std::int32_t year = 0;
    std::int32_t weekday = 0; // 1 Sunday ... 7 Saturday; filled when splitting, ignored when building
    std::int32_t minute = 0;
    std::int32_t hour = 0;
    std::int32_t second = 0;
    bool operator==(const CWDateInformation&) const = default;
};

// The calling thread's calendar (built on first use; rebuilt in the
// environment's zone when the environment changes).
fnd::Calendar& cachedCWDateCalendar();
// The zone the library's views reckon in: the system (environment) zone.
fnd::TimeZone systemTimeZone();

// --- NSDate(CWCategory) -----------------------------------------------------------
CWDateInformation dateInformation(fnd::Date date, const fnd::TimeZone& zone);
CWDateInformation dateInformation(fnd::Date date);
// Out-of-range fields roll over (day 0 is the previous month's last day,
// month 13 is January of the next year). A record the calendar cannot
// resolve at all (a year beyond its range) gives the reference date.
fnd::Date dateFromDateInformation(const CWDateInformation& info, const fnd::TimeZone& zone);
fnd::Date dateFromDateInformation(const CWDateInformation& info);
// "month day year hour:minute:second", nothing padded: "3 5 2013 14:7:9".
std::string dateInformationDescription(const CWDateInformation& info);

int weekday(fnd::Date date);
fnd::Date monthDate(fnd::Date date);
// monthDate of now.
fnd::Date month();
fnd::Date yesterday();
fnd::Date timelessDate(fnd::Date date);
fnd::Date monthlessDate(fnd::Date date);
bool isSameDay(fnd::Date a, fnd::Date b);
bool isToday(fnd::Date date);
// Whole days between the dates, >= 0 (seconds / 86400 rounded half up, so
// a 23- or 25-hour day still counts as one).
int daysBetweenDate(fnd::Date a, fnd::Date b);
// Whole months between the two dates' months, >= 0.
int monthsBetweenDate(fnd::Date a, fnd::Date b);
// Calendar days (wall time kept across a daylight-saving change).
fnd::Date dateByAddingDays(fnd::Date date, std::int32_t days);
// The calendar day of `datePart` at the hour and minute of `timePart`, in
// the environment's zone. Built from calendar fields, so a time inside a
// spring-forward gap moves forward by the change instead of failing.
fnd::Date dateWithDatePartAndTimePart(fnd::Date datePart, fnd::Date timePart);
// Month and year in the user's locale (template "yMMMM").
std::string monthYearString(fnd::Date date);
std::string monthString(fnd::Date date);
std::string yearString(fnd::Date date);

// --- NSDate(CalendarGrid) -----------------------------------------------------------
// In the system time zone, at 00:00:00.
fnd::Date firstOfMonth(fnd::Date date);
// The same day number one month later / earlier (rolled over by the calendar).
fnd::Date nextMonth(fnd::Date date);
fnd::Date previousMonth(fnd::Date date);
// The last day of the date's month, 00:00, in the calendar's current zone.
fnd::Date lastOfMonthDate(fnd::Date date);
fnd::Date lastofMonthDate();
fnd::Date lastOfCurrentMonth();

} // namespace cw
