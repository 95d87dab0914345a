#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/IcuText.h"
#include "platform/foundation/IcuTimeZone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/icudataver.h>
#include <unicode/locid.h>
#include <unicode/numsys.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>
#include <unordered_map>

namespace fnd {

namespace {

// Per-thread caches hold at most this many entries before starting afresh.
constexpr std::size_t kCacheLimit = 64;

std::string resolvedLocale(std::string_view locale) {
    return locale.empty() ? currentLocaleIdentifier() : std::string(locale);
}

icu::Locale localeWithCalendar(const std::string& locale, CalendarIdentifier calendar) {
    icu::Locale loc(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    loc.setKeywordValue("calendar", calendarIdentifierName(calendar), status);
    return loc;
}

icu::DateFormat::EStyle icuStyle(DateFormatterStyle style) {
    switch (style) {
    case DateFormatterStyle::None:
        return icu::DateFormat::kNone;
    case DateFormatterStyle::Short:
        return icu::DateFormat::kShort;
    case DateFormatterStyle::Medium:
        return icu::DateFormat::kMedium;
    case DateFormatterStyle::Long:
        return icu::DateFormat::kLong;
    case DateFormatterStyle::Full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

template <typename T> using ThreadCache = std::unordered_map<std::string, T>;

template <typename T> void limit(ThreadCache<T>& cache) {
    if (cache.size() >= kCacheLimit)
        cache.clear();
}

// The key of a per-thread formatter: its pattern (or skeleton), locale and
// zone (its name and where its rules come from: the zone folder may change).
std::string cacheKey(std::string_view pattern, const std::string& locale, const TimeZone& zone) {
    std::string key;
    key.reserve(pattern.size() + locale.size() + zone.name().size() + zone.origin().size() + 3);
    key.append(pattern).append(1, '\n').append(locale).append(1, '\n').append(zone.name());
    key.append(1, '\n').append(zone.origin());
    return key;
}

// A thread's formatters by cacheKey; the one under `key`, made by `make` on first use.
using FormatterCache = ThreadCache<std::shared_ptr<const DateFormatter>>;
template <typename Make>
std::shared_ptr<const DateFormatter> cachedFormatter(FormatterCache& cache, std::string key,
                                                     const Make& make) {
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    std::shared_ptr<const DateFormatter> formatter = make();
    limit(cache);
    cache.emplace(std::move(key), formatter);
    return formatter;
}

// Pattern generators load a locale's whole skeleton table: one per locale and thread.
icu::DateTimePatternGenerator* patternGenerator(const std::string& locale) {
    thread_local ThreadCache<std::unique_ptr<icu::DateTimePatternGenerator>> cache;
    auto it = cache.find(locale);
    if (it != cache.end())
        return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status))
        return nullptr;
    limit(cache);
    return cache.emplace(locale, std::move(generator)).first->second.get();
}

// The patterns found for skeletons, by locale, kept in the application's
// caches folder from one start to the next: a pattern generator reads the
// locale's whole skeleton table (a few million instructions a locale and
// thread), while a start asks it for two or three patterns. The generator's
// answer is a function of the ICU library, its data, the locale identifier
// (keywords and all) and the skeleton; the file's first line names the
// library and data versions it was written with, and a file written with
// others is not read. Entries are "locale TAB skeleton TAB pattern" lines; a
// line cut short (no line end) counts as absent.
class PatternMemo {
public:
    static PatternMemo& shared() {
        static PatternMemo* memo = new PatternMemo; // lives as long as the process
        return *memo;
    }

    std::optional<std::string> find(const std::string& locale, std::string_view skeleton) {
        std::lock_guard lock(mutex_);
        follow();
        auto it = patterns_.find(key(locale, skeleton));
        if (it == patterns_.end())
            return std::nullopt;
        return it->second;
    }

    void add(const std::string& locale, std::string_view skeleton, const std::string& pattern) {
        auto writable = [](std::string_view text) {
            return text.find_first_of("\t\n") == std::string_view::npos;
        };
        if (!writable(locale) || !writable(skeleton) || !writable(pattern))
            return;
        std::lock_guard lock(mutex_);
        follow();
        if (!patterns_.emplace(key(locale, skeleton), pattern).second || file_.empty())
            return;
        std::string text = header();
        for (const auto& [k, p] : patterns_) {
            std::string line = k;
            line[line.find('\n')] = '\t';
            text.append(line).append(1, '\t').append(p).append(1, '\n');
        }
        // A cache: a file that can't be written is made again next time.
        ignoreResult(FileManager::atomicWrite(file_, text), "the patterns are found again when not kept");
    }

private:
    static std::string key(const std::string& locale, std::string_view skeleton) {
        std::string k;
        k.reserve(locale.size() + skeleton.size() + 1);
        k.append(locale).append(1, '\n').append(skeleton);
        return k;
    }

    // "ICU 72.1 data 72.1\n": the versions this process's answers depend on.
    static const std::string& header() {
        static const std::string text = [] {
            UVersionInfo library{}, data{};
            UErrorCode status = U_ZERO_ERROR;
            u_getVersion(library);
            u_getDataVersion(data, &status);
            char libraryText[U_MAX_VERSION_STRING_LENGTH] = {}, dataText[U_MAX_VERSION_STRING_LENGTH] = {};
            u_versionToString(library, libraryText);
            if (U_SUCCESS(status))
                u_versionToString(data, dataText);
            else
                std::strcpy(dataText, "unknown");
            return std::string("ICU ") + libraryText + " data " + dataText + "\n";
        }();
        return text;
    }

    // Reads the caches folder's file again when the application's home changed.
    void follow() {
        const std::uint64_t generation = AppHome::generation();
        if (loaded_ && generation == generation_)
            return;
        loaded_ = true;
        generation_ = generation;
        patterns_.clear();
        file_.clear();
        if (!AppHome::isSet())
            return;
        file_ = AppHome::caches() / "DatePatterns";
        Result<Data> bytes = FileManager::readRegularFile(file_, kMaxFileSize);
        if (!bytes)
            return;
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        const std::string& expected = header();
        if (text.substr(0, expected.size()) != expected)
            return;
        std::size_t at = expected.size();
        for (std::size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
            const std::string_view line = text.substr(at, end - at);
            const std::size_t first = line.find('\t');
            const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
            if (second == std::string_view::npos || line.find('\t', second + 1) != std::string_view::npos)
                continue;
            std::string k(line.substr(0, second));
            k[first] = '\n';
            patterns_.emplace(std::move(k), std::string(line.substr(second + 1)));
        }
    }

    static constexpr std::uint64_t kMaxFileSize = 1 << 20;

    std::mutex mutex_;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
    std::filesystem::path file_;
    // "locale\nskeleton" to pattern.
    std::unordered_map<std::string, std::string> patterns_;
};

const icu::DateFormatSymbols* formatSymbols(const std::string& locale, CalendarIdentifier calendar) {
    thread_local ThreadCache<std::unique_ptr<icu::DateFormatSymbols>> cache;
    std::string key = locale + '\n' + calendarIdentifierName(calendar);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    // DateFormatSymbols' public constructors always load the Gregorian
    // names; a formatter loads those of the locale's calendar keyword.
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"y"), localeWithCalendar(locale, calendar), status);
    if (U_FAILURE(status) || !format.getDateFormatSymbols())
        return nullptr;
    auto symbols = std::make_unique<icu::DateFormatSymbols>(*format.getDateFormatSymbols());
    limit(cache);
    return cache.emplace(std::move(key), std::move(symbols)).first->second.get();
}

icu::DateFormatSymbols::DtContextType icuContext(SymbolContext context) {
    return context == SymbolContext::Format ? icu::DateFormatSymbols::FORMAT
                                            : icu::DateFormatSymbols::STANDALONE;
}

icu::DateFormatSymbols::DtWidthType icuWidth(SymbolWidth width) {
    switch (width) {
    case SymbolWidth::Long:
        return icu::DateFormatSymbols::WIDE;
    case SymbolWidth::Short:
        return icu::DateFormatSymbols::ABBREVIATED;
    case SymbolWidth::VeryShort:
        return icu::DateFormatSymbols::NARROW;
    }
    return icu::DateFormatSymbols::WIDE;
}

std::vector<std::string> months(const std::string& locale, CalendarIdentifier calendar, SymbolContext context,
                                SymbolWidth width) {
    std::vector<std::string> out;
    const icu::DateFormatSymbols* symbols = formatSymbols(locale, calendar);
    if (!symbols)
        return out;
    int32_t count = 0;
    const icu::UnicodeString* names = symbols->getMonths(count, icuContext(context), icuWidth(width));
    for (int32_t i = 0; i < count; ++i)
        out.push_back(toUtf8(names[i]));
    return out;
}

std::vector<std::string> weekdays(const std::string& locale, CalendarIdentifier calendar,
                                  SymbolContext context, SymbolWidth width) {
    std::vector<std::string> out;
    const icu::DateFormatSymbols* symbols = formatSymbols(locale, calendar);
    if (!symbols)
        return out;
    int32_t count = 0;
    const icu::UnicodeString* names = symbols->getWeekdays(count, icuContext(context), icuWidth(width));
    // Index 0 is unused: ICU counts weekdays from UCAL_SUNDAY = 1.
    for (int32_t i = 1; i < count; ++i)
        out.push_back(toUtf8(names[i]));
    return out;
}

// What a Gregorian formatter in a locale writes for the names of weekdays
// and months, and whether it writes ASCII digits (its numbering system is
// "latn"), kept among the patterns (see PatternMemo: the same ICU versions
// and locale give the same symbols) so that a start reads them back instead
// of loading the locale's symbols.
struct LocaleSymbols {
    bool latinDigits = false;
    std::vector<std::string> weekdays; // Sunday first
    std::vector<std::string> months;
    std::vector<std::string> standaloneMonths;
};

// Not a skeleton (those are letters): the memo's entry for a locale's symbols.
constexpr std::string_view kSymbolsEntry = "#symbols";
constexpr char kSymbolSeparator = '\x1f';

std::optional<LocaleSymbols> localeSymbols(const std::string& locale) {
    constexpr std::size_t kFields = 1 + 7 + 12 + 12;
    auto split = [](std::string_view text) {
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t end = text.find(kSymbolSeparator, at);
            fields.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
            if (end == std::string_view::npos)
                return fields;
            at = end + 1;
        }
    };
    auto symbolsOf = [](std::vector<std::string> fields) {
        LocaleSymbols symbols;
        symbols.latinDigits = fields[0] == "latn";
        symbols.weekdays.assign(fields.begin() + 1, fields.begin() + 8);
        symbols.months.assign(fields.begin() + 8, fields.begin() + 20);
        symbols.standaloneMonths.assign(fields.begin() + 20, fields.end());
        return symbols;
    };
    PatternMemo& memo = PatternMemo::shared();
    if (std::optional<std::string> known = memo.find(locale, kSymbolsEntry)) {
        std::vector<std::string> fields = split(*known);
        if (fields.size() == kFields)
            return symbolsOf(std::move(fields));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberingSystem> numbering(icu::NumberingSystem::createInstance(
        localeWithCalendar(locale, CalendarIdentifier::Gregorian), status));
    if (U_FAILURE(status) || !numbering)
        return std::nullopt;
    std::vector<std::string> fields{std::string(numbering->getName())};
    for (auto&& names :
         {weekdays(locale, CalendarIdentifier::Gregorian, SymbolContext::Format, SymbolWidth::Long),
          months(locale, CalendarIdentifier::Gregorian, SymbolContext::Format, SymbolWidth::Long),
          months(locale, CalendarIdentifier::Gregorian, SymbolContext::Standalone, SymbolWidth::Long)})
        fields.insert(fields.end(), names.begin(), names.end());
    if (fields.size() != kFields)
        return std::nullopt;
    std::string text;
    for (const std::string& field : fields) {
        if (field.find(kSymbolSeparator) != std::string::npos)
            return std::nullopt;
        text.append(text.empty() ? "" : std::string(1, kSymbolSeparator)).append(field);
    }
    memo.add(locale, kSymbolsEntry, text);
    return symbolsOf(std::move(fields));
}

} // namespace

