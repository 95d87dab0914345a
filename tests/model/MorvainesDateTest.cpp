#include "model/MorvainesDate.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/KeyedArchive.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using morvaines::MorvainesDate;

namespace {

class MorvainesDateTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }

    static void useZone(const std::string& zone, const std::string& locale = "en_US") {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.timeZone = zone;
        env.locale = locale;
        fnd::setEnvironment(env);
    }
};

MorvainesDate ymd(unsigned y, unsigned m, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
    return MorvainesDate(y, m, d, h, mi, s);
}

} // namespace

TEST_F(MorvainesDateTest, IntegerFormRoundTripsThroughSystemDates) {
    struct Case {
        int integer;
        unsigned year, month, day;
    } cases[] = {
        {20240229, 2024, 2, 29},
        {16040229, 1604, 2, 29}, // 29 February without a year
        {19991231, 1999, 12, 31},
        {20260101, 2026, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.integer);
        MorvainesDate v = MorvainesDate::morvainesDataWithInteger(c.integer);
        EXPECT_EQ(v, ymd(c.year, c.month, c.day));
        EXPECT_EQ(v.integerValue(), c.integer);
        EXPECT_EQ(MorvainesDate::morvainesDataWithDate(v.dateOnly()).integerValue(), c.integer);
        EXPECT_EQ(MorvainesDate::morvainesDataWithNumber(v.numberValue()), v);
    }
    EXPECT_EQ(MorvainesDate::morvainesDataWithInteger(0), MorvainesDate());
    // No range check: month 13 stays until converted.
    MorvainesDate odd = MorvainesDate::morvainesDataWithInteger(20241301);
    EXPECT_EQ(odd.month(), 13u);
    EXPECT_EQ(MorvainesDate::morvainesDataWithDate(odd.dateOnly()), ymd(2025, 1, 1));
}

TEST_F(MorvainesDateTest, ConversionsKeepTheTimeOfDay) {
    MorvainesDate v = ymd(2026, 7, 4, 18, 45, 30);
    EXPECT_EQ(MorvainesDate::morvainesDataWithDateAndTime(v.date()), v);
    EXPECT_EQ(MorvainesDate::morvainesDataWithDateAndTime(v.dateOnly()), ymd(2026, 7, 4));
    EXPECT_EQ(MorvainesDate::morvainesDataWithDateAndTime(v.dateAtNoon()), ymd(2026, 7, 4, 12));
    EXPECT_EQ(v.dateAtNoon().timeIntervalSince(v.dateOnly()), 12 * 3600.0);
    EXPECT_EQ(v.trimTime(), ymd(2026, 7, 4));
}

TEST_F(MorvainesDateTest, CompareOrdersFieldByField) {
    struct Case {
        MorvainesDate a, b;
        int expected;
    } cases[] = {
        {ymd(2024, 3, 5, 10, 0, 0), ymd(2024, 3, 5, 9, 59, 59), 1},
        {ymd(2024, 3, 5, 10), ymd(2024, 3, 5, 10), 0},
        {ymd(1604, 12, 31), ymd(1900, 1, 1), -1}, // no year sorts first
        {ymd(2024, 2, 1), ymd(2024, 1, 31), 1},
        {ymd(2024, 3, 5, 0, 0, 1), ymd(2024, 3, 5), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.compare(c.b), c.expected) << c.a.string() << " vs " << c.b.string();
        EXPECT_EQ(c.b.compare(c.a), -c.expected);
        EXPECT_EQ(c.a == c.b, c.expected == 0);
    }
    EXPECT_TRUE(ymd(2024, 3, 5, 10).isSameDay(ymd(2024, 3, 5, 23, 59)));
    EXPECT_FALSE(ymd(2024, 3, 5).isSameDay(ymd(2023, 3, 5)));
}

