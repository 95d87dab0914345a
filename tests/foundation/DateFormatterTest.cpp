#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "tests/foundation/FoundationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using fnd::CalendarIdentifier;
using fnd::Date;
using fnd::DateFormatter;
using fnd::DateFormatterStyle;
using fnd::SymbolContext;
using fnd::SymbolWidth;
using fnd::TimeZone;

namespace {

// 2026-03-15 23:30:05 UTC: already 16 March in Prague, still 15 March in New York.
const Date kLateEvening = Date::fromUnixTime(1773617405.0);
// 2026-03-15 12:00 UTC, 13:00 in Prague.
const Date kNoon = Date::fromUnixTime(1773576000.0);

} // namespace

TEST(DateFormatter, FixedPatternsInALocaleAndZone) {
    struct Case {
        const char* pattern;
        const char* locale;
        const char* zone;
        const char* expected;
    } cases[] = {
        {"yyyy-MM-dd", "en_US", "Europe/Prague", "2026-03-16"},
        {"yyyy-MM-dd", "en_US", "America/New_York", "2026-03-15"},
        {"yyyy-MM-dd_HH-mm", "en_US_POSIX", "UTC", "2026-03-15_23-30"},
        {"dd/MM/yyyy HH:mm", "en_US", "Europe/Prague", "16/03/2026 00:30"},
        {"MMMM d", "en_US", "America/New_York", "March 15"},
        {"EEE", "en_US", "Europe/Prague", "Mon"},
        {"eee", "cs_CZ", "Europe/Prague", "po"},
        {"EEEE  dd MM yyyy", "cs_CZ", "Europe/Prague", "pondělí  16 03 2026"},
        {"d. MMMM", "cs_CZ", "Europe/Prague", "16. března"}, // the month inside a date: genitive
        {"LLLL", "cs_CZ", "Europe/Prague", "březen"},        // on its own: nominative
        {"yyyy", "th_TH", "Europe/Prague", "2026"}, // Gregorian even where Buddhist years are customary
    };
    for (const auto& c : cases) {
        DateFormatter f(c.pattern, c.locale, zone(c.zone));
        EXPECT_EQ(f.string(kLateEvening), c.expected) << c.pattern << " " << c.locale << " " << c.zone;
        EXPECT_EQ(f.dateFormat(), c.pattern);
    }
}