struct DateFormatter::Impl {
    // Null when neither a pattern nor a style is set.
    std::unique_ptr<icu::DateFormat> format;
};

// A fixed pattern in the Gregorian calendar whose fields are numbers and
// names alone ("yyyy-MM-dd HH:mm", "EEEE, MMMM d", "LLLL y"): written here
// without building an ICU formatter (loading the locale's symbols and number
// formats costs a thousand times more than writing one date). It writes what
// ICU's formatter writes: the names are those of the locale's symbols that
// ICU's formatter takes for these fields (weekdays and months in the format
// context, wide; months on their own for 'L'), the digits are ASCII because
// the locale's numbering system is "latn" (en_US_POSIX's is); the fields are
// those ICU's Gregorian calendar computes, from the same offsets of the same
// ICU zone (a copy of the formatter's), the local milliseconds floored to
// the day, the day split into whole hours, minutes and seconds. ICU's
// calendar is Julian before 15 October 1582 and 'yyyy' widens past 9999, so
// a date outside the years 1600 to 9999 is left to ICU.
struct DateFormatter::PlainPattern {
    // A field by its pattern letter and width, or literal text.
    struct Piece {
        char field = 0; // 0 for literal text
        int width = 0;
        std::string text;
    };
    std::vector<Piece> pieces;
    std::unique_ptr<icu::TimeZone> zone;
    // Weekdays (Sunday first), months, months on their own; empty when no
    // field names anything.
    std::vector<std::string> weekdays, months, standaloneMonths;

