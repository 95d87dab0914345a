/*
 * Tests how holiday rules turn into days. Small builders create a HolidayRule for each date type.
 * Tests call nextOccurrenceDay (the next occurrence from a given day), dayInYear and dateInYear
 * (the occurrence for a Gregorian year), the Easter helpers and the MorvainesDate variants. Cases
 * cover fixed days, explicit date lists, nth-weekday rules that fall back when the ordinal runs
 * past the month, Western and Orthodox Easter offsets, and the Hebrew, Islamic, Chinese and
 * Japanese calendars. They also run under other locales and time zones and on several threads at
 * once. A second fixture loads the bundled table and compares its rules with dates the countries
 * observe.
 */
#include "model/HolidayRules.h"

#include "model/HolidayData.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using fnd::YearMonthDay;
using namespace morvaines;

namespace {

// The builders fill HolidayRule in field order. fixed stores month and day as mmdd, so 1225 means
// 25 December.
HolidayRule fixed(int mmdd) {
    return {HolidayDateTypeFixed, mmdd, 0, 0, 0, {}};
}
HolidayRule list(std::string dates) {
    return {HolidayDateTypeList, 0, 0, 0, 0, std::move(dates)};
}
// The weekday number goes in the day slot, as in the table's Thanksgiving row (dateDay 5,
// dateOrdinal 4).
HolidayRule weekday(int month, int weekdayNumber, int ordinal) {
    return {HolidayDateTypeWeekday, 0, month, weekdayNumber, ordinal, {}};
}
// The Easter offset is in days and uses the same slot as a fixed rule's mmdd, so easter(-2) means
// two days before Easter Sunday.
HolidayRule easter(int offset) {
    return {HolidayDateTypeEaster, offset, 0, 0, 0, {}};
}
HolidayRule orthodoxEaster(int offset) {
    return {HolidayDateTypeOrthodoxEaster, offset, 0, 0, 0, {}};
}
// month and day are in the other calendar. The adjustment shifts the result by days, for example
// -1 for the eve.
HolidayRule otherCalendar(int type, int month, int day, int adjustment = 0) {
    return {type, adjustment, month, day, 0, {}};
}

// Counts days since 1970-01-01 through chrono::sys_days. Subtracting two counts gives the number
// of days between them.
long dayCount(const YearMonthDay& d) {
    namespace chrono = std::chrono;
    return chrono::sys_days(chrono::year(d.year) / chrono::month(d.month) / chrono::day(d.day))
        .time_since_epoch()
        .count();
}

// Weekdays are numbered from Sunday = 1, so Monday is 2 and Thursday is 5.
constexpr int kSunday = 1, kMonday = 2, kThursday = 5;

struct EasterCase {
    int year;
    YearMonthDay western;
    YearMonthDay orthodox;
};

TEST(HolidayEaster, WesternAndOrthodoxSundays) {
    // Western: the method's two exceptions are 2049 (25 -> 18 April) and 2076 (26 -> 19 April).
    const EasterCase cases[] = {
        {2024, {2024, 3, 31}, {2024, 5, 5}},  {2025, {2025, 4, 20}, {2025, 4, 20}},
        {2026, {2026, 4, 5}, {2026, 4, 12}},  {2027, {2027, 3, 28}, {2027, 5, 2}},
        {2049, {2049, 4, 18}, {2049, 4, 25}}, {2076, {2076, 4, 19}, {2076, 4, 26}},
        {2008, {2008, 3, 23}, {2008, 4, 27}}, {2038, {2038, 4, 25}, {2038, 4, 25}},
        {1981, {1981, 4, 19}, {1981, 4, 26}}, {2000, {2000, 4, 23}, {2000, 4, 30}},
    };
    // 2025 and 2038 are years in which Western and Orthodox Easter fall on the same Sunday.
    for (const EasterCase& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(westernEasterDay(c.year), c.western);
        EXPECT_EQ(orthodoxEasterDay(c.year), c.orthodox);
    }
    // The MorvainesDate variants must agree with the YearMonthDay ones.
    const MorvainesDate w = westernEasterDate(2024);
    EXPECT_EQ(w, MorvainesDate(2024, 3, 31));
    EXPECT_EQ(orthodoxEasterDate(2024), MorvainesDate(2024, 5, 5));
}

struct NextCase {
    const char* what;
    HolidayRule rule;
    YearMonthDay from;
    std::optional<YearMonthDay> expected;
};

// The trace names the failing case, because every case shares one EXPECT.
void checkNext(const NextCase& c) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nextOccurrenceDay(c.rule, c.from), c.expected);
}