// Patterns of numbers and names are written without an ICU formatter: the
// text must be what ICU writes (the same pattern in the same locale with its
// calendar named, which ICU formats) at every instant that could differ: the
// edges of days, of summer time and of the years written so, instants before
// 1970 and between milliseconds, zones with odd offsets, a name ICU does not
// know, and the Julian calendar before 1582; in locales with other names,
// other grammatical cases and other digits.
TEST(DateFormatter, PatternsOfNumbersAndNamesWriteWhatICUWrites) {
    struct Pattern {
        const char* pattern;
        const char* locale;
    } patterns[] = {
        {"yyyy-MM-dd", "en_US_POSIX"},
        {"yyyy-MM-dd HH:mm", "en_US_POSIX"},
        {"dd.MM.yyyy HH:mm:ss", "en_US_POSIX"},
        {"yyyyMMddHHmmss", "en_US_POSIX"},
        {"yyyy-MM-dd'T'HH:mm", "en_US_POSIX"},
        {"EEEE, MMMM d", "en_US_POSIX"},
        {"EEEE, MMMM d", "en_US"},
        {"MMMM y", "en_US"},
        {"EEEE d. MMMM", "cs_CZ"},
        {"LLLL y", "cs_CZ"},
        {"d MMMM yyyy 'at' HH:mm", "ru_RU"},
        {"LLLL y", "ru_RU"},
        {"EEEE d MMMM y", "fr_FR"},
        {"EEEE'''s' d, 'o''clock' dd", "en_GB"},
        {"EEEE d MMMM y", "ar_EG"}, // Arabic digits: ICU's
        {"yyyy-MM-dd", "fa_IR"},    // Persian digits: ICU's
    };
    const char* zones[] = {"Europe/Prague",       "UTC",
                           "America/St_Johns",    "Pacific/Kiritimati",
                           "Australia/Lord_Howe", "CET-1CEST,M3.5.0,M10.5.0/3"};
    const double instants[] = {
        0.0,
        -0.5,       // half a second before 1970
        -86400.001, // a millisecond before 1969-12-31 in UTC
        1774746000.0 - 0.001,
        1774746000.0, // Prague's clocks go forward (2026-03-29 01:00 UTC)
        1792890000.0 - 0.001,
        1792890000.0,                // and back (2026-10-25 01:00 UTC)
        1773617405.999,              // 23:30:05.999 UTC
        951782400.0,                 // 2000-02-29
        -2203891200.0,               // 1900-03-01
        4107542400.0,                // 2100-03-01
        -11676096000.0,              // 1600-01-01 UTC: the first year written so
        -11676096000.0 - 1,          // the end of 1599 in UTC, a few hours into 1600 east of it
        253402300799.0,              // 9999-12-31 23:59:59 UTC
        253402300800.0,              // 10000-01-01: five digits, by ICU
        -12219292800.0 - 86400 * 20, // September 1582, Julian in ICU
        // Every weekday, and every month (July to August).
        1773576000.0 + 86400 * 1,
        1773576000.0 + 86400 * 2,
        1773576000.0 + 86400 * 3,
        1773576000.0 + 86400 * 4,
        1773576000.0 + 86400 * 5,
        1773576000.0 + 86400 * 6,
        1773576000.0 - 86400 * 250,
        1773576000.0 - 86400 * 220,
        1773576000.0 - 86400 * 190,
        1773576000.0 - 86400 * 160,
        1773576000.0 - 86400 * 130,
        1773576000.0 - 86400 * 100,
        1773576000.0 + 86400 * 30,
        1773576000.0 + 86400 * 60,
        1773576000.0 + 86400 * 90,
        1773576000.0 + 86400 * 120,
        1773576000.0 + 86400 * 150,
    };

    for (const char* name : zones) {
        const std::optional<TimeZone> tz = TimeZone::named(name);
        ASSERT_TRUE(tz) << name;
        for (const auto& [pattern, locale] : patterns) {
            const DateFormatter fast(pattern, locale, *tz);
            const DateFormatter icu(pattern, std::string(locale) + "@calendar=gregorian", *tz);
            for (const double t : instants) {
                const Date date = Date::fromUnixTime(t);
                EXPECT_EQ(fast.string(date), icu.string(date))
                    << pattern << " " << locale << " " << name << " " << t;
            }
        }
    }
    // A copy, and a formatter changed after its first date, write by their
    // pattern and zone as they are now.
    DateFormatter changed("yyyy-MM-dd HH:mm", "en_US_POSIX", zone("UTC"));
    EXPECT_EQ(changed.string(kLateEvening), "2026-03-15 23:30");
    changed.setTimeZone(zone("Europe/Prague"));
    EXPECT_EQ(DateFormatter(changed).string(kLateEvening), "2026-03-16 00:30");
    changed.setDateFormat("dd/MM/yyyy");
    EXPECT_EQ(changed.string(kLateEvening), "16/03/2026");
    changed.setLocale("ar_EG");
    EXPECT_EQ(changed.string(kLateEvening),
              DateFormatter("dd/MM/yyyy", "ar_EG", zone("Europe/Prague")).string(kLateEvening));
    EXPECT_NE(changed.string(kLateEvening), "16/03/2026"); // its own digits
}

TEST(DateFormatter, StylesFollowTheLocale) {
    struct Case {
        const char* locale;
        DateFormatterStyle style;
        const char* pattern;
        const char* text;
    } cases[] = {
        {"en_US", DateFormatterStyle::Medium, "MMM d, y", "Mar 15, 2026"},
        {"en_GB", DateFormatterStyle::Medium, "d MMM y", "15 Mar 2026"},
        {"cs_CZ", DateFormatterStyle::Medium, "d. M. y", "15. 3. 2026"},
        {"en_US", DateFormatterStyle::Long, "MMMM d, y", "March 15, 2026"},
        {"en_GB", DateFormatterStyle::Long, "d MMMM y", "15 March 2026"},
        {"cs_CZ", DateFormatterStyle::Long, "d. MMMM y", "15. března 2026"},
        {"en_US", DateFormatterStyle::Full, "EEEE, MMMM d, y", "Sunday, March 15, 2026"},
        {"en_US", DateFormatterStyle::Short, "M/d/yy", "3/15/26"},
    };
    for (const auto& c : cases) {
        DateFormatter f(c.style, DateFormatterStyle::None, c.locale, zone("Europe/Prague"));
        EXPECT_EQ(f.dateFormat(), c.pattern) << c.locale;
        EXPECT_EQ(f.string(kNoon), c.text) << c.locale;
    }

    // Time styles: compare with the locale's own hour cycle, not literal spacing.
    DateFormatter us(DateFormatterStyle::None, DateFormatterStyle::Short, "en_US", zone("Europe/Prague"));
    EXPECT_EQ(us.string(kNoon).substr(0, 4), "1:00");
    EXPECT_NE(us.string(kNoon).find(us.pmSymbol()), std::string::npos);
    DateFormatter cz(DateFormatterStyle::None, DateFormatterStyle::Short, "cs_CZ", zone("Europe/Prague"));
    EXPECT_EQ(cz.string(kNoon), "13:00");

    // No styles and no pattern formats to nothing; a style replaces a pattern.
    DateFormatter f("yyyy", "en_US", zone("Europe/Prague"));
    f.setDateStyle(DateFormatterStyle::None);
    EXPECT_EQ(f.string(kNoon), "");
    f.setDateStyle(DateFormatterStyle::Long);
    EXPECT_EQ(f.string(kNoon), "March 15, 2026");
}