    // The pieces of `pattern` when its fields are "yyyy" or "y", "MM", "d" or
    // "dd", "HH", "mm", "ss", "EEEE", "MMMM" and "LLLL" alone; literal text
    // plain or quoted.
    static std::optional<std::vector<Piece>> read(std::string_view pattern) {
        std::vector<Piece> pieces;
        auto literal = [&pieces](std::string_view text) {
            if (pieces.empty() || pieces.back().field != 0)
                pieces.push_back({});
            pieces.back().text.append(text);
        };
        for (std::size_t at = 0; at < pattern.size();) {
            const char c = pattern[at];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                std::size_t end = at;
                while (end < pattern.size() && pattern[end] == c)
                    ++end;
                const int width = static_cast<int>(end - at);
                const bool known = (c == 'y' && (width == 4 || width == 1)) || (c == 'd' && width <= 2) ||
                                   (c == 'M' && (width == 2 || width == 4)) || (c == 'E' && width == 4) ||
                                   (c == 'L' && width == 4) || (std::strchr("Hms", c) && width == 2);
                if (!known)
                    return std::nullopt;
                pieces.push_back({c, width, {}});
                at = end;
            } else if (c == '\'') {
                // '' is a quote; 'text' is text, with '' inside it a quote.
                if (at + 1 < pattern.size() && pattern[at + 1] == '\'') {
                    literal("'");
                    at += 2;
                    continue;
                }
                ++at;
                while (true) {
                    const std::size_t end = pattern.find('\'', at);
                    if (end == std::string_view::npos)
                        return std::nullopt; // left to ICU
                    literal(pattern.substr(at, end - at));
                    at = end + 1;
                    if (at < pattern.size() && pattern[at] == '\'') {
                        literal("'");
                        ++at;
                        continue;
                    }
                    break;
                }
            } else {
                literal(pattern.substr(at, 1));
                ++at;
            }
        }
        return pieces;
    }

    bool namesAnything() const {
        return std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
            return piece.field == 'E' || piece.field == 'L' || (piece.field == 'M' && piece.width == 4);
        });
    }

    std::optional<std::string> format(Date date) const {
        const double millis = date.unixTime() * 1000.0;
        // Around the years written here (checked below), which also keeps out
        // what is not finite.
        if (!(millis > -12'000'000'000'000.0 && millis < 253'000'000'000'000.0))
            return std::nullopt;
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(millis, false, raw, dst, status);
        if (U_FAILURE(status))
            return std::nullopt;
        constexpr long kDay = 86'400'000;
        const auto local = static_cast<long>(std::floor(millis + raw + dst));
        const long days = floorDiv(local, kDay);
        const std::int64_t inDay = local - days * kDay;
        const YearMonthDay civil = civilFromDays(days);
        if (civil.year < 1600 || civil.year > 9999)
            return std::nullopt;
        // 1970-01-01 was a Thursday (index 4, Sunday 0).
        const long weekday = days + 4 - floorDiv(days + 4, 7) * 7;
        std::string out;
        out.reserve(32);
        auto digits = [&out](std::int64_t value, int width) {
            char buffer[4];
            int n = 0;
            for (; n < width || value > 0; ++n, value /= 10)
                buffer[3 - n] = static_cast<char>('0' + value % 10);
            out.append(buffer + 4 - n, static_cast<std::size_t>(n));
        };
        for (const Piece& piece : pieces) {
            switch (piece.field) {
            case 0:
                out += piece.text;
                break;
            case 'y':
                digits(civil.year, piece.width);
                break;
            case 'M':
                if (piece.width == 4)
                    out += months[static_cast<std::size_t>(civil.month - 1)];
                else
                    digits(civil.month, 2);
                break;
            case 'L':
                out += standaloneMonths[static_cast<std::size_t>(civil.month - 1)];
                break;
            case 'E':
                out += weekdays[static_cast<std::size_t>(weekday)];
                break;
            case 'd':
                digits(civil.day, piece.width);
                break;
            case 'H':
                digits(inDay / 3'600'000, 2);
                break;
            case 'm':
                digits(inDay / 60'000 % 60, 2);
                break;
            case 's':
                digits(inDay / 1000 % 60, 2);
                break;
            }
        }
        return out;
    }
};

