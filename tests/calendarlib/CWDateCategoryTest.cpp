#include "calendarlib/CWDateCategory.h"

#include "CalendarLibTestSupport.h"

#include <thread>

using namespace cw;

class CWDateCategoryTest : public CalendarLibTest {};

TEST_F(CWDateCategoryTest, SplitsAndBuildsInTheGivenZoneAndKeepsThatZone) {
    fnd::Date instant = day(2013, 3, 5, 14, 7, 9); // Prague, 13:07:09 UTC
    auto utc = fnd::TimeZone::utc();
    CWDateInformation info = dateInformation(instant, utc);
    EXPECT_EQ(info, (CWDateInformation{5, 3, 2013, 3, 7, 13, 9}));
    // The zone stays on the thread's calendar for the zone-less operations.
    EXPECT_EQ(dateInformation(instant).hour, 13);
    EXPECT_EQ(dateFromDateInformation(info), instant);

    auto tokyo = *fnd::TimeZone::named("Asia/Tokyo");
    CWDateInformation inTokyo = dateInformation(instant, tokyo);
    EXPECT_EQ(inTokyo.hour, 22);
    EXPECT_EQ(dateFromDateInformation(inTokyo, tokyo), instant);
    EXPECT_EQ(dateInformationDescription(dateInformation(instant, fnd::TimeZone::current())),
              "3 5 2013 14:7:9");
}

TEST_F(CWDateCategoryTest, EachThreadHasItsOwnCalendarZone) {
    dateInformation(day(2026, 1, 1), fnd::TimeZone::utc());
    std::string otherThreadZone;
    std::thread([&] { otherThreadZone = cachedCWDateCalendar().timeZone().name(); }).join();
    EXPECT_EQ(otherThreadZone, "Europe/Prague");
    EXPECT_EQ(cachedCWDateCalendar().timeZone().name(), "UTC");
}

TEST_F(CWDateCategoryTest, BuildingIgnoresTheWeekdayAndRollsFieldsOver) {
    auto zone = fnd::TimeZone::current();
    struct Case {
        CWDateInformation info;
        fnd::Date expected;
    } cases[] = {
        {{1, 2, 2026, 0, 0, 0, 0}, day(2026, 2, 1)},            // weekday 0 is ignored
        {{0, 3, 2026, 5, 30, 10, 0}, day(2026, 2, 28, 10, 30)}, // day 0: last of the previous month
        {{1, 13, 2026, 1, 0, 0, 0}, day(2027, 1, 1)},           // month 13: January of the next year
        {{32, 12, 2026, 1, 0, 0, 0}, day(2027, 1, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateFromDateInformation(c.info, zone), c.expected) << dateInformationDescription(c.info);
    }
}

TEST_F(CWDateCategoryTest, MonthStepsKeepTheDayNumberAndCrossYearEnds) {
    struct Case {
        fnd::Date from;
        fnd::Date next;
        fnd::Date previous;
    } cases[] = {
        {day(2026, 1, 31, 15), day(2026, 3, 3), day(2025, 12, 31)}, // 31 February rolls to 3 March
        {day(2024, 1, 31), day(2024, 3, 2), day(2023, 12, 31)},     // leap year: 2 March
        {day(2026, 12, 1, 8), day(2027, 1, 1), day(2026, 11, 1)},
        {day(2026, 1, 1), day(2026, 2, 1), day(2025, 12, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextMonth(c.from), c.next);
        EXPECT_EQ(previousMonth(c.from), c.previous);
    }
    EXPECT_EQ(firstOfMonth(day(2026, 10, 25, 23, 59)), day(2026, 10, 1));
    EXPECT_EQ(lastOfMonthDate(day(2024, 2, 10, 9)), day(2024, 2, 29));
    EXPECT_EQ(lastofMonthDate(), day(2026, 3, 31));
    EXPECT_EQ(lastOfCurrentMonth(), day(2026, 3, 31));
    EXPECT_EQ(monthDate(day(2026, 3, 29, 12)), day(2026, 3, 1));
    EXPECT_EQ(monthlessDate(day(2026, 3, 29, 12)), day(2026, 3, 1));
    EXPECT_EQ(month(), day(2026, 3, 1));
    EXPECT_EQ(timelessDate(day(2026, 3, 29, 12, 30)), day(2026, 3, 29));
}

TEST_F(CWDateCategoryTest, DayCountsSurviveDaylightSavingChanges) {
    // Prague springs forward on 29 March 2026 and falls back on 25 October.
    EXPECT_EQ(daysBetweenDate(day(2026, 3, 28), day(2026, 3, 30)), 2);
    EXPECT_EQ(daysBetweenDate(day(2026, 3, 30), day(2026, 3, 28)), 2);
    EXPECT_EQ(daysBetweenDate(day(2026, 10, 24), day(2026, 10, 26)), 2);
    EXPECT_EQ(daysBetweenDate(day(2026, 3, 1), day(2026, 4, 1)), 31);
    EXPECT_EQ(daysBetweenDate(day(2026, 3, 1), day(2026, 3, 1, 11, 59)), 0);
    EXPECT_EQ(daysBetweenDate(day(2026, 3, 1), day(2026, 3, 1, 12)), 1); // half rounds up

    // Calendar days keep the wall time across the change.
    EXPECT_EQ(dateByAddingDays(day(2026, 10, 24, 9), 2), day(2026, 10, 26, 9));
    EXPECT_EQ(dateByAddingDays(day(2026, 3, 1), static_cast<std::int32_t>(0xFFFFFFFF)), day(2026, 2, 28));
    EXPECT_EQ(monthsBetweenDate(day(2027, 1, 31), day(2026, 3, 15)), 10);
    EXPECT_EQ(monthsBetweenDate(day(2026, 3, 15), day(2026, 3, 1)), 0);
}

TEST_F(CWDateCategoryTest, DaysTodayYesterdayAndWeekdays) {
    EXPECT_TRUE(isToday(day(2026, 3, 15, 0, 30)));
    EXPECT_FALSE(isToday(day(2026, 3, 16)));
    EXPECT_TRUE(isSameDay(day(2026, 3, 15, 1), day(2026, 3, 15, 23)));
    EXPECT_EQ(yesterday(), day(2026, 3, 14, 13)); // 12:00 UTC is 13:00 in Prague
    EXPECT_EQ(weekday(day(2026, 3, 1)), 1);       // Sunday
    EXPECT_EQ(weekday(day(2026, 8, 1)), 7);       // Saturday
}

TEST_F(CWDateCategoryTest, DateAndTimePartsJoinEvenInsideTheSpringGap) {
    EXPECT_EQ(dateWithDatePartAndTimePart(day(2026, 5, 4, 22), day(2020, 1, 1, 7, 45, 30)),
              day(2026, 5, 4, 7, 45));
    // 02:30 does not exist on 29 March 2026 in Prague: it moves forward by the change.
    EXPECT_EQ(dateWithDatePartAndTimePart(day(2026, 3, 29), day(2020, 1, 1, 2, 30)), day(2026, 3, 29, 3, 30));
}

TEST_F(CWDateCategoryTest, TextsInTheUsersLocale) {
    EXPECT_EQ(monthYearString(day(2026, 3, 15)), "March 2026");
    EXPECT_EQ(monthString(day(2026, 12, 15)), "December");
    EXPECT_EQ(yearString(day(2027, 1, 1)), "2027");
}