TEST(HolidayNextOccurrence, FixedListWeekdayAndEasterRules) {
    // A trailing comma, a newline and surrounding spaces between entries must all be accepted.
    const std::string listed = "2026-03-01, 2026-05-10,\n 2027-01-02 ";
    // Fixed rules count the day asked, while list rules look strictly after it. 29 February in
    // 2027 gives 1 March. February 2026's Mondays are 2, 9, 16 and 23, so the 5th falls back to
    // the 4th, 23 February. For the 7th Sunday, the Sundays are 1, 8, 15 and 22, so ordinals 7 and
    // 6 overrun the month and the 5th, 1 March, is returned. Easter 2026 minus 2 is 3 April, which
    // has passed by 4 April, so 2027's 28 March minus 2 gives 26 March. Types 9 and -1 give no
    // date.
    const NextCase cases[] = {
        {"fixed, asked on the day", fixed(1225), {2026, 12, 25}, YearMonthDay{2026, 12, 25}},
        {"fixed, asked the day after", fixed(1225), {2026, 12, 26}, YearMonthDay{2027, 12, 25}},
        {"fixed, earlier in the year", fixed(101), {2026, 3, 15}, YearMonthDay{2027, 1, 1}},
        {"fixed 29 February in a common year", fixed(229), {2027, 1, 1}, YearMonthDay{2027, 3, 1}},
        {"list, strictly after a listed day", list(listed), {2026, 5, 10}, YearMonthDay{2027, 1, 2}},
        {"list, before the first", list(listed), {2026, 1, 1}, YearMonthDay{2026, 3, 1}},
        {"list, on the last date", list(listed), {2027, 1, 2}, std::nullopt},
        {"list, empty", list("  \n"), {2026, 1, 1}, std::nullopt},
        {"list, an unreadable piece skipped",
         list("2026-02-30, 26-4-1, x, 2026-13-01, 2026-06-01"),
         {2026, 1, 1},
         YearMonthDay{2026, 6, 1}},
        {"weekday: 5th Monday of a four-Monday month is the 4th",
         weekday(2, kMonday, 5),
         {2026, 1, 1},
         YearMonthDay{2026, 2, 23}},
        {"weekday: 5th Monday where there is one",
         weekday(3, kMonday, 5),
         {2026, 1, 1},
         YearMonthDay{2026, 3, 30}},
        {"weekday: 4th Thursday of November",
         weekday(11, kThursday, 4),
         {2026, 1, 1},
         YearMonthDay{2026, 11, 26}},
        {"weekday: past this year's, next year's",
         weekday(11, kThursday, 4),
         {2026, 11, 27},
         YearMonthDay{2027, 11, 25}},
        {"weekday: next year's retries again",
         weekday(5, kMonday, 5),
         {2026, 6, 1},
         YearMonthDay{2027, 5, 31}},
        {"weekday: ordinal still past the end after two retries",
         weekday(2, kSunday, 7),
         {2026, 1, 1},
         YearMonthDay{2026, 3, 1}},
        {"Easter -2 asked on Easter Saturday", easter(-2), {2026, 4, 4}, YearMonthDay{2027, 3, 26}},
        {"Easter +1 across the month", easter(1), {2024, 1, 1}, YearMonthDay{2024, 4, 1}},
        {"Easter +49 (Whit Sunday)", easter(49), {2026, 1, 1}, YearMonthDay{2026, 5, 24}},
        {"Orthodox Easter -2", orthodoxEaster(-2), {2026, 1, 1}, YearMonthDay{2026, 4, 10}},
        {"Orthodox Easter on the day", orthodoxEaster(0), {2026, 4, 12}, YearMonthDay{2026, 4, 12}},
        {"unknown type", HolidayRule{9, 1225, 0, 0, 0, {}}, {2026, 1, 1}, std::nullopt},
        {"negative type", HolidayRule{-1, 1225, 0, 0, 0, {}}, {2026, 1, 1}, std::nullopt},
    };
    for (const NextCase& c : cases) {
        checkNext(c);
    }
}

