#include "calendarlib/CWDateCategory.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace cw {

namespace {

struct ThreadCalendar {
    std::optional<fnd::Calendar> calendar;
    std::uint64_t generation = 0;
};

constexpr fnd::CalendarUnit kSplitUnits = fnd::kYearMonthDayTime | fnd::CalendarUnit::Weekday;

fnd::Date build(const fnd::DateComponents& c) {
    return cachedCWDateCalendar().dateFromComponents(c).value_or(fnd::Date());
}

fnd::DateComponents componentsOf(fnd::CalendarUnit units, fnd::Date date) {
    return cachedCWDateCalendar().components(units, date);
}

} // namespace

fnd::Calendar& cachedCWDateCalendar() {
    // The platform's own per-thread calendar is shared by other code on the
    // thread and must keep its zone, so this library keeps a copy of it whose
    // zone it may change.
    thread_local ThreadCalendar cached;
    std::uint64_t generation = fnd::environmentGeneration();
    if (!cached.calendar || cached.generation != generation) {
        cached.calendar.emplace(fnd::Calendar::currentGregorian());
        cached.generation = generation;
    }
    return *cached.calendar;
}

fnd::TimeZone systemTimeZone() {
    return fnd::TimeZone::current();
}

CWDateInformation dateInformation(fnd::Date date, const fnd::TimeZone& zone) {
    cachedCWDateCalendar().setTimeZone(zone);
    return dateInformation(date);
}

CWDateInformation dateInformation(fnd::Date date) {
    fnd::DateComponents c = componentsOf(kSplitUnits, date);
    CWDateInformation info;
    info.day = c.day.value_or(0);
    info.month = c.month.value_or(0);
    info.year = c.year.value_or(0);
    info.weekday = c.weekday.value_or(0);
    info.minute = c.minute.value_or(0);
    info.hour = c.hour.value_or(0);
    info.second = c.second.value_or(0);
    return info;
}

fnd::Date dateFromDateInformation(const CWDateInformation& info, const fnd::TimeZone& zone) {
    cachedCWDateCalendar().setTimeZone(zone);
    return dateFromDateInformation(info);
}

fnd::Date dateFromDateInformation(const CWDateInformation& info) {
    fnd::DateComponents c;
    c.day = info.day;
    c.month = info.month;
    c.year = info.year;
    c.hour = info.hour;
    c.minute = info.minute;
    c.second = info.second;
    return build(c);
}

std::string dateInformationDescription(const CWDateInformation& info) {
    return std::to_string(info.month) + " " + std::to_string(info.day) + " " + std::to_string(info.year) +
           " " + std::to_string(info.hour) + ":" + std::to_string(info.minute) + ":" +
           std::to_string(info.second);
}

int weekday(fnd::Date date) {
    return componentsOf(fnd::CalendarUnit::Weekday, date).weekday.value_or(1);
}

fnd::Date monthDate(fnd::Date date) {
    fnd::DateComponents c = componentsOf(fnd::CalendarUnit::Year | fnd::CalendarUnit::Month, date);
    c.day = 1;
    return build(c);
}

fnd::Date month() {
    return monthDate(fnd::now());
}

fnd::Date yesterday() {
    fnd::DateComponents c = componentsOf(fnd::kYearMonthDayTime, fnd::now());
    c.day = *c.day - 1;
    return build(c);
}

fnd::Date timelessDate(fnd::Date date) {
    return build(componentsOf(fnd::kYearMonthDay, date));
}

fnd::Date monthlessDate(fnd::Date date) {
    // The day stays unset, which the calendar takes as the 1st.
    return build(componentsOf(fnd::CalendarUnit::Year | fnd::CalendarUnit::Month, date));
}

bool isSameDay(fnd::Date a, fnd::Date b) {
    return componentsOf(fnd::kYearMonthDay, a) == componentsOf(fnd::kYearMonthDay, b);
}

bool isToday(fnd::Date date) {
    return isSameDay(date, fnd::now());
}

int daysBetweenDate(fnd::Date a, fnd::Date b) {
    double seconds = std::fabs(std::trunc(a.timeIntervalSince(b)));
    return static_cast<int>(std::floor(seconds / 86400.0 + 0.5));
}

int monthsBetweenDate(fnd::Date a, fnd::Date b) {
    fnd::DateComponents d =
        cachedCWDateCalendar().components(fnd::CalendarUnit::Month, monthDate(a), monthDate(b));
    return std::abs(d.month.value_or(0));
}

fnd::Date dateByAddingDays(fnd::Date date, std::int32_t days) {
    return cachedCWDateCalendar().dateByAdding(fnd::CalendarUnit::Day, days, date).value_or(date);
}

fnd::Date dateWithDatePartAndTimePart(fnd::Date datePart, fnd::Date timePart) {
    // Device defaults for the zone, not the library calendar's sticky zone.
    fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::current());
    fnd::DateComponents day = calendar.components(fnd::kYearMonthDay, datePart);
    fnd::DateComponents time =
        calendar.components(fnd::CalendarUnit::Hour | fnd::CalendarUnit::Minute, timePart);
    day.hour = time.hour;
    day.minute = time.minute;
    day.second = 0;
    return calendar.dateFromComponents(day).value_or(datePart);
}

std::string monthYearString(fnd::Date date) {
    return fnd::DateFormatter::localizedString(date, "yMMMM");
}

std::string monthString(fnd::Date date) {
    return fnd::DateFormatter::cached("MMMM")->string(date);
}

std::string yearString(fnd::Date date) {
    return fnd::DateFormatter::cached("yyyy")->string(date);
}

fnd::Date firstOfMonth(fnd::Date date) {
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(date, zone);
    info.day = 1;
    info.hour = info.minute = info.second = 0;
    return dateFromDateInformation(info, zone);
}

fnd::Date nextMonth(fnd::Date date) {
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(date, zone);
    info.month += 1;
    if (info.month > 12) {
        info.month = 1;
        info.year += 1;
    }
    info.hour = info.minute = info.second = 0;
    return dateFromDateInformation(info, zone);
}

fnd::Date previousMonth(fnd::Date date) {
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(date, zone);
    info.month -= 1;
    if (info.month < 1) {
        info.month = 12;
        info.year -= 1;
    }
    info.hour = info.minute = info.second = 0;
    return dateFromDateInformation(info, zone);
}

fnd::Date lastOfMonthDate(fnd::Date date) {
    fnd::DateComponents c = componentsOf(fnd::CalendarUnit::Year | fnd::CalendarUnit::Month, date);
    c.day = 0;
    c.month = *c.month + 1;
    return build(c);
}

fnd::Date lastofMonthDate() {
    return lastOfMonthDate(fnd::now());
}

fnd::Date lastOfCurrentMonth() {
    return lastOfMonthDate(fnd::now());
}

} // namespace cw