DateFormatter::DateFormatter() : locale_(currentLocaleIdentifier()), zone_(TimeZone::current()) {}

DateFormatter::DateFormatter(std::string pattern) : DateFormatter() {
    pattern_ = std::move(pattern);
}

DateFormatter::DateFormatter(std::string pattern, std::string locale, TimeZone zone)
    : pattern_(std::move(pattern)), locale_(std::move(locale)), zone_(std::move(zone)) {}

DateFormatter::DateFormatter(DateFormatterStyle dateStyle, DateFormatterStyle timeStyle) : DateFormatter() {
    dateStyle_ = dateStyle;
    timeStyle_ = timeStyle;
}

DateFormatter::DateFormatter(DateFormatterStyle dateStyle, DateFormatterStyle timeStyle, std::string locale,
                             TimeZone zone)
    : dateStyle_(dateStyle), timeStyle_(timeStyle), locale_(std::move(locale)), zone_(std::move(zone)) {}

DateFormatter::DateFormatter(const DateFormatter& other)
    : pattern_(other.pattern_), dateStyle_(other.dateStyle_), timeStyle_(other.timeStyle_),
      locale_(other.locale_), zone_(other.zone_), calendar_(other.calendar_), lenient_(other.lenient_) {
    if (other.impl_) {
        impl_ = std::make_unique<Impl>();
        if (other.impl_->format)
            impl_->format.reset(other.impl_->format->clone());
    }
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
    if (this != &other)
        *this = DateFormatter(other);
    return *this;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::shared_ptr<const DateFormatter> DateFormatter::cached(std::string_view pattern,
                                                           std::string_view locale) {
    thread_local FormatterCache cache;
    const std::string loc = resolvedLocale(locale);
    const TimeZone zone = TimeZone::current();
    return cachedFormatter(cache, cacheKey(pattern, loc, zone), [&] {
        return std::make_shared<const DateFormatter>(std::string(pattern), loc, zone);
    });
}

std::shared_ptr<const DateFormatter> DateFormatter::cached(DateFormatterStyle dateStyle,
                                                           DateFormatterStyle timeStyle) {
    thread_local FormatterCache cache;
    const std::string loc = currentLocaleIdentifier();
    const TimeZone zone = TimeZone::current();
    const std::string styles =
        std::to_string(static_cast<int>(dateStyle)) + std::to_string(static_cast<int>(timeStyle));
    return cachedFormatter(cache, cacheKey(styles, loc, zone), [&] {
        return std::make_shared<const DateFormatter>(dateStyle, timeStyle, loc, zone);
    });
}

std::string DateFormatter::localizedString(Date date, std::string_view skeleton, std::string_view locale) {
    return cachedForSkeleton(skeleton, locale)->string(date);
}

std::shared_ptr<const DateFormatter> DateFormatter::cachedForSkeleton(std::string_view skeleton,
                                                                      std::string_view locale) {
    thread_local FormatterCache cache;
    const std::string loc = resolvedLocale(locale);
    const TimeZone zone = TimeZone::current();
    return cachedFormatter(cache, cacheKey(skeleton, loc, zone), [&] {
        return std::make_shared<const DateFormatter>(dateFormatFromTemplate(skeleton, loc), loc, zone);
    });
}

DateFormatter DateFormatter::withSkeleton(std::string_view skeleton, std::string_view locale) {
    std::string loc = resolvedLocale(locale);
    std::string pattern = dateFormatFromTemplate(skeleton, loc);
    return DateFormatter(std::move(pattern), std::move(loc), TimeZone::current());
}

std::string DateFormatter::dateFormatFromTemplate(std::string_view skeleton, std::string_view locale) {
    const std::string loc = resolvedLocale(locale);
    PatternMemo& memo = PatternMemo::shared();
    if (std::optional<std::string> known = memo.find(loc, skeleton))
        return std::move(*known);
    icu::DateTimePatternGenerator* generator = patternGenerator(loc);
    if (!generator)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = generator->getBestPattern(toUnicode(skeleton), status);
    if (U_FAILURE(status))
        return {};
    std::string found = toUtf8(pattern);
    memo.add(loc, skeleton, found);
    return found;
}

bool DateFormatter::usesTwentyFourHourClock(std::string_view locale) {
    icu::DateTimePatternGenerator* generator = patternGenerator(resolvedLocale(locale));
    if (!generator)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const UDateFormatHourCycle cycle = generator->getDefaultHourCycle(status);
    return U_SUCCESS(status) && (cycle == UDAT_HOUR_CYCLE_23 || cycle == UDAT_HOUR_CYCLE_24);
}

std::vector<std::string> DateFormatter::monthSymbols(std::string_view locale, SymbolContext context,
                                                     SymbolWidth width, CalendarIdentifier calendar) {
    return months(resolvedLocale(locale), calendar, context, width);
}

std::vector<std::string> DateFormatter::weekdaySymbols(std::string_view locale, SymbolContext context,
                                                       SymbolWidth width, CalendarIdentifier calendar) {
    return weekdays(resolvedLocale(locale), calendar, context, width);
}

void DateFormatter::invalidate() {
    impl_.reset();
    plain_.reset();
    plainChecked_ = false;
}

const DateFormatter::PlainPattern* DateFormatter::plainPattern() const {
    if (plainChecked_)
        return plain_.get();
    plainChecked_ = true;
    if (!pattern_ || calendar_ != CalendarIdentifier::Gregorian)
        return nullptr;
    std::optional<std::vector<PlainPattern::Piece>> pieces = PlainPattern::read(*pattern_);
    if (!pieces)
        return nullptr;
    auto digits = std::make_shared<PlainPattern>();
    digits->pieces = std::move(*pieces);
    // en_US_POSIX writes ASCII digits; any other locale, and names, need
    // the locale's symbols. A locale with keywords ("@numbers=", "@hours=")
    // is left to ICU whole.
    if (locale_.find('@') != std::string::npos)
        return nullptr;
    if (locale_ != "en_US_POSIX" || digits->namesAnything()) {
        std::optional<LocaleSymbols> symbols = localeSymbols(locale_);
        if (!symbols || !symbols->latinDigits)
            return nullptr;
        digits->weekdays = std::move(symbols->weekdays);
        digits->months = std::move(symbols->months);
        digits->standaloneMonths = std::move(symbols->standaloneMonths);
    }
    // The zone built() gives the ICU formatter.
    digits->zone = IcuTimeZone::copy(zone_);
    if (!digits->zone)
        return nullptr;
    plain_ = std::move(digits);
    return plain_.get();
}

DateFormatter::Impl& DateFormatter::built() const {
    if (impl_)
        return *impl_;
    auto impl = std::make_unique<Impl>();
    icu::Locale loc = localeWithCalendar(locale_, calendar_);
    UErrorCode status = U_ZERO_ERROR;
    if (pattern_) {
        impl->format = std::make_unique<icu::SimpleDateFormat>(toUnicode(*pattern_), loc, status);
    } else if (dateStyle_ != DateFormatterStyle::None || timeStyle_ != DateFormatterStyle::None) {
        impl->format.reset(
            icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), loc));
    }
    if (U_FAILURE(status))
        impl->format.reset(); // a malformed pattern formats to "" and parses nothing
    if (impl->format) {
        impl->format->adoptTimeZone(IcuTimeZone::copy(zone_).release());
        impl->format->setLenient(lenient_);
        if (!lenient_) {
            UErrorCode ignored = U_ZERO_ERROR;
            impl->format->setBooleanAttribute(UDAT_PARSE_ALLOW_WHITESPACE, false, ignored);
        }
    }
    impl_ = std::move(impl);
    return *impl_;
}