TEST(DateFormatter, TemplatesGiveTheLocalesOrder) {
    struct Case {
        const char* skeleton;
        const char* enUS;
        const char* enGB;
        const char* csCZ;
    } cases[] = {
        {"MMMMd", "MMMM d", "d MMMM", "d. MMMM"},
        {"EEEEMMMMd", "EEEE, MMMM d", "EEEE, d MMMM", "EEEE d. MMMM"},
        {"Md", "M/d", "dd/MM", "d. M."},
        {"yMMMM", "MMMM y", "MMMM y", "LLLL y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateFormatter::dateFormatFromTemplate(c.skeleton, "en_US"), c.enUS);
        EXPECT_EQ(DateFormatter::dateFormatFromTemplate(c.skeleton, "en_GB"), c.enGB);
        EXPECT_EQ(DateFormatter::dateFormatFromTemplate(c.skeleton, "cs_CZ"), c.csCZ);
    }
    // An empty locale is the environment's.
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("MMMMd"), "MMMM d");
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = "cs_CZ";
    fnd::setEnvironment(env);
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("MMMMd"), "d. MMMM");
}

// The patterns found for skeletons are kept in the caches folder for the
// next start; an entry is read back only from a file of this ICU's library
// and data versions, and only as a whole line.
TEST(DateFormatter, SkeletonPatternsAreKeptForTheNextStart) {
    testsupport::TempDir dir;
    ASSERT_TRUE(fnd::AppHome::setPath(dir / "home"));
    const auto file = fnd::AppHome::caches() / "DatePatterns";
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("MMMMd", "en_US"), "MMMM d");
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("MMMMd", "cs_CZ"), "d. MMMM");
    const std::string written = testsupport::readFile(file);
    const std::string header = written.substr(0, written.find('\n') + 1);
    ASSERT_EQ(header.rfind("ICU ", 0), 0u) << written;
    EXPECT_NE(written.find("\nen_US\tMMMMd\tMMMM d\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\ncs_CZ\tMMMMd\td. MMMM\n"), std::string::npos) << written;

    // A home of its own reads the file it finds there. A planted pattern
    // shows which entries were taken; the generator's answer, which were not.
    struct Case {
        const char* what;
        std::string contents;
        const char* expected;
    } cases[] = {
        {"an entry of this ICU", header + "en_US\tMMMMd\tplanted\n", "planted"},
        {"another ICU's file", "ICU 0.1 data 0.1\nen_US\tMMMMd\tplanted\n", "MMMM d"},
        {"a line cut short", header + "en_US\tMMMMd\tplanted", "MMMM d"},
        {"a line with a field too many", header + "en_US\tMMMMd\tplanted\tx\n", "MMMM d"},
        {"another locale's entry", header + "en_GB\tMMMMd\tplanted\n", "MMMM d"},
        {"no file", "", "MMMM d"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = dir / ("home" + std::to_string(++n));
        if (!c.contents.empty()) {
            std::filesystem::create_directories(home / "Library/Caches");
            testsupport::writeFile(home / "Library/Caches/DatePatterns", c.contents);
        }
        ASSERT_TRUE(fnd::AppHome::setPath(home));
        EXPECT_EQ(DateFormatter::dateFormatFromTemplate("MMMMd", "en_US"), c.expected);
    }
}

