#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

enum class DateFormatterStyle { None, Short, Medium, Long, Full };

// Format symbols come in two grammatical contexts: inside a date ("15. března")
// and on their own ("březen"); and in three widths.
enum class SymbolContext { Format, Standalone };
enum class SymbolWidth { Long, Short, VeryShort };

// Formats dates to text and reads text back, over ICU, in a locale, a time
// zone and a calendar (Gregorian unless set: fixed patterns are written and
// read the same way whatever the locale's customary calendar). Either a fixed
// pattern ("yyyy-MM-dd", "MMMM d", "EEE") or a date and a time style; setting
// a style clears the pattern and setting a pattern overrides the styles.
//
// Texts exchanged with machines (file names, stored dates, service payloads)
// should use the locale "en_US_POSIX" and a fixed zone, so the user's
// locale never changes their digits or calendar.
//
// The ICU formatter is built on first use and rebuilt after a setter; a
// fixed pattern of numbers and names alone in the Gregorian calendar
// ("yyyy-MM-dd HH:mm", "EEEE, MMMM d") is written without one, as ICU writes
// it, from the locale's names kept in the application's caches. A formatter
// is not safe to share between threads (see `cached`).
class DateFormatter {
public:
    // No pattern, no styles: formats to "". Environment locale and zone.
    DateFormatter();
    // A fixed pattern in the environment's locale and zone.
    explicit DateFormatter(std::string pattern);
    DateFormatter(std::string pattern, std::string locale, TimeZone zone);
    // Styles in the environment's locale and zone.
    DateFormatter(DateFormatterStyle dateStyle, DateFormatterStyle timeStyle);
    DateFormatter(DateFormatterStyle dateStyle, DateFormatterStyle timeStyle, std::string locale,
                  TimeZone zone);
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // This thread's formatter for a pattern (or styles) in the environment's
    // locale and zone (or the given locale). Building an ICU formatter costs
    // far more than formatting with one, so repeated callers share these.
    // Keep the result on the calling thread.
    static std::shared_ptr<const DateFormatter> cached(std::string_view pattern,
                                                       std::string_view locale = {});
    static std::shared_ptr<const DateFormatter> cached(DateFormatterStyle dateStyle,
                                                       DateFormatterStyle timeStyle);

    // The locale's pattern for a skeleton of fields ("MMMMd" gives "MMMM d" in
    // en_US, "d MMMM" in en_GB and "d. MMMM" in cs_CZ). An empty locale means
    // the environment's.
    static std::string dateFormatFromTemplate(std::string_view skeleton, std::string_view locale = {});

    // A date as the locale writes the fields of a skeleton ("EEEEdMMMM" gives
    // "Sunday, March 15" in en_US and "neděle 15. března" in cs_CZ), in the
    // environment's zone: the way every date a person reads is written, so
    // that the order of the fields, their punctuation and the grammatical
    // case of the month all come from the locale. An empty locale means the
    // environment's.
    static std::string localizedString(Date date, std::string_view skeleton, std::string_view locale = {});
    // The formatter localizedString uses: this thread's (see `cached`).
    static std::shared_ptr<const DateFormatter> cachedForSkeleton(std::string_view skeleton,
                                                                  std::string_view locale = {});
    // A formatter of its own for a skeleton, for a caller that formats many
    // dates in a row (a list) and keeps it.
    static DateFormatter withSkeleton(std::string_view skeleton, std::string_view locale = {});
    // Whether the locale's clock runs 0-23 (or 1-24) rather than twice 1-12
    // with a day period: its hour cycle, not a guess from a formatted time.
    // An empty locale means the environment's.
    static bool usesTwentyFourHourClock(std::string_view locale = {});

    // Month names and weekday names (7, Sunday first) of a locale and
    // calendar. Gregorian has 12 months; ICU's Hebrew list has 14: the 13
    // months from Tishri (index 5 = Adar I, 6 = Adar) and "Adar II" last, the
    // name Adar takes in a leap year.
    static std::vector<std::string> monthSymbols(std::string_view locale, SymbolContext context,
                                                 SymbolWidth width,
                                                 CalendarIdentifier calendar = CalendarIdentifier::Gregorian);
    static std::vector<std::string>
    weekdaySymbols(std::string_view locale, SymbolContext context, SymbolWidth width,
                   CalendarIdentifier calendar = CalendarIdentifier::Gregorian);

    // The effective pattern: the fixed one, or the one the styles give.
    std::string dateFormat() const;
    void setDateFormat(std::string pattern);
    DateFormatterStyle dateStyle() const { return dateStyle_; }
    DateFormatterStyle timeStyle() const { return timeStyle_; }
    void setDateStyle(DateFormatterStyle style);
    void setTimeStyle(DateFormatterStyle style);
    const std::string& locale() const { return locale_; }
    void setLocale(std::string locale);
    const TimeZone& timeZone() const { return zone_; }
    void setTimeZone(TimeZone zone);
    CalendarIdentifier calendar() const { return calendar_; }
    void setCalendar(CalendarIdentifier calendar);
    // Parsing is strict by default: the whole text must match the pattern,
    // numeric fields have the pattern's width and the date must exist
    // ("2025-02-30", "2025-2-3" and " 2025-02-03" do not match "yyyy-MM-dd").
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient);

    std::string string(Date date) const;
    // The instant the text names; fields the pattern lacks take their
    // defaults (1970-01-01, 00:00). Empty when the text does not match.
    std::optional<Date> date(std::string_view text) const;

    // Symbols of this formatter's locale and calendar.
    std::vector<std::string> monthSymbols(SymbolContext context = SymbolContext::Format,
                                          SymbolWidth width = SymbolWidth::Long) const;
    std::vector<std::string> weekdaySymbols(SymbolContext context = SymbolContext::Format,
                                            SymbolWidth width = SymbolWidth::Long) const;
    std::vector<std::string> shortWeekdaySymbols() const {
        return weekdaySymbols(SymbolContext::Format, SymbolWidth::Short);
    }
    std::vector<std::string> standaloneMonthSymbols() const {
        return monthSymbols(SymbolContext::Standalone);
    }
    std::string amSymbol() const;
    std::string pmSymbol() const;

private:
    struct Impl;
    struct PlainPattern;
    void invalidate();
    Impl& built() const;
    const PlainPattern* plainPattern() const;

    std::optional<std::string> pattern_;
    DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
    DateFormatterStyle timeStyle_ = DateFormatterStyle::None;
    std::string locale_;
    TimeZone zone_;
    CalendarIdentifier calendar_ = CalendarIdentifier::Gregorian;
    bool lenient_ = false;
    mutable std::unique_ptr<Impl> impl_;
    // Set on first use when the pattern writes numbers and names alone (see
    // plainPattern).
    mutable std::shared_ptr<const PlainPattern> plain_;
    mutable bool plainChecked_ = false;
};

} // namespace fnd