std::string DateFormatter::dateFormat() const {
    if (pattern_)
        return *pattern_;
    auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(built().format.get());
    if (!simple)
        return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return toUtf8(pattern);
}

void DateFormatter::setDateFormat(std::string pattern) {
    pattern_ = std::move(pattern);
    invalidate();
}

void DateFormatter::setDateStyle(DateFormatterStyle style) {
    pattern_.reset();
    dateStyle_ = style;
    invalidate();
}

void DateFormatter::setTimeStyle(DateFormatterStyle style) {
    pattern_.reset();
    timeStyle_ = style;
    invalidate();
}

void DateFormatter::setLocale(std::string locale) {
    locale_ = std::move(locale);
    invalidate();
}

void DateFormatter::setTimeZone(TimeZone zone) {
    zone_ = std::move(zone);
    invalidate();
}

void DateFormatter::setCalendar(CalendarIdentifier calendar) {
    calendar_ = calendar;
    invalidate();
}

void DateFormatter::setLenient(bool lenient) {
    lenient_ = lenient;
    invalidate();
}

std::string DateFormatter::string(Date date) const {
    if (const PlainPattern* digits = plainPattern())
        if (std::optional<std::string> text = digits->format(date))
            return std::move(*text);
    icu::DateFormat* format = built().format.get();
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(date.unixTime() * 1000.0, out);
    return toUtf8(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    icu::DateFormat* format = built().format.get();
    if (!format || text.empty())
        return std::nullopt;
    icu::UnicodeString input = toUnicode(text);
    if (!lenient_ && u_isUWhiteSpace(input.char32At(0))) {
        // ICU skips leading white space even when strict; a strict reader
        // accepts it only where the pattern itself starts with some.
        auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format);
        icu::UnicodeString pattern;
        if (simple)
            simple->toPattern(pattern);
        if (pattern.isEmpty() || !u_isUWhiteSpace(pattern.char32At(0)))
            return std::nullopt;
    }
    icu::ParsePosition position(0);
    UDate parsed = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return Date::fromUnixTime(parsed / 1000.0);
}

std::vector<std::string> DateFormatter::monthSymbols(SymbolContext context, SymbolWidth width) const {
    return months(locale_, calendar_, context, width);
}

std::vector<std::string> DateFormatter::weekdaySymbols(SymbolContext context, SymbolWidth width) const {
    return weekdays(locale_, calendar_, context, width);
}

std::string DateFormatter::amSymbol() const {
    const icu::DateFormatSymbols* symbols = formatSymbols(locale_, calendar_);
    int32_t count = 0;
    const icu::UnicodeString* names = symbols ? symbols->getAmPmStrings(count) : nullptr;
    return count > 0 ? toUtf8(names[0]) : std::string("AM");
}

std::string DateFormatter::pmSymbol() const {
    const icu::DateFormatSymbols* symbols = formatSymbols(locale_, calendar_);
    int32_t count = 0;
    const icu::UnicodeString* names = symbols ? symbols->getAmPmStrings(count) : nullptr;
    return count > 1 ? toUtf8(names[1]) : std::string("PM");
}

} // namespace fnd
