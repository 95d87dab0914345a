/*
 * Reads vCard date values into ContactDate, writes them back in a DateForm, and converts a day to
 * and from an absolute instant. parse and DateForm::of read the same shapes ("--MMDD", "--MM-DD",
 * "YYYYMMDD", "YYYY-MM-DD") with readDigits, so a value's form fed to vCardValue writes the shape
 * it was read in. A day without a year is treated as 1604 by yearOrPlaceholder, for checking it
 * and for placing it in time.
 */
#include "platform/contacts/ContactDate.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace contacts {

namespace {

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && isLeap(y))
        return 29;
    return days[m - 1];
}

// Takes exactly `count` digits at `pos`; `pos` and `out` change only on success. For example,
// "0315" at pos 0 with count 2 gives out 3 and pos 2.
bool readDigits(std::string_view s, std::size_t& pos, int count, int& out) {
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (int k = 0; k < count; ++k) {
        char c = s[pos + k];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    pos += count;
    out = v;
    return true;
}

constexpr double kSecondsPerDay = 86400;
// Days between 1970-01-01 and 2001-01-01.
constexpr long long kReferenceDay = 11323;

} // namespace

// The month is checked first because daysInMonth indexes its table with m - 1. 29 February without
// a year passes, since 1604 is a leap year.
bool ContactDate::isValid() const {
    if (month < 1 || month > 12 || day < 1)
        return false;
    return day <= daysInMonth(yearOrPlaceholder(), month);
}

std::optional<ContactDate> ContactDate::parse(std::string_view value, std::optional<int> omitYear) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    ContactDate date;
    std::size_t pos = 0;
    if (value.substr(0, 2) == "--") {
        pos = 2;
        if (!readDigits(value, pos, 2, date.month))
            return std::nullopt;
        // Here the dash between month and day is optional; in the dated form below a dash after
        // the year demands one after the month.
        if (pos < value.size() && value[pos] == '-')
            ++pos;
        if (!readDigits(value, pos, 2, date.day))
            return std::nullopt;
    } else {
        int year = 0;
        if (!readDigits(value, pos, 4, year))
            return std::nullopt;
        bool dashed = pos < value.size() && value[pos] == '-';
        if (dashed)
            ++pos;
        if (!readDigits(value, pos, 2, date.month))
            return std::nullopt;
        // "1985-0315" is refused: dashed after the year but not after the month.
        if (dashed) {
            if (pos >= value.size() || value[pos] != '-')
                return std::nullopt;
            ++pos;
        }
        if (!readDigits(value, pos, 2, date.day))
            return std::nullopt;
        // A year of 1604, before 1600, or equal to `omitYear` leaves the date without a year;
        // "0001-03-15" gives 15 March with no year.
        if (year != kNoYear && year >= kFirstYear && (!omitYear || *omitYear != year))
            date.year = year;
    }
    // A time part may follow ("T00:00:00Z", "T120000"); the day is what counts.
    if (pos < value.size() && value[pos] != 'T' && value[pos] != 't')
        return std::nullopt;
    if (!date.isValid())
        return std::nullopt;
    return date;
}

DateForm DateForm::of(std::string_view value, std::optional<int> omitYear, DateForm fallback) {
    std::size_t pos = 0;
    while (pos < value.size() && std::isspace(static_cast<unsigned char>(value[pos])))
        ++pos;
    value.remove_prefix(pos);
    DateForm form = fallback;
    int year = 0;
    pos = 0;
    if (value.substr(0, 2) == "--") {
        // "--03-15" has '-' at index 4 and so has dashes; "--0315" has '1' there.
        form.dashes = value.size() > 4 && value[4] == '-';
        form.yearIn1604 = false;
    } else if (readDigits(value, pos, 4, year) && pos < value.size()) {
        form.dashes = value[pos] == '-';
        if (year == ContactDate::kNoYear || (omitYear && *omitYear == year))
            form.yearIn1604 = true;
    }
    return form;
}

std::string ContactDate::vCardValue(DateForm form) const {
    char buffer[32];
    if (!year && !form.yearIn1604)
        std::snprintf(buffer, sizeof buffer, form.dashes ? "--%02d-%02d" : "--%02d%02d", month, day);
    else
        std::snprintf(buffer, sizeof buffer, form.dashes ? "%04d-%02d-%02d" : "%04d%02d%02d",
                      yearOrPlaceholder(), month, day);
    return buffer;
}

fnd::Date ContactDate::absoluteDate() const {
    return absoluteDate(fnd::TimeZone::current());
}

// Auckland at +13h gives offset 46800, and the instant is 12:00 − 6:30 = 05:30 UTC, which is 18:30
// local on the same day. The second offset lookup covers a daylight-saving change between noon and
// that instant.
fnd::Date ContactDate::absoluteDate(const fnd::TimeZone& zone) const {
    long long days = fnd::daysFromCivil(yearOrPlaceholder(), month, day) - kReferenceDay;
    // Days since 2001-01-01 times 86400, plus 12 hours, is noon UTC of the day in reference-date
    // seconds.
    fnd::Date noonUTC(static_cast<double>(days) * kSecondsPerDay + 12 * 3600);
    int offset = zone.secondsFromGMT(noonUTC);
    fnd::Date instant = noonUTC.addingTimeInterval(-offset / 2.0);
    int offsetThen = zone.secondsFromGMT(instant);
    if (offsetThen != offset)
        instant = noonUTC.addingTimeInterval(-offsetThen / 2.0);
    return instant;
}

ContactDate ContactDate::fromAbsoluteDate(fnd::Date date) {
    return fromAbsoluteDate(date, fnd::TimeZone::current());
}

ContactDate ContactDate::fromAbsoluteDate(fnd::Date date, const fnd::TimeZone& zone) {
    double local = date.timeIntervalSinceReferenceDate() + zone.secondsFromGMT(date);
    // floor, not truncation, so that an instant before 2001 lands on the right day: −1 s gives day
    // −1.
    long long days = static_cast<long long>(std::floor(local / kSecondsPerDay)) + kReferenceDay;
    ContactDate out;
    const fnd::YearMonthDay civil = fnd::civilFromDays(static_cast<long>(days));
    const int year = civil.year;
    out.month = civil.month;
    out.day = civil.day;
    // Year 1604 becomes no year, undoing how absoluteDate places a date without one.
    if (year != kNoYear)
        out.year = year;
    return out;
}

} // namespace contacts
