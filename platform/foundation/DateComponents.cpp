/*
 * Implements the DateComponents helpers: a factory for a calendar day and time, reading and
 * writing one field chosen by a CalendarUnit flag, and a text form. forEachField fixes the order
 * in which description lists the integer fields, and isLeapMonth is appended after them.
 */
#include "platform/foundation/DateComponents.h"

#include <ostream>

namespace fnd {

namespace {

// Visits the eleven integer fields, era first and weekOfYear last; isLeapMonth is a bool and is
// not visited.
template <typename F> void forEachField(const DateComponents& c, F&& f) {
    f("era", c.era);
    f("year", c.year);
    f("month", c.month);
    f("day", c.day);
    f("hour", c.hour);
    f("minute", c.minute);
    f("second", c.second);
    f("weekday", c.weekday);
    f("weekdayOrdinal", c.weekdayOrdinal);
    f("weekOfMonth", c.weekOfMonth);
    f("weekOfYear", c.weekOfYear);
}

} // namespace

// Era and the week fields stay undefined, while hour, minute and second are always defined.
DateComponents DateComponents::date(int year, int month, int day, int hour, int minute, int second) {
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
}

// Only a single flag matches a case; a combination such as kYearMonthDay, or None, reaches default
// and gives empty.
std::optional<int> DateComponents::value(CalendarUnit unit) const {
    switch (unit) {
    case CalendarUnit::Era:
        return era;
    case CalendarUnit::Year:
        return year;
    case CalendarUnit::Month:
        return month;
    case CalendarUnit::Day:
        return day;
    case CalendarUnit::Hour:
        return hour;
    case CalendarUnit::Minute:
        return minute;
    case CalendarUnit::Second:
        return second;
    case CalendarUnit::Weekday:
        return weekday;
    case CalendarUnit::WeekdayOrdinal:
        return weekdayOrdinal;
    case CalendarUnit::WeekOfMonth:
        return weekOfMonth;
    case CalendarUnit::WeekOfYear:
        return weekOfYear;
    case CalendarUnit::LeapMonth:
        return isLeapMonth ? std::optional<int>(*isLeapMonth ? 1 : 0) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void DateComponents::setValue(CalendarUnit unit, std::optional<int> v) {
    switch (unit) {
    case CalendarUnit::Era:
        era = v;
        break;
    case CalendarUnit::Year:
        year = v;
        break;
    case CalendarUnit::Month:
        month = v;
        break;
    case CalendarUnit::Day:
        day = v;
        break;
    case CalendarUnit::Hour:
        hour = v;
        break;
    case CalendarUnit::Minute:
        minute = v;
        break;
    case CalendarUnit::Second:
        second = v;
        break;
    case CalendarUnit::Weekday:
        weekday = v;
        break;
    case CalendarUnit::WeekdayOrdinal:
        weekdayOrdinal = v;
        break;
    case CalendarUnit::WeekOfMonth:
        weekOfMonth = v;
        break;
    case CalendarUnit::WeekOfYear:
        weekOfYear = v;
        break;
    case CalendarUnit::LeapMonth:
        // Any nonzero value stores true, so setValue(LeapMonth, 2) then value(LeapMonth) gives 1,
        // not 2.
        isLeapMonth = v ? std::optional<bool>(*v != 0) : std::nullopt;
        break;
    // A combined unit or None leaves every field unchanged.
    default:
        break;
    }
}

std::string DateComponents::description() const {
    std::string out;
    forEachField(*this, [&](const char* name, const std::optional<int>& v) {
        if (!v)
            return;
        // The separator goes only between entries, so there is never a leading space.
        if (!out.empty())
            out += ' ';
        out += name;
        out += ": ";
        out += std::to_string(*v);
    });
    if (isLeapMonth) {
        if (!out.empty())
            out += ' ';
        out += *isLeapMonth ? "isLeapMonth: yes" : "isLeapMonth: no";
    }
    // Example: date(2026, 3, 15) gives "year: 2026 month: 3 day: 15 hour: 0 minute: 0 second: 0".
    // The placeholder appears only when no field is defined, isLeapMonth included.
    return out.empty() ? "(undefined)" : out;
}

std::ostream& operator<<(std::ostream& out, const DateComponents& components) {
    return out << components.description();
}

} // namespace fnd