// A locale's names are kept with the patterns and read back by the next
// start; an entry of another ICU, or one cut or malformed, is not taken.
TEST(DateFormatter, KeptNamesAreTakenOnlyWhenWhole) {
    testsupport::TempDir dir;
    ASSERT_TRUE(fnd::AppHome::setPath(dir / "home"));
    const auto file = fnd::AppHome::caches() / "DatePatterns";
    EXPECT_EQ(DateFormatter("EEEE, MMMM d", "en_US", zone("Europe/Prague")).string(kNoon),
              "Sunday, March 15");
    const std::string written = testsupport::readFile(file);
    const std::string header = written.substr(0, written.find('\n') + 1);
    EXPECT_NE(written.find("\nen_US\t#symbols\tlatn\x1fSunday\x1fMonday"), std::string::npos) << written;

    std::string planted = written.substr(header.size());
    planted.replace(planted.find("Sunday"), 6, "Planted");
    struct Case {
        const char* what;
        std::string contents;
        const char* expected;
    } cases[] = {
        {"an entry of this ICU", header + planted, "Planted, March 15"},
        {"another ICU's file", "ICU 0.1 data 0.1\n" + planted, "Sunday, March 15"},
        {"a line cut short", header + planted.substr(0, planted.size() - 1), "Sunday, March 15"},
        {"a name too few", header + "en_US\t#symbols\tlatn\x1fPlanted\n", "Sunday, March 15"},
        {"other digits", header + std::string("en_US\t#symbols\tarab") + planted.substr(planted.find('\x1f')),
         "Sunday, March 15"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = dir / ("home" + std::to_string(++n));
        std::filesystem::create_directories(home / "Library/Caches");
        testsupport::writeFile(home / "Library/Caches/DatePatterns", c.contents);
        ASSERT_TRUE(fnd::AppHome::setPath(home));
        EXPECT_EQ(DateFormatter("EEEE, MMMM d", "en_US", zone("Europe/Prague")).string(kNoon), c.expected);
    }
}

TEST(DateFormatter, DatesAreWrittenByTheLocalesPatternForASkeleton) {
    // 16 March in Prague (the environment's zone), 15 March in New York.
    EXPECT_EQ(DateFormatter::localizedString(kLateEvening, "EEEEdMMMM", "en_US"), "Monday, March 16");
    EXPECT_EQ(DateFormatter::localizedString(kLateEvening, "EEEEdMMMM", "cs_CZ"), "pondělí 16. března");
    EXPECT_EQ(DateFormatter::localizedString(kLateEvening, "dM", "cs_CZ"), "16. 3.");
    EXPECT_EQ(DateFormatter::withSkeleton("yMMMM", "cs_CZ").dateFormat(), "LLLL y");
    auto first = DateFormatter::cachedForSkeleton("dMMMM");
    EXPECT_EQ(first, DateFormatter::cachedForSkeleton("dMMMM"));
    EXPECT_EQ(first->string(kLateEvening), "March 16");

    fnd::Environment env = testsupport::fixedEnvironment();
    env.timeZone = "America/New_York";
    env.locale = "cs_CZ";
    fnd::setEnvironment(env);
    EXPECT_EQ(DateFormatter::localizedString(kLateEvening, "dMMMM"), "15. března");
    EXPECT_EQ(DateFormatter::withSkeleton("dMMMM").string(kLateEvening), "15. března");
}

TEST(DateFormatter, TheHourCycleTellsTwelveFromTwentyFourHourClocks) {
    // Whatever the spacing of the formatted times (en_US puts a narrow
    // no-break space before "PM", fr_CA writes "17 h 34").
    const std::pair<const char*, bool> cases[] = {
        {"en_US", false}, {"en_GB", true},  {"cs_CZ", true},
        {"fr_CA", true},  {"en_AU", false}, {"ja_JP", true},
    };
    for (const auto& [locale, twentyFour] : cases)
        EXPECT_EQ(DateFormatter::usesTwentyFourHourClock(locale), twentyFour) << locale;
}

TEST(DateFormatter, StrictParsing) {
    DateFormatter prague("yyyy-MM-dd", "en_US_POSIX", zone("Europe/Prague"));
    struct Case {
        const char* text;
        std::optional<double> unixTime;
    } cases[] = {
        {"2026-03-29", 1774738800.0}, // midnight in Prague, 23:00 UTC the day before
        {"2024-02-29", 1709161200.0},
        {"2025-02-29", std::nullopt}, // no such day
        {"2025-02-30", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-2-3", std::nullopt},
        {"2025-02-28x", std::nullopt},
        {" 2025-02-28", std::nullopt},
        {"28/02/2025", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = prague.date(c.text);
        EXPECT_EQ(parsed.has_value(), c.unixTime.has_value()) << c.text;
        if (parsed && c.unixTime) {
            EXPECT_EQ(parsed->unixTime(), *c.unixTime) << c.text;
        }
    }

    // Text written by a formatter reads back to the same instant.
    DateFormatter full("dd/MM/yyyy HH:mm:ss", "en_US", zone("America/New_York"));
    EXPECT_EQ(full.date(full.string(kLateEvening)), kLateEvening);
    // Machine formats stay Gregorian in a locale with another customary calendar.
    DateFormatter thai("MM/dd/yyyy", "th_TH", zone("UTC"));
    auto birthday = thai.date("05/17/1990");
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->unixTime(), 642902400.0);
    // Leniency can be asked for.
    prague.setLenient(true);
    EXPECT_EQ(prague.date("2025-02-29"), prague.date("2025-03-01"));
    EXPECT_TRUE(prague.date("2025-03-01"));
}

TEST(DateFormatter, MonthAndWeekdaySymbols) {
    using C = SymbolContext;
    using W = SymbolWidth;
    struct Case {
        const char* locale;
        C context;
        W width;
        const char* march;
        const char* sunday;
    } cases[] = {
        {"en_US", C::Format, W::Long, "March", "Sunday"},
        {"en_US", C::Format, W::Short, "Mar", "Sun"},
        {"en_US", C::Standalone, W::VeryShort, "M", "S"},
        {"cs_CZ", C::Format, W::Long, "března", "neděle"},
        {"cs_CZ", C::Standalone, W::Long, "březen", "neděle"},
        {"cs_CZ", C::Format, W::Short, "bře", "ne"},
    };
    for (const auto& c : cases) {
        auto months = DateFormatter::monthSymbols(c.locale, c.context, c.width);
        auto days = DateFormatter::weekdaySymbols(c.locale, c.context, c.width);
        ASSERT_EQ(months.size(), 12u);
        ASSERT_EQ(days.size(), 7u);
        EXPECT_EQ(months[2], c.march) << c.locale;
        EXPECT_EQ(days[0], c.sunday) << c.locale;
    }
    auto hebrew = DateFormatter::monthSymbols("en_US", C::Format, W::Long, CalendarIdentifier::Hebrew);
    ASSERT_GE(hebrew.size(), 13u);
    EXPECT_EQ(hebrew[0], "Tishri");
    EXPECT_EQ(hebrew[5], "Adar I");

    // Another calendar's dates and names.
    DateFormatter roshHashanah("d MMMM y", "en_US", zone("Europe/Prague"));
    roshHashanah.setCalendar(CalendarIdentifier::Hebrew);
    EXPECT_EQ(roshHashanah.string(Date::fromUnixTime(1758628800.0)), "1 Tishri 5786"); // 2025-09-23 12:00 UTC

    DateFormatter f("d", "en_GB", zone("UTC"));
    EXPECT_EQ(f.shortWeekdaySymbols()[1], "Mon");
    EXPECT_EQ(f.standaloneMonthSymbols()[11], "December");
    EXPECT_EQ(f.amSymbol(), "am");
}

TEST(DateFormatter, PerThreadCacheFollowsTheEnvironment) {
    auto a = DateFormatter::cached("MMMM d");
    EXPECT_EQ(a, DateFormatter::cached("MMMM d"));
    EXPECT_EQ(a->string(kLateEvening), "March 16");
    EXPECT_NE(a, DateFormatter::cached("MMMM d", "cs_CZ"));
    auto styled = DateFormatter::cached(DateFormatterStyle::Long, DateFormatterStyle::None);
    EXPECT_EQ(styled->string(kNoon), "March 15, 2026");

    fnd::Environment env = testsupport::fixedEnvironment();
    env.timeZone = "America/New_York";
    env.locale = "en_GB";
    fnd::setEnvironment(env);
    auto b = DateFormatter::cached("MMMM d");
    EXPECT_NE(a, b);
    EXPECT_EQ(b->string(kLateEvening), "March 15");
    EXPECT_EQ(b->locale(), "en_GB");
    EXPECT_EQ(DateFormatter::cached(DateFormatterStyle::Long, DateFormatterStyle::None)->string(kNoon),
              "15 March 2026");

    std::shared_ptr<const DateFormatter> other;
    std::thread([&] { other = DateFormatter::cached("MMMM d"); }).join();
    EXPECT_NE(other, b);
    EXPECT_EQ(other->string(kLateEvening), "March 15");

    // Copies are independent.
    DateFormatter copy = *b;
    copy.setTimeZone(zone("Europe/Prague"));
    EXPECT_EQ(copy.string(kLateEvening), "March 16");
    EXPECT_EQ(b->string(kLateEvening), "March 15");
}
