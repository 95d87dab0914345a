// The tablet's drawn month: its grid for either week start, the taps that
// reach the delegate, and what it draws for today, marks and the selection.

#include "screens/main/CalendarView.h"

#include "platform/foundation/Environment.h"
#include "platform/ui/Window.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/support/ui/ViewCounters.h"

#include <gtest/gtest.h>

using morvaines::CalendarView;
using morvaines::MorvainesDate;

namespace {

const std::string kBullet = "\xE2\x80\xA2";

// Marks from a table of day -> count; records the taps.
class MonthDelegate : public morvaines::CalendarViewDelegate {
public:
    std::vector<int> calendarViewMarksFromDateToDate(CalendarView& view, fnd::Date, fnd::Date) override {
        ++asked;
        std::vector<int> marks(static_cast<std::size_t>(view.days()), 0);
        for (auto [day, count] : counts) {
            marks[static_cast<std::size_t>(day - 1)] = count;
        }
        return marks;
    }
    void calendarViewSelectDateChanged(CalendarView&, const MorvainesDate& day,
                                       const gfx::Rect& cell) override {
        taps.push_back(std::to_string(day.integerValue()) + " " + cell.description());
    }
    std::map<int, int> counts;
    int asked = 0;
    std::vector<std::string> taps;
};

} // namespace

class CalendarViewTest : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        useLocale("en_US");
    }
    void TearDown() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        MorvainesDate::updateNowTrimmed();
        UiFixture::TearDown();
    }
    static void useLocale(const std::string& locale) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.locale = locale;
        fnd::setEnvironment(env);
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        MorvainesDate::updateNowTrimmed();
    }
    // A month 700 wide in a window, as a portrait tablet row shows it.
    std::shared_ptr<CalendarView> month(int year, int month, bool sunday) {
        auto view = std::make_shared<CalendarView>(gfx::Rect(0, 0, 700, 52 + 6 * 50));
        view->setStartsOnSunday(sunday);
        view->setMonthDate(MorvainesDate(year, month, 1));
        view->setCalendarViewDelegate(delegate);
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 768, 1024));
        window->addSubview(view);
        window->makeKeyAndVisible();
        return view;
    }
    std::shared_ptr<MonthDelegate> delegate = std::make_shared<MonthDelegate>();
    std::shared_ptr<ui::Window> window;
    testsupport::TestDriver driver;
};

TEST_F(CalendarViewTest, GridForEitherWeekStart) {
    struct Case {
        int year, month;
        bool sunday;
        int blanks, days, rows;
    };
    const std::vector<Case> cases = {
        {2026, 3, true, 0, 31, 5},  // starts on a Sunday
        {2026, 3, false, 6, 31, 6}, // ... six blanks before it from Monday
        {2026, 2, true, 0, 28, 4},  // 28 days from the week's first day: four rows
        {2026, 2, false, 6, 28, 5}, {2027, 2, false, 0, 28, 4}, // starts on a Monday
        {2027, 2, true, 1, 28, 5},  {2026, 5, true, 5, 31, 6},  // starts on a Friday
        {2026, 5, false, 4, 31, 5}, {2028, 2, true, 2, 29, 5},  // leap year, starts on a Tuesday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) +
                     (c.sunday ? " Sunday" : " Monday"));
        auto view = month(c.year, c.month, c.sunday);
        EXPECT_EQ(view->blankCells(), c.blanks);
        EXPECT_EQ(view->days(), c.days);
        EXPECT_EQ(view->rows(), c.rows);
        EXPECT_EQ(CalendarView::daysInMonthGrid(MorvainesDate(c.year, c.month, 1), c.sunday), c.rows * 7);
    }
    // The row height follows the calendar's week start: Sunday in English, Monday in Czech.
    EXPECT_EQ(CalendarView::heightForMonth(MorvainesDate(2026, 3, 1), 50, 52), 52 + 5 * 50);
    useLocale("cs_CZ");
    EXPECT_FALSE(CalendarView().startsOnSunday());
    EXPECT_EQ(CalendarView::heightForMonth(MorvainesDate(2026, 3, 1), 70, 75), 75 + 6 * 70);
}

