#pragma once

// A date as the device's Contacts keep it: a day without a time of day and
// without a time zone, whose year may be unknown (a birthday without a year).

#include "platform/foundation/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace fnd {
class TimeZone;
}

namespace contacts {

// How a card writes its dates: with dashes ("1985-03-15", "--03-15") or
// without ("19850315", "--0315"), and a day without a year as "--MMDD" or, as
// Apple's Contacts write it, in the year 1604 (its property then carries
// X-APPLE-OMIT-YEAR=1604).
struct DateForm {
    bool dashes = true;
    bool yearIn1604 = false;

    // The form of a date value as written (the year X-APPLE-OMIT-YEAR names,
    // `omitYear`, is no year); what the value does not tell (a value with a
    // year tells nothing of days without one) is the fallback's.
    static DateForm of(std::string_view value, std::optional<int> omitYear, DateForm fallback);
    bool operator==(const DateForm&) const = default;
};
// The standard forms of new values: vCard 4 ("19850315", "--0315"), vCard 3
// ("1985-03-15", "--03-15"), and vCard 3 as Apple's Contacts write it
// ("1985-03-15", "1604-03-15").
inline constexpr DateForm kVCard4DateForm{false, false};
inline constexpr DateForm kVCard3DateForm{true, false};
inline constexpr DateForm kAppleDateForm{true, true};

struct ContactDate {
    // The year that stands for "no year" in absolute dates and in vCard 3
    // files written by Apple's Contacts (X-APPLE-OMIT-YEAR=1604). It is a
    // leap year, so 29 February without a year exists.
    static constexpr int kNoYear = 1604;
    // The first year a date is taken to have: an earlier one (0001, as some
    // address books write a day whose year nobody knows) is no year.
    static constexpr int kFirstYear = 1600;

    std::optional<int> year; // empty: not known
    int month = 1;           // 1-12
    int day = 1;             // 1-31

    bool hasYear() const { return year.has_value(); }
    int yearOrPlaceholder() const { return year.value_or(kNoYear); }
    // Whether the day exists (29 February needs a leap year or no year).
    bool isValid() const;

    // A vCard date value: "1985-03-15", "19850315", "1985-03-15T00:00:00Z",
    // "--0315", "--03-15", and the year 1604, a year before kFirstYear (the
    // year 0 or 1, as some address books write a birthday without its year)
    // or the year named by X-APPLE-OMIT-YEAR (`omitYear`) meaning no year. Nullopt for anything
    // else, also for a day that does not exist.
    static std::optional<ContactDate> parse(std::string_view value,
                                            std::optional<int> omitYear = std::nullopt);
    // The value in that form: "YYYY-MM-DD" or "YYYYMMDD"; without a year
    // "--MM-DD", "--MMDD", or in the year 1604 (to be written with
    // X-APPLE-OMIT-YEAR=1604).
    std::string vCardValue(DateForm form) const;

    // The absolute time the platform hands out for this day. The app reads it
    // back in one of two ways: the day in the user's time zone, or, in
    // "Pacific/Auckland", the day in UTC. The instant lies in the given
    // zone's day and in the UTC day at once (the middle of their overlap:
    // 12:00 UTC moved back by half the zone's offset), so both readings give
    // this day in every zone. A date without a year falls in 1604.
    fnd::Date absoluteDate() const; // the environment's current zone
    fnd::Date absoluteDate(const fnd::TimeZone& zone) const;
    // The day of an absolute time in the environment's current zone (the app
    // writes dates as noon of the day); the year 1604 becomes no year.
    static ContactDate fromAbsoluteDate(fnd::Date date);
    static ContactDate fromAbsoluteDate(fnd::Date date, const fnd::TimeZone& zone);

    bool operator==(const ContactDate&) const = default;
};

} // namespace contacts