TEST(HolidayNextOccurrence, UnreadableListPiecesAreLogged) {
    // The capture records log output while it is in scope. 31 April does not exist, so it is
    // skipped and logged.
    fnd::ScopedLogCapture capture;
    EXPECT_EQ(nextOccurrenceDay(list("2026-04-31, 2026-05-01"), {2026, 1, 1}), (YearMonthDay{2026, 5, 1}));
    EXPECT_TRUE(capture.contains("2026-04-31"));
}

TEST(HolidayNextOccurrence, LastWeekdayRulesGiveTheLastWeekdayEveryYear) {
    // Ordinal 5 with the two retries stands for "the last": US Memorial Day
    // and the UK's late May bank holiday are the last Monday of May, the UK's
    // summer bank holiday the last Monday of August.
    for (int year = 2000; year <= 2100; ++year) {
        for (int month : {5, 8}) {
            SCOPED_TRACE(testing::Message() << year << "-" << month);
            const std::optional<YearMonthDay> d = nextOccurrenceDay(weekday(month, kMonday, 5), {year, 1, 1});
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->year, year);
            EXPECT_EQ(d->month, month);
            // A Monday (1970-01-05 was a Monday) with no Monday after it in the month.
            EXPECT_GT(d->day + 7, 31);
            // A fixed rule built from the found day, as month*100 + day, must give the same date.
            EXPECT_EQ(nextOccurrenceDay(fixed(d->month * 100 + d->day), {year, 1, 1}), d);
        }
    }
}

// Japanese and Buddhist locales number years differently, but the rule must still use Gregorian
// 2026. January 2026's Mondays are 5 and 12, so the 2nd is 12 January.
TEST(HolidayNextOccurrence, WeekdayRuleUsesGregorianYearsUnderAnyLocale) {
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = "ja_JP@calendar=japanese";
    fnd::setEnvironment(env);
    EXPECT_EQ(nextOccurrenceDay(weekday(1, kMonday, 2), {2026, 1, 1}), (YearMonthDay{2026, 1, 12}));
    env.locale = "th_TH@calendar=buddhist";
    fnd::setEnvironment(env);
    EXPECT_EQ(nextOccurrenceDay(weekday(11, kThursday, 4), {2026, 1, 1}), (YearMonthDay{2026, 11, 26}));
}