TEST_F(CalendarViewTest, OnlyTapsOnDaysWithOccurrencesReachTheDelegate) {
    delegate->counts = {{20, 2}, {25, 1}};
    auto view = month(2026, 3, true);
    driver.layout();
    gfx::RecordingContext ctx;
    view->drawRect(ctx, view->bounds()); // the marks are asked for when drawn
    EXPECT_EQ(delegate->asked, 1);

    struct Tap {
        const char* what;
        gfx::Point at;
        bool reaches;
    };
    const std::vector<Tap> taps = {
        {"the header", {550, 30}, false},
        {"a blank cell after the 31st", {350, 52 + 4 * 50 + 25}, false},
        {"below the last row", {50, 52 + 5 * 50 + 25}, false},
        {"a day without occurrences", {150, 52 + 25}, false},
        {"20 March (Friday, third row)", {550, 52 + 2 * 50 + 25}, true},
    };
    testsupport::ViewCounters counts(*view);
    for (const Tap& t : taps) {
        SCOPED_TRACE(t.what);
        const std::size_t before = delegate->taps.size();
        const int draws = counts.setNeedsDisplayCount();
        driver.tapAt(t.at);
        EXPECT_EQ(delegate->taps.size(), before + (t.reaches ? 1 : 0));
        EXPECT_EQ(counts.setNeedsDisplayCount() > draws, t.reaches)
            << "redrawn only for a day that reached it";
    }
    EXPECT_EQ(delegate->taps.back(), "20260320 " + gfx::Rect(500, 152, 100, 50).description());
    ASSERT_TRUE(view->currentDate());
    EXPECT_EQ(view->currentDate()->integerValue(), 20260320);

    // Kept marks: redraws do not ask again; a new month does.
    view->drawRect(ctx, view->bounds());
    EXPECT_EQ(delegate->asked, 1);
    view->setMonthDate(MorvainesDate(2026, 3, 1));
    EXPECT_FALSE(view->marks());
    view->drawRect(ctx, view->bounds());
    EXPECT_EQ(delegate->asked, 2);

    // Weeks from Monday: six blanks lead in (a tap there does nothing) and the
    // 20th, a Friday, stands in the fifth column of the fourth row.
    auto monday = month(2026, 3, false);
    driver.layout();
    monday->drawRect(ctx, monday->bounds());
    driver.tapAt({50, 52 + 25});
    EXPECT_EQ(delegate->taps.size(), 1u) << "a blank before the 1st";
    driver.tapAt({450, 52 + 3 * 50 + 25});
    EXPECT_EQ(delegate->taps.back(), "20260320 " + gfx::Rect(400, 202, 100, 50).description());
}

TEST_F(CalendarViewTest, DrawsTodayTheSelectionAndBullets) {
    delegate->counts = {{15, 1}, {20, 3}};
    auto view = month(2026, 3, true);
    gfx::RecordingContext ctx({700, 352});
    view->drawRect(ctx, view->bounds());

    auto fills = ctx.callsNamed("fillRect");
    ASSERT_EQ(fills.size(), 1u) << "today only";
    EXPECT_EQ(fills[0].arguments, gfx::Rect(-0.5, 152, 101, 50).description()) << "15 March, widened";
    std::vector<std::string> bullets;
    for (const auto& text : ctx.texts()) {
        if (text.text.find(kBullet) != std::string::npos) {
            bullets.push_back(text.text + (text.shadow ? " shadowed" : "") +
                              (text.color == CalendarView::kBulletColor ? " blue" : " white"));
        }
    }
    EXPECT_EQ(bullets, (std::vector<std::string>{kBullet + " shadowed blue",
                                                 kBullet + kBullet + kBullet + " shadowed blue"}));
    // Day numbers have two places, right-aligned.
    EXPECT_EQ(ctx.texts()[8].text, " 1");
    EXPECT_EQ(ctx.texts()[8].alignment, gfx::TextAlignment::Right);

    // The selected day: filled dark blue, its number and bullets white.
    view->setCurrentDate(MorvainesDate(2026, 3, 20));
    gfx::RecordingContext selected({700, 352});
    view->drawRect(selected, view->bounds());
    fills = selected.callsNamed("fillRect");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].arguments, gfx::Rect(499.5, 152, 101, 50).description());
    EXPECT_EQ(selected.texts().back().text, kBullet + kBullet + kBullet);
    EXPECT_EQ(selected.texts().back().color, gfx::Color::white());
    EXPECT_FALSE(selected.texts().back().shadow);

    // Another month: neither today nor the selection.
    view->setMonthDate(MorvainesDate(2026, 4, 1));
    gfx::RecordingContext april({700, 352});
    view->drawRect(april, view->bounds());
    EXPECT_TRUE(april.callsNamed("fillRect").empty());
}
