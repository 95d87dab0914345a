#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fnd {
class ArchivedObject;
class Calendar;
} // namespace fnd

namespace morvaines {

// The year that marks a date stored without its year (a Gregorian leap year,
// so 29 February without a year can be stored).
inline constexpr std::uint32_t DateNoYear = 1604;

// A plain calendar date with an optional time of day and no time zone: the
// date value of the whole application. Its integer form is YYYYMMDD (time not
// included); its string form is the 14 digits "yyyyMMddHHmmss".
//
// Conversions to and from absolute dates go through this thread's Gregorian
// calendar in the user's time zone (never the locale's customary calendar:
// the stored year is Gregorian by definition). Field arithmetic is lenient:
// 31 February is 3 March, day 0 is the last day of the previous month.
//
// "Today" is cached process-wide and replaced whole (readers on any thread
// see the old or the new snapshot, never a mix) by updateNowTrimmed(); it is
// also rebuilt when the process environment (clock, zone) is replaced.
class MorvainesDate {
public:
    // All six fields 0.
    MorvainesDate() = default;
    MorvainesDate(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour = 0,
                  std::uint32_t minute = 0, std::uint32_t seconds = 0)
        : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), seconds_(seconds) {}

    // Factories.
    // From the integer form YYYYMMDD (0 gives 0/0/0; no range check).
    static MorvainesDate morvainesDataWithInteger(std::int64_t n);
    // From a number value (its integer value; null gives 0/0/0).
    static MorvainesDate morvainesDataWithNumber(const fnd::Value& number);
    // The day of `date` in this thread's calendar; time 0.
    static MorvainesDate morvainesDataWithDate(fnd::Date date);
    // A date from Contacts: see initWithAddressBookDate.
    static MorvainesDate morvainesDataWithAddressBookDate(fnd::Date date);
    // From the 14-character string form; anything else gives all zeros.
    static MorvainesDate morvainesDataWithString(std::string_view string);
    // Day and time of `date` in this thread's calendar.
    static MorvainesDate morvainesDataWithDateAndTime(fnd::Date date);
    // Decoded from a keyed archive object (missing keys read as 0).
    static MorvainesDate initWithCoder(const fnd::ArchivedObject& object);

    // Today's cached values.
    static fnd::Date nowTrimmed();
    static MorvainesDate nowTrimmedAsMorvainesDate();
    static std::uint32_t currentYear();
    // Recomputes the cached today values from the clock.
    static void updateNowTrimmed();
    // Whole calendar days from today to `value` (time ignored).
    static int diffInDaysFromNow(const MorvainesDate& value);
    static bool isLeapYear(int year);
    // This thread's Gregorian calendar in the user's time zone.
    static fnd::Calendar& calendar();
    // Whether the special Contacts-date rule of the "Pacific/Auckland" zone applies.
    static bool usesAddressBookZoneRule();

    // Fields.
    std::uint32_t year() const { return year_; }
    std::uint32_t month() const { return month_; }
    std::uint32_t day() const { return day_; }
    std::uint32_t hour() const { return hour_; }
    std::uint32_t minute() const { return minute_; }
    std::uint32_t seconds() const { return seconds_; }
    void setYear(std::uint32_t v) { year_ = v; }
    void setMonth(std::uint32_t v) { month_ = v; }
    void setDay(std::uint32_t v) { day_ = v; }
    void setHour(std::uint32_t v) { hour_ = v; }
    void setMinute(std::uint32_t v) { minute_ = v; }
    void setSeconds(std::uint32_t v) { seconds_ = v; }

    // Absolute dates in this thread's calendar: the day at 00:00:00, at the
    // value's time, at 12:00:00.
    fnd::Date dateOnly() const;
    fnd::Date date() const;
    fnd::Date dateAtNoon() const;

    // "yyyyMMddHHmmss".
    std::string string() const;
    // YYYYMMDD.
    std::int32_t integerValue() const;
    fnd::Value numberValue() const;

    bool isSameDay(const MorvainesDate& other) const;
    // All six fields equal (isEqual:).
    bool operator==(const MorvainesDate& other) const = default;
    // -1, 0, 1: year, month, day, hour, minute, seconds compared in that order.
    int compare(const MorvainesDate& other) const;

    // New values shifted by whole units; overflow is normalised by the calendar.
    MorvainesDate dateWithDaysBefore(int n) const;
    MorvainesDate dateWithDaysAfter(int n) const { return dateWithDaysBefore(-n); }
    MorvainesDate dateWithMonthsBefore(int n) const;
    MorvainesDate dateWithYearsBefore(int n) const;
    MorvainesDate dateWithYearsAfter(int n) const { return dateWithYearsBefore(-n); }
    MorvainesDate dateWithMinutesAfter(int n) const;
    // Seconds 0 and the minute moved up to the next multiple of n (a minute
    // already on a multiple moves a whole step). n must be > 0.
    MorvainesDate roundTimeUp(int n) const;
    // Time fields 0.
    MorvainesDate trimTime() const;
    bool isCurrentYear() const;

    // Whole calendar days from this value's day to the other's (positive
    // when the other is later); time fields and daylight saving do not count.
    int diffInDaysFromDate(const MorvainesDate& other) const;
    // Whole minutes from date() to other.date().
    int diffInMinutesFromDate(const MorvainesDate& other) const;

    // Keyed coding under "MorvainesDate_year" ... "MorvainesDate_seconds".
    void encodeWithCoder(fnd::ArchivedObject& coder) const;
    std::shared_ptr<fnd::ArchivedObject> archivedObject() const;

    // "M/D/YYYY HH:MM:SS" to the log.
    void logDebugInfo() const;

private:
    // The instant of this value's fields with the given time in this thread's calendar.
    fnd::Date dateWithTime(long hour, long minute, long second) const;
    MorvainesDate shifted(long years, long months, long days, long minutes) const;

    std::uint32_t year_ = 0;
    std::uint32_t month_ = 0;
    std::uint32_t day_ = 0;
    std::uint32_t hour_ = 0;
    std::uint32_t minute_ = 0;
    std::uint32_t seconds_ = 0;
};

// Day number of a proleptic Gregorian date (lenient: months carry into years,
// days are plain offsets from the first of the month); 1970-01-01 is 0.
long civilDayNumber(long year, long month, long day);
// The date value (time 0) of a day number of civilDayNumber.
MorvainesDate dateFromCivilDayNumber(long dayNumber);

} // namespace morvaines