TEST(HolidayNextOccurrence, OtherCalendars) {
    using namespace fnd;
    // Adjustments move the result by days: Rosh Hashanah on 12 September with -1 gives 11
    // September, and Chinese New Year on 17 February 2026 with -1 gives the 16th. A Japanese rule
    // for 11 February asked in March 2026, or in June 2019, gives the next year's date.
    const NextCase cases[] = {
        // Hebrew: Tishri = 1, Nisan = 8, Adar (Adar II in leap years) = 7.
        {"Rosh Hashanah 5787",
         otherCalendar(HolidayDateTypeHebrew, 1, 1),
         {2026, 3, 15},
         YearMonthDay{2026, 9, 12}},
        {"Yom Kippur 5787",
         otherCalendar(HolidayDateTypeHebrew, 1, 10),
         {2026, 3, 15},
         YearMonthDay{2026, 9, 21}},
        {"Passover 5786",
         otherCalendar(HolidayDateTypeHebrew, 8, 15),
         {2026, 3, 15},
         YearMonthDay{2026, 4, 2}},
        {"Purim in a leap year is in Adar II",
         otherCalendar(HolidayDateTypeHebrew, 7, 14),
         {2024, 1, 1},
         YearMonthDay{2024, 3, 24}},
        {"Hanukkah 5785 (first day; it begins the evening before)",
         otherCalendar(HolidayDateTypeHebrew, 3, 25),
         {2024, 1, 1},
         YearMonthDay{2024, 12, 26}},
        {"Erev Rosh Hashanah by adjustment",
         otherCalendar(HolidayDateTypeHebrew, 1, 1, -1),
         {2026, 3, 15},
         YearMonthDay{2026, 9, 11}},
        // Islamic, Umm al-Qura.
        {"Eid al-Fitr 1447",
         otherCalendar(HolidayDateTypeIslamic, 10, 1),
         {2026, 3, 15},
         YearMonthDay{2026, 3, 20}},
        {"Eid al-Adha 1447",
         otherCalendar(HolidayDateTypeIslamic, 12, 10),
         {2026, 3, 15},
         YearMonthDay{2026, 5, 27}},
        {"Eid al-Fitr 1445",
         otherCalendar(HolidayDateTypeIslamic, 10, 1),
         {2024, 1, 1},
         YearMonthDay{2024, 4, 10}},
        {"Eid al-Adha 1445",
         otherCalendar(HolidayDateTypeIslamic, 12, 10),
         {2024, 1, 1},
         YearMonthDay{2024, 6, 16}},
        // Chinese.
        {"Chinese New Year 2026",
         otherCalendar(HolidayDateTypeChinese, 1, 1),
         {2026, 1, 1},
         YearMonthDay{2026, 2, 17}},
        {"Chinese New Year 2027 asked after 2026's",
         otherCalendar(HolidayDateTypeChinese, 1, 1),
         {2026, 2, 18},
         YearMonthDay{2027, 2, 6}},
        {"Lantern Festival 2027 moves with its month",
         otherCalendar(HolidayDateTypeChinese, 1, 15),
         {2027, 1, 1},
         YearMonthDay{2027, 2, 20}},
        {"Chinese New Year 2030",
         otherCalendar(HolidayDateTypeChinese, 1, 1),
         {2030, 1, 1},
         YearMonthDay{2030, 2, 3}},
        {"Chinese New Year 2031",
         otherCalendar(HolidayDateTypeChinese, 1, 1),
         {2031, 1, 1},
         YearMonthDay{2031, 1, 23}},
        {"Chinese New Year's Eve (day 0 is the last of month 12)",
         otherCalendar(HolidayDateTypeChinese, 1, 1, -1),
         {2026, 1, 1},
         YearMonthDay{2026, 2, 16}},
        {"Mid-Autumn 2025",
         otherCalendar(HolidayDateTypeChinese, 8, 15),
         {2025, 1, 1},
         YearMonthDay{2025, 10, 6}},
        {"Dragon Boat 2026",
         otherCalendar(HolidayDateTypeChinese, 5, 5),
         {2026, 1, 1},
         YearMonthDay{2026, 6, 19}},
        {"Chinese New Year at the start of a 60-year cycle (1984)",
         otherCalendar(HolidayDateTypeChinese, 1, 1),
         {1983, 12, 1},
         YearMonthDay{1984, 2, 2}},
        // Japanese: the months and days are the Gregorian ones; eras change mid-year.
        {"Japanese 11 February",
         otherCalendar(HolidayDateTypeJapanese, 2, 11),
         {2026, 3, 15},
         YearMonthDay{2027, 2, 11}},
        {"Japanese across the Heisei/Reiwa change",
         otherCalendar(HolidayDateTypeJapanese, 4, 29),
         {2019, 1, 1},
         YearMonthDay{2019, 4, 29}},
        {"Japanese asked in Reiwa 1 for a date of Heisei 31",
         otherCalendar(HolidayDateTypeJapanese, 2, 11),
         {2019, 6, 1},
         YearMonthDay{2020, 2, 11}},
    };
    for (const NextCase& c : cases) {
        checkNext(c);
    }
}

