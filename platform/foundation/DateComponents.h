#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace fnd {

// The calendar fields a caller asks for or hands in; combine with |.
enum class CalendarUnit : std::uint32_t {
    None = 0,
    Era = 1u << 1,
    Year = 1u << 2,
    Month = 1u << 3,
    Day = 1u << 4,
    Hour = 1u << 5,
    Minute = 1u << 6,
    Second = 1u << 7,
    Weekday = 1u << 9,
    WeekdayOrdinal = 1u << 10,
    WeekOfMonth = 1u << 12,
    WeekOfYear = 1u << 13,
    // The leap-month flag (Chinese, Hebrew).
    LeapMonth = 1u << 14,
};

constexpr CalendarUnit operator|(CalendarUnit a, CalendarUnit b) {
    return static_cast<CalendarUnit>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr CalendarUnit operator&(CalendarUnit a, CalendarUnit b) {
    return static_cast<CalendarUnit>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
// True when `set` contains every unit of `units`.
constexpr bool contains(CalendarUnit set, CalendarUnit units) {
    return (set & units) == units;
}

inline constexpr CalendarUnit kYearMonthDay = CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day;
inline constexpr CalendarUnit kYearMonthDayTime =
    kYearMonthDay | CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second;

// Calendar fields, each either a value or undefined (empty). Meaning depends
// on the calendar they are used with; month and day count from 1, weekday
// runs 1 = Sunday .. 7 = Saturday, weekdayOrdinal is the n-th such weekday of
// the month (-1 = the last). As a difference or an amount to add, every field
// may be negative.
struct DateComponents {
    std::optional<int> era;
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<int> weekday;
    std::optional<int> weekdayOrdinal;
    std::optional<int> weekOfMonth;
    std::optional<int> weekOfYear;
    std::optional<bool> isLeapMonth;

    // A day (and optionally a time).
    static DateComponents date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    // The field of one unit (isLeapMonth as 0/1); empty for a combination.
    std::optional<int> value(CalendarUnit unit) const;
    void setValue(CalendarUnit unit, std::optional<int> value);

    // "year: 2026 month: 3 day: 15" — the defined fields only.
    std::string description() const;

    bool operator==(const DateComponents&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DateComponents& components);

} // namespace fnd