TEST_F(MorvainesDateTest, StringForm) {
    MorvainesDate v = ymd(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(v.string(), "20240305070809");
    EXPECT_EQ(MorvainesDate::morvainesDataWithString(v.string()), v);
    EXPECT_EQ(MorvainesDate::morvainesDataWithString("2024030507080"), MorvainesDate());   // 13 characters
    EXPECT_EQ(MorvainesDate::morvainesDataWithString("202403050708091"), MorvainesDate()); // 15 characters
    EXPECT_EQ(MorvainesDate::morvainesDataWithString(""), MorvainesDate());
    // Non-digit pieces read as 0, the others still count.
    EXPECT_EQ(MorvainesDate::morvainesDataWithString("2024xx05070809"), ymd(2024, 0, 5, 7, 8, 9));
    // 14 bytes but fewer characters is not the string form.
    EXPECT_EQ(MorvainesDate::morvainesDataWithString("2024\xC3\xA9"
                                                     "0507080"),
              MorvainesDate());
}

TEST_F(MorvainesDateTest, ShiftsNormaliseOverflowLeniently) {
    struct Case {
        const char* name;
        MorvainesDate result, expected;
    } cases[] = {
        {"leap day plus a year", ymd(2024, 2, 29).dateWithYearsAfter(1), ymd(2025, 3, 1)},
        {"leap day minus four years", ymd(2024, 2, 29).dateWithYearsBefore(4), ymd(2020, 2, 29)},
        {"31 March minus a month", ymd(2023, 3, 31).dateWithMonthsBefore(1), ymd(2023, 3, 3)},
        {"31 March minus a month, leap year", ymd(2024, 3, 31).dateWithMonthsBefore(1), ymd(2024, 3, 2)},
        {"month back over the year", ymd(2024, 1, 15).dateWithMonthsBefore(1), ymd(2023, 12, 15)},
        {"day after new year's eve", ymd(2025, 12, 31, 8, 30).dateWithDaysAfter(1), ymd(2026, 1, 1, 8, 30)},
        {"day before the first", ymd(2024, 3, 1).dateWithDaysBefore(1), ymd(2024, 2, 29)},
        {"days across the spring change keep the wall time", ymd(2026, 3, 28, 10).dateWithDaysAfter(2),
         ymd(2026, 3, 30, 10)},
        {"minutes over midnight", ymd(2024, 12, 31, 23, 50).dateWithMinutesAfter(20), ymd(2025, 1, 1, 0, 10)},
        {"negative minutes", ymd(2024, 3, 1, 0, 5).dateWithMinutesAfter(-10), ymd(2024, 2, 29, 23, 55)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name << ": " << c.result.string();
    // Day 0 is the last day of the previous month.
    EXPECT_EQ(MorvainesDate::morvainesDataWithDate(ymd(2024, 3, 0).dateOnly()), ymd(2024, 2, 29));
}

TEST_F(MorvainesDateTest, RoundTimeUp) {
    struct Case {
        MorvainesDate from;
        int step;
        MorvainesDate expected;
    } cases[] = {
        {ymd(2024, 5, 1, 10, 59, 30), 15, ymd(2024, 5, 1, 11, 0)},
        {ymd(2024, 5, 1, 10, 30), 15, ymd(2024, 5, 1, 10, 45)}, // on a step: a whole step
        {ymd(2024, 5, 1, 10, 31, 59), 15, ymd(2024, 5, 1, 10, 45)},
        {ymd(2024, 12, 31, 23, 55), 10, ymd(2025, 1, 1, 0, 0)},
        {ymd(2024, 5, 1, 10, 7, 1), 1, ymd(2024, 5, 1, 10, 8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from.roundTimeUp(c.step), c.expected) << c.from.string() << " by " << c.step;
}

TEST_F(MorvainesDateTest, DayDifferencesCountCalendarDays) {
    struct Case {
        MorvainesDate from, to;
        int days;
    } cases[] = {
        {ymd(2026, 3, 10, 23, 59), ymd(2026, 3, 11, 0, 1), 1},
        {ymd(2026, 3, 10, 12), ymd(2026, 3, 10, 12), 0},
        {ymd(2026, 3, 10), ymd(2026, 3, 1), -9},
        {ymd(2026, 3, 28), ymd(2026, 3, 30), 2},   // spring forward in Prague (23-hour day)
        {ymd(2026, 10, 24), ymd(2026, 10, 26), 2}, // fall back (25-hour day)
        {ymd(2024, 2, 28), ymd(2024, 3, 1), 2},
        {ymd(2023, 2, 28), ymd(2023, 3, 1), 1},
        {ymd(1604, 2, 29), ymd(1604, 3, 1), 1},
        {ymd(2025, 12, 31), ymd(2026, 12, 31), 365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.string() + " -> " + c.to.string());
        EXPECT_EQ(c.from.diffInDaysFromDate(c.to), c.days);
        EXPECT_EQ(c.to.diffInDaysFromDate(c.from), -c.days);
        // The same count as the calendar's own day difference.
        EXPECT_EQ(MorvainesDate::calendar().daysBetween(c.from.dateOnly(), c.to.dateOnly()), c.days);
    }
    EXPECT_EQ(ymd(2026, 3, 29, 1, 0).diffInMinutesFromDate(ymd(2026, 3, 29, 4, 0)), 120); // one hour skipped
    EXPECT_EQ(MorvainesDate::diffInDaysFromNow(ymd(2026, 3, 20)), 5);
}

TEST_F(MorvainesDateTest, LeapYears) {
    for (int year : {1604, 2000, 2024, 1600})
        EXPECT_TRUE(MorvainesDate::isLeapYear(year)) << year;
    for (int year : {1900, 2023, 2100, 1700})
        EXPECT_FALSE(MorvainesDate::isLeapYear(year)) << year;
}

TEST_F(MorvainesDateTest, TodayIsCachedAndReplacedByUpdate) {
    std::atomic<double> clock{testsupport::fixedNow().timeIntervalSinceReferenceDate()};
    fnd::Environment env = testsupport::fixedEnvironment();
    env.clock = [&clock] { return fnd::Date(clock.load()); };
    fnd::setEnvironment(env);

    EXPECT_EQ(MorvainesDate::nowTrimmedAsMorvainesDate(), ymd(2026, 3, 15));
    EXPECT_EQ(MorvainesDate::nowTrimmed(), ymd(2026, 3, 15).dateOnly());
    EXPECT_TRUE(ymd(2026, 1, 1).isCurrentYear());

    clock = clock + 300 * 86400.0; // 2027-01-09
    EXPECT_EQ(MorvainesDate::nowTrimmedAsMorvainesDate(), ymd(2026, 3, 15)) << "cached until updated";
    MorvainesDate::updateNowTrimmed();
    EXPECT_EQ(MorvainesDate::nowTrimmedAsMorvainesDate(), ymd(2027, 1, 9));
    EXPECT_FALSE(ymd(2026, 1, 1).isCurrentYear());
    EXPECT_EQ(MorvainesDate::currentYear(), 2027u);
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

TEST_F(MorvainesDateTest, ReadersSeeWholeTodaySnapshotsWhileUpdating) {
    std::atomic<double> clock{testsupport::fixedNow().timeIntervalSinceReferenceDate()};
    fnd::Environment env = testsupport::fixedEnvironment();
    env.clock = [&clock] { return fnd::Date(clock.load()); };
    fnd::setEnvironment(env);
    const MorvainesDate first = ymd(2026, 3, 15), second = ymd(2026, 3, 16);
    const double base = clock.load();

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            MorvainesDate d = MorvainesDate::nowTrimmedAsMorvainesDate();
            fnd::Date trimmed = MorvainesDate::nowTrimmed();
            if (!(d == first || d == second))
                ++bad;
            if (!(MorvainesDate::morvainesDataWithDate(trimmed) == first ||
                  MorvainesDate::morvainesDataWithDate(trimmed) == second))
                ++bad;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        clock = base + (i % 2) * 86400.0;
        MorvainesDate::updateNowTrimmed();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

TEST_F(MorvainesDateTest, AddressBookDatesInAucklandUseTheUtcDay) {
    // 5 May 2026 20:00 UTC is 6 May 08:00 in Auckland.
    const fnd::Date stored = fnd::Date::fromUnixTime(1778011200.0);
    useZone("Pacific/Auckland");
    EXPECT_TRUE(MorvainesDate::usesAddressBookZoneRule());
    EXPECT_EQ(MorvainesDate::morvainesDataWithDate(stored), ymd(2026, 5, 6));
    EXPECT_EQ(MorvainesDate::morvainesDataWithAddressBookDate(stored), ymd(2026, 5, 5));

    useZone("Asia/Tokyo"); // 6 May 05:00 there, but the rule is Auckland's only
    EXPECT_FALSE(MorvainesDate::usesAddressBookZoneRule());
    EXPECT_EQ(MorvainesDate::morvainesDataWithAddressBookDate(stored), ymd(2026, 5, 6));
}

TEST_F(MorvainesDateTest, CalendarIsGregorianWhateverTheLocale) {
    for (const char* locale : {"th_TH", "ja_JP@calendar=japanese", "th_TH@calendar=buddhist"}) {
        useZone("Asia/Bangkok", locale);
        SCOPED_TRACE(locale);
        EXPECT_EQ(MorvainesDate::nowTrimmedAsMorvainesDate(), ymd(2026, 3, 15));
        EXPECT_EQ(MorvainesDate::morvainesDataWithDate(ymd(2024, 2, 29).dateOnly()), ymd(2024, 2, 29));
    }
}

TEST_F(MorvainesDateTest, KeyedCodingRoundTrip) {
    MorvainesDate v = ymd(1604, 2, 29, 23, 58, 7);
    auto object = v.archivedObject();
    fnd::FieldDecoder coder(*object);
    EXPECT_EQ(coder.decodeInt32("MorvainesDate_year"), 1604);
    EXPECT_EQ(coder.decodeInt32("MorvainesDate_seconds"), 7);
    EXPECT_EQ(MorvainesDate::initWithCoder(*object), v);
    EXPECT_EQ(MorvainesDate::initWithCoder(fnd::ArchivedObject("MorvainesDate")), MorvainesDate());
}