// The expected days are the same in every zone, so computing a calendar day must not move with the
// user's UTC offset.
TEST(HolidayNextOccurrence, DaysDoNotDependOnTheUsersZone) {
    for (const char* zone :
         {"America/Los_Angeles", "Pacific/Auckland", "Asia/Shanghai", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        fnd::Environment env = testsupport::fixedEnvironment();
        env.timeZone = zone;
        fnd::setEnvironment(env);
        EXPECT_EQ(nextOccurrenceDay(otherCalendar(HolidayDateTypeChinese, 1, 1), {2026, 1, 1}),
                  (YearMonthDay{2026, 2, 17}));
        EXPECT_EQ(nextOccurrenceDay(otherCalendar(HolidayDateTypeHebrew, 1, 1), {2026, 3, 15}),
                  (YearMonthDay{2026, 9, 12}));
        EXPECT_EQ(nextOccurrenceDay(otherCalendar(HolidayDateTypeIslamic, 10, 1), {2026, 1, 1}),
                  (YearMonthDay{2026, 3, 20}));
        EXPECT_EQ(nextOccurrenceDay(weekday(11, kThursday, 4), {2026, 1, 1}), (YearMonthDay{2026, 11, 26}));
    }
}

TEST(HolidayNextOccurrence, OtherCalendarsFarFromTodayKeepEveryOccurrence) {
    // 1 Shawwal fell twice in 2000 (1420 and 1421) and the Islamic year runs
    // ahead of the Gregorian one: a date 74 years away must not skip one.
    const HolidayRule eid = otherCalendar(HolidayDateTypeIslamic, 10, 1);
    // From 2000-01-01, the first Eid al-Fitr falls in January 2000.
    const std::optional<YearMonthDay> first = nextOccurrenceDay(eid, {2000, 1, 1});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->year, 2000);
    EXPECT_EQ(first->month, 1);
    // Asking from the day after the first finds the second in December of the same Gregorian year.
    const std::optional<YearMonthDay> second =
        nextOccurrenceDay(eid, {first->year, first->month, first->day + 1});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->year, 2000);
    EXPECT_EQ(second->month, 12);
    // Walking 2026-2100 one occurrence at a time never skips one: Islamic
    // years have 354 or 355 days, Chinese years 353-355 or 383-385.
    struct Walk {
        HolidayRule rule;
        std::vector<long> gaps;
    };
    // Allowed gaps in days between successive occurrences of each rule.
    const Walk walks[] = {{eid, {354, 355}},
                          {otherCalendar(HolidayDateTypeChinese, 1, 1), {353, 354, 355, 383, 384, 385}}};
    for (const Walk& walk : walks) {
        std::optional<YearMonthDay> d = nextOccurrenceDay(walk.rule, {2026, 1, 1});
        int count = 0;
        // Walks until an occurrence lands after 2100. Each step asks from the day after the
        // previous one.
        while (d && d->year <= 2100) {
            const std::optional<YearMonthDay> next =
                nextOccurrenceDay(walk.rule, {d->year, d->month, d->day + 1});
            ASSERT_TRUE(next.has_value());
            const long gap = dayCount(*next) - dayCount(*d);
            EXPECT_NE(std::find(walk.gaps.begin(), walk.gaps.end(), gap), walk.gaps.end())
                << d->year << "-" << d->month << "-" << d->day << ": " << gap;
            d = next;
            ++count;
        }
        // Just over 70 steps across 2026 to 2100 shows the walk actually ran instead of stopping
        // early.
        EXPECT_GT(count, 70);
    }
}

// An adjustment of -1,100,000 days puts the result before any day asked, so the search must end,
// return nothing and log "gives no date".
TEST(HolidayNextOccurrence, AnUnreachableDefinitionEndsWithNothing) {
    fnd::ScopedLogCapture capture;
    // An adjustment of minus 3000 years never reaches the asked day.
    EXPECT_EQ(nextOccurrenceDay(otherCalendar(HolidayDateTypeHebrew, 1, 1, -1'100'000), {2026, 1, 1}),
              std::nullopt);
    EXPECT_TRUE(capture.contains("gives no date"));
}

TEST(HolidayDateInYear, TwiceOrNeverInOneGregorianYear) {
    // 10 Tevet: 3 January and 22 December 2023, none in 2024 (10 January 2025).
    const HolidayRule tevet10 = otherCalendar(HolidayDateTypeHebrew, 4, 10);
    EXPECT_EQ(dayInYear(tevet10, 2023), (YearMonthDay{2023, 1, 3}));
    EXPECT_EQ(nextOccurrenceDay(tevet10, {2023, 1, 4}), (YearMonthDay{2023, 12, 22}));
    // With no occurrence in 2024, dayInYear still returns a day, but one from another year.
    const std::optional<YearMonthDay> none = dayInYear(tevet10, 2024);
    ASSERT_TRUE(none.has_value());
    EXPECT_NE(none->year, 2024);
    // Eid al-Fitr twice in 2000: the first.
    const std::optional<MorvainesDate> eid = dateInYear(otherCalendar(HolidayDateTypeIslamic, 10, 1), 2000);
    ASSERT_TRUE(eid.has_value());
    EXPECT_EQ(eid->month(), 1u);
    // Plain rules: the year asked.
    EXPECT_EQ(dateInYear(fixed(1225), 2030), MorvainesDate(2030, 12, 25));
    EXPECT_EQ(dateInYear(easter(0), 2049), MorvainesDate(2049, 4, 18));
    // A list: the year's date, another year's, or nothing once exhausted.
    const HolidayRule dates = list("2025-10-20, 2026-11-08");
    EXPECT_EQ(dateInYear(dates, 2026), MorvainesDate(2026, 11, 8));
    // The list's 2026 entry is returned for 2026. By 2030 the list is exhausted, which gives
    // nullopt.
    EXPECT_EQ(dateInYear(dates, 2030), std::nullopt);
}

// Without a from date, nextOccurrenceDate starts at the environment's today. A fixed rule counts
// today; a list looks past it.
TEST(HolidayNextOccurrence, FromTodayUsesTheEnvironmentsDay) {
    // The fixed environment's today is 2026-03-15.
    EXPECT_EQ(nextOccurrenceDate(fixed(315)), MorvainesDate(2026, 3, 15));
    EXPECT_EQ(nextOccurrenceDate(list("2026-03-15, 2026-03-16")), MorvainesDate(2026, 3, 16));
    EXPECT_EQ(nextOccurrenceDate(easter(0), MorvainesDate(2026, 4, 6, 10, 30)), MorvainesDate(2027, 3, 28));
}

// The expected results are computed on one thread first. Four threads then recompute them and
// compare.
TEST(HolidayNextOccurrence, ThreadsComputeIndependently) {
    const std::vector<HolidayRule> rules = {
        weekday(11, kThursday, 4), otherCalendar(HolidayDateTypeChinese, 1, 1),
        otherCalendar(HolidayDateTypeHebrew, 1, 1), otherCalendar(HolidayDateTypeIslamic, 10, 1)};
    std::vector<std::optional<YearMonthDay>> expected;
    for (int year = 2026; year < 2046; ++year) {
        for (const HolidayRule& rule : rules) {
            expected.push_back(nextOccurrenceDay(rule, {year, 1, 1}));
        }
    }
    // Each thread increments only its own slot, selected by the t it captured by value. The
    // results are read only after every join.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::size_t i = 0;
            for (int year = 2026; year < 2046; ++year) {
                for (const HolidayRule& rule : rules) {
                    if (nextOccurrenceDay(rule, {year, 1, 1}) != expected[i++]) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace

// The dates the shipped holiday table gives, against the dates the countries
// observe.
namespace {

// Loads the bundled table once for the suite, like HolidayTable.
class ShippedHolidays : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto loaded = morvaines::loadBundledHolidayData();
        ASSERT_TRUE(testsupport::succeeded(loaded));
        data_ = std::move(*loaded);
    }
    // Returns a pointer to the holiday's rule inside data_, or nullptr when the key is absent.
    static const morvaines::HolidayRule* rule(const std::string& key) {
        for (const morvaines::HolidayRecord& h : data_->holidays) {
            if (h.key == key) {
                return &h.rule;
            }
        }
        return nullptr;
    }
    static inline std::optional<morvaines::HolidayData> data_;
};

struct ObservedCase {
    const char* key;
    YearMonthDay date;
};

// Each case must match dayInYear for its own year, which tests several countries' rules and some
// holidays in two different years.
TEST_F(ShippedHolidays, GiveTheObservedDates) {
    const ObservedCase cases[] = {
        // United States
        {"US_thanksgiving", {2026, 11, 26}},
        {"US_thanksgiving", {2025, 11, 27}},
        {"US_memorialDay", {2026, 5, 25}},
        {"US_memorialDay", {2027, 5, 31}},
        {"US_laborDay", {2026, 9, 7}},
        {"US_mlkDay", {2026, 1, 19}},
        {"US_presidentsDay", {2026, 2, 16}},
        {"US_columbusDay", {2026, 10, 12}},
        {"US_independenceDay", {2026, 7, 4}},
        {"US_veteransDay", {2026, 11, 11}},
        // United Kingdom and Ireland
        {"GB_springBankHoliday", {2026, 5, 25}},
        {"GB_summerBankHoliday", {2026, 8, 31}},
        {"GB_earlyMayBankHoliday", {2026, 5, 4}},
        {"GB_motheringSunday", {2026, 3, 15}},
        {"GB_remembranceSunday", {2026, 11, 8}},
        {"IE_octoberBankHoliday", {2026, 10, 26}},
        {"IE_stBrigidsDay", {2026, 2, 2}},
        // Czechia, Germany, the Netherlands, Sweden, Greece, Russia
        {"goodFriday", {2026, 4, 3}},
        {"easterMonday", {2026, 4, 6}},
        {"easterSunday", {2026, 4, 5}},
        {"CZ_statehoodDay", {2026, 9, 28}},
        {"christmasDay", {2026, 12, 25}},
        {"ascensionDay", {2026, 5, 14}},
        {"whitMonday", {2026, 5, 25}},
        {"NL_kingsDay", {2025, 4, 26}},
        {"midsummerEve", {2026, 6, 19}},
        {"cleanMonday", {2026, 2, 23}},
        {"orthodoxEaster", {2026, 4, 12}},
        {"orthodoxEaster", {2025, 4, 20}},
        // Americas, Oceania, Africa
        {"CA_victoriaDay", {2026, 5, 18}},
        {"CA_thanksgiving", {2026, 10, 12}},
        {"BR_carnival", {2026, 2, 17}},
        {"MX_revolutionDay", {2026, 11, 16}},
        {"AU_kingsBirthday", {2026, 6, 8}},
        {"NZ_labourDay", {2026, 10, 26}},
        {"NZ_matariki", {2026, 7, 10}},
        {"ZA_familyDay", {2026, 4, 6}},
        // Japan, China, Korea, India
        {"JP_comingOfAgeDay", {2026, 1, 12}},
        {"JP_respectForTheAgedDay", {2026, 9, 21}},
        {"JP_sportsDay", {2026, 10, 12}},
        {"JP_marineDay", {2026, 7, 20}},
        {"JP_vernalEquinoxDay", {2026, 3, 20}},
        {"JP_foundationDay", {2026, 2, 11}},
        {"chineseNewYear", {2026, 2, 17}},
        {"chineseNewYear", {2027, 2, 6}},
        {"midAutumnFestival", {2026, 9, 25}},
        {"dragonBoatFestival", {2026, 6, 19}},
        {"qingmingFestival", {2026, 4, 5}},
        {"KR_chuseok", {2026, 9, 25}},
        {"KR_seollal", {2027, 2, 7}},
        {"diwali", {2025, 10, 20}},
        {"holi", {2025, 3, 14}},
        // Israel and the Islamic calendar (Umm al-Qura, as Turkey and Saudi Arabia observe)
        {"roshHashanah", {2026, 9, 12}},
        {"yomKippur", {2026, 9, 21}},
        {"passover", {2026, 4, 2}},
        {"IL_independenceDay", {2026, 4, 22}},
        {"IL_independenceDay", {2025, 5, 1}},
        {"eidAlFitr", {2026, 3, 20}},
        {"eidAlFitr", {2025, 3, 30}},
        {"eidAlAdha", {2026, 5, 27}},
        {"eidAlAdha", {2025, 6, 6}},
    };
    for (const ObservedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.date.year);
        const morvaines::HolidayRule* r = rule(c.key);
        // ASSERT, because r is dereferenced next. The trace names the key and year.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(dayInYear(*r, c.date.year), c.date);
    }
}

} // namespace
