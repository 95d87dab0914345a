#include "calendarlib/CWCalendarMonthView.h"

#include "CalendarLibTestSupport.h"
#include "calendarlib/CWDateCategory.h"
#include "platform/device/Screen.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/ShownScreen.h"
#include "tests/support/ui/TestDriver.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace cw;

namespace {

// Records every report as a line; answers the should-change question with `allow`.
class RecordingDelegate : public CWCalendarMonthViewDelegate {
public:
    void calendarMonthViewDidSelectDate(CWCalendarMonthView&, fnd::Date d) override { log("select", d); }
    bool calendarMonthViewMonthShouldChange(CWCalendarMonthView&, fnd::Date d, bool animated) override {
        log("should", d, animated);
        return allow;
    }
    void calendarMonthViewMonthWillChange(CWCalendarMonthView&, fnd::Date d, bool animated) override {
        log("will", d, animated);
    }
    void calendarMonthViewMonthDidChange(CWCalendarMonthView&, fnd::Date d, bool animated) override {
        log("did", d, animated);
    }
    void log(const std::string& what, fnd::Date d, std::optional<bool> animated = std::nullopt) {
        CWDateInformation i = dateInformation(d, fnd::TimeZone::current());
        std::ostringstream s;
        s << what << " " << i.year << "-" << i.month << "-" << i.day;
        if (i.hour || i.minute) {
            s << " " << i.hour << ":" << i.minute;
        }
        if (animated) {
            s << (*animated ? " animated" : " still");
        }
        calls.push_back(s.str());
    }
    bool allow = true;
    std::vector<std::string> calls;
};

// Marks: the day number of each grid date mod 4 dots, and the asked ranges.
class CountingDataSource : public CWCalendarMonthViewDataSource {
public:
    fnd::Array calendarMonthViewMarksFromDateToDate(CWCalendarMonthView&, fnd::Date from,
                                                    fnd::Date to) override {
        asked.emplace_back(from, to);
        fnd::Array marks;
        int count = daysBetweenDate(from, to) + 1;
        for (int i = 0; i < count; ++i) {
            marks.push_back(fnd::Value(std::int64_t(i % 7 == 3 ? 0 : (i % 6))));
        }
        return marks;
    }
    std::vector<std::pair<fnd::Date, fnd::Date>> asked;
};

} // namespace

class CWCalendarMonthViewTest : public CalendarLibTest {
protected:
    void SetUp() override {
        CalendarLibTest::SetUp();
        show(true);
    }
    void show(bool sunday) {
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 480));
        view = CWCalendarMonthView::create(sunday);
        delegate = std::make_shared<RecordingDelegate>();
        dataSource = std::make_shared<CountingDataSource>();
        view->setDelegate(delegate);
        view->setDataSource(dataSource);
        window->addSubview(view);
        window->makeKeyAndVisible();
    }
    // A tap on the centre of a grid cell (the view sits at the window's origin).
    void tapCell(int column, int row) { driver.tapAt({column * 46.0 + 23, 44 + 1 + row * 44.0 + 22}); }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<CWCalendarMonthView> view;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<CountingDataSource> dataSource;
    testsupport::TestDriver driver;
};

TEST_F(CWCalendarMonthViewTest, StartsOnTheCurrentMonthWithTitleBarAndWeekdays) {
    EXPECT_EQ(view->monthDate(), day(2026, 3, 1));
    EXPECT_EQ(view->monthYear()->text(), "March 2026");
    EXPECT_EQ(view->monthYear()->frame(), gfx::Rect(40, 6, 240, 26));
    EXPECT_EQ(view->frame(), gfx::Rect(0, 0, 320, 265)); // five rows
    EXPECT_EQ(view->tileBox()->frame(), gfx::Rect(0, 44, 320, 221));
    EXPECT_TRUE(view->tileBox()->clipsToBounds());
    EXPECT_EQ(view->topBackground()->frame(), gfx::Rect(0, 0, 320, 44));
    EXPECT_EQ(view->shadow()->frame(), gfx::Rect(0, 265 - 24 + 21, 320, 24));
    EXPECT_EQ(view->leftArrow()->frame(), gfx::Rect(0, 0, 48, 38));
    EXPECT_EQ(view->leftArrow()->accessibilityLabel(), "Previous Month");
    EXPECT_EQ(view->rightArrow()->frame(), gfx::Rect(275, 0, 48, 38));
    EXPECT_EQ(view->rightArrow()->tag(), 1);
    EXPECT_TRUE(view->rightArrow()->currentImage());
    EXPECT_EQ(view->todayButton()->tag(), kCWTodayButtonTag);
    EXPECT_EQ(view->subviews().back(), view->todayButton());
    EXPECT_TRUE(view->currentTile()->marks().empty()); // the owner reloads for marks
    EXPECT_TRUE(dataSource->asked.empty());

    std::vector<std::string> names;
    std::vector<std::string> spoken;
    for (const auto& label : view->weekdayLabels()) {
        names.push_back(label->text());
        spoken.push_back(label->accessibilityLabel());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(spoken.front(), "Sunday");
    EXPECT_EQ(view->weekdayLabels()[6]->frame(), gfx::Rect(276, 29, 46, 15));

    show(false);
    names.clear();
    for (const auto& label : view->weekdayLabels()) {
        names.push_back(label->text());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    EXPECT_EQ(view->weekdayLabels()[6]->accessibilityLabel(), "Sunday");
}

TEST_F(CWCalendarMonthViewTest, ReloadAsksTheDataSourceForTheGridRangeAndDropsTheSelection) {
    view->selectDate(day(2026, 3, 10));
    ASSERT_EQ(view->dateSelected(), day(2026, 3, 10));
    view->reload();
    ASSERT_EQ(dataSource->asked.size(), 1u);
    EXPECT_EQ(dataSource->asked[0].first, day(2026, 3, 1));
    EXPECT_EQ(dataSource->asked[0].second, day(2026, 4, 4));
    EXPECT_EQ(view->currentTile()->marks().size(), 35u);
    EXPECT_EQ(view->currentTile()->superview(), view->tileBox());
    EXPECT_EQ(view->tileBox()->subviews().size(), 1u);
    EXPECT_EQ(view->dateSelected(), std::nullopt);
    EXPECT_TRUE(delegate->calls.empty());
    // Accessibility frames are in window coordinates, 6 points above the text rectangle.
    ASSERT_EQ(view->currentTile()->accessibilityElementCount(), 35u);
    EXPECT_EQ(view->currentTile()->accessibilityElementAtIndex(8)->frame, gfx::Rect(46, 44 + 1 + 44, 47, 45));

    // Without a data source there are no marks.
    view->setDataSource({});
    view->reload();
    EXPECT_TRUE(view->currentTile()->marks().empty());
}

TEST_F(CWCalendarMonthViewTest, SelectDateInsideAndOutsideTheShownMonth) {
    view->selectDate(day(2026, 3, 20, 18));
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(view->dateSelected(), day(2026, 3, 20));

    view->selectDate(day(2026, 2, 14, 9, 30));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should 2026-2-1 animated", "will 2026-2-1 animated",
                                                         "did 2026-2-14 9:30 still"}));
    EXPECT_EQ(view->monthDate(), day(2026, 2, 1));
    EXPECT_EQ(view->dateSelected(), day(2026, 2, 14));
    EXPECT_EQ(view->monthYear()->text(), "February 2026");
    EXPECT_EQ(view->frame().height(), 221); // four rows
    EXPECT_EQ(view->tileBox()->frame(), gfx::Rect(0, 44, 320, 177));
    EXPECT_EQ(view->shadow()->frame().y(), 221 - 24 + 21);
    EXPECT_EQ(dataSource->asked.back().first, day(2026, 2, 1));

    view->selectDate(day(2026, 5, 1));
    EXPECT_EQ(view->frame().height(), 309); // six rows
}

TEST_F(CWCalendarMonthViewTest, ArrowsSlideAcrossTheYearEndAndBack) {
    view->selectDate(day(2026, 12, 10));
    delegate->calls.clear();

    ASSERT_TRUE(driver.tap(view->rightArrow()));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should 2027-1-1 animated", "will 2027-1-1 animated",
                                                         "did 2027-1-1 animated"}));
    EXPECT_EQ(view->monthDate(), day(2027, 1, 1));
    EXPECT_EQ(view->monthYear()->text(), "January 2027");
    // Sliding: the old grid is still there and the view takes no touches.
    auto old = view->oldTile();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->monthDate(), day(2026, 12, 1));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_FALSE(driver.tap(view->leftArrow()));
    // January 2027 does not start in the first column: 44 points of overlap.
    EXPECT_EQ(old->frame().y(), 44 - 221 + 2);
    EXPECT_EQ(view->currentTile()->frame().y(), 1);
    EXPECT_EQ(view->currentTile()->alpha(), 1);
    EXPECT_EQ(view->frame().height(), 44 + 265); // January 2027 has six rows
    bool slideLogged = false;
    for (const auto& record : ui::AnimationsTestApi::log()) {
        if (record.name == "CWCalendarMonthViewSlide") {
            slideLogged = true;
            EXPECT_DOUBLE_EQ(record.delay, 0.1);
            EXPECT_DOUBLE_EQ(record.duration, 0.4);
        }
    }
    EXPECT_TRUE(slideLogged);

    advance(0.6);
    EXPECT_EQ(view->oldTile(), nullptr);
    EXPECT_EQ(old->superview(), nullptr);
    EXPECT_TRUE(view->isUserInteractionEnabled());

    delegate->calls.clear();
    ASSERT_TRUE(driver.tap(view->leftArrow()));
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"should 2026-12-1 animated", "will 2026-12-1 animated",
                                        "did 2026-12-1 animated"}));
    EXPECT_EQ(view->monthYear()->text(), "December 2026");
    // Back from January: the December grid ends in January, so its last row overlaps.
    EXPECT_EQ(view->oldTile()->frame().y(), 221 - 44);
    advance(0.6);
    EXPECT_EQ(view->frame().height(), 265);
    EXPECT_EQ(view->tileBox()->subviews().size(), 1u);
}

TEST_F(CWCalendarMonthViewTest, NoOverlapWhenTheMonthEndsAtARowEnd) {
    view->selectDate(day(2026, 1, 5)); // January 2026 ends on a Saturday
    ASSERT_TRUE(driver.tap(view->rightArrow()));
    EXPECT_EQ(view->oldTile()->frame().y(), 0 - 221 + 2);
    EXPECT_EQ(view->frame().height(), 221); // February 2026: four rows
    advance(0.6);
    ASSERT_TRUE(driver.tap(view->leftArrow()));
    // Back to January from February: the January grid ends on 31 January.
    EXPECT_EQ(view->oldTile()->frame().y(), 221 - 0);
    advance(0.6);
}

TEST_F(CWCalendarMonthViewTest, TouchesSelectDaysAndGrayDaysChangeMonth) {
    view->reload();
    tapCell(2, 1); // 10 March
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"select 2026-3-10"}));
    EXPECT_EQ(view->dateSelected(), day(2026, 3, 10));

    delegate->calls.clear();
    tapCell(3, 4); // 1 April
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should 2026-4-1 animated", "will 2026-4-1 animated",
                                                         "select 2026-4-1", "did 2026-4-1 animated"}));
    EXPECT_EQ(view->monthDate(), day(2026, 4, 1));
    EXPECT_EQ(view->dateSelected(), day(2026, 4, 1));
    EXPECT_EQ(view->currentTile()->marks().size(), 35u);
    advance(0.6);

    delegate->calls.clear();
    tapCell(0, 0); // 29 March, a gray day of April's grid
    EXPECT_EQ(delegate->calls.back(), "did 2026-3-29 animated");
    EXPECT_EQ(view->dateSelected(), day(2026, 3, 29));
    advance(0.6);
}

TEST_F(CWCalendarMonthViewTest, ADelegateThatSaysNoKeepsTheMonth) {
    delegate->allow = false;
    ASSERT_TRUE(driver.tap(view->rightArrow()));
    tapCell(3, 4);
    view->selectDate(day(2026, 7, 4));
    EXPECT_EQ(view->monthDate(), day(2026, 3, 1));
    EXPECT_EQ(view->oldTile(), nullptr);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"should 2026-4-1 animated", "should 2026-4-1 animated",
                                        "should 2026-7-1 animated"}));

    // The title still reports around the unchanged month.
    delegate->calls.clear();
    ASSERT_TRUE(driver.tap(view->todayButton()));
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"will 2026-3-15 13:0 animated", "did 2026-3-1 animated"}));
}

TEST_F(CWCalendarMonthViewTest, TitleTapGoesBackToToday) {
    view->selectDate(day(2025, 11, 3));
    delegate->calls.clear();
    ui::AnimationsTestApi::clearLog();
    ASSERT_TRUE(driver.tap(view->todayButton()));
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"will 2026-3-15 13:0 animated", "should 2026-3-1 animated",
                                        "will 2026-3-1 animated", "did 2026-3-15 13:0 still",
                                        "did 2026-3-1 animated"}));
    EXPECT_EQ(view->dateSelected(), day(2026, 3, 15));
    EXPECT_TRUE(view->currentTile()->markWasOnToday());
    const ui::Transition* fade = view->layer()->animationForKey(kCWMonthViewFadeAnimation);
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->type, "fade");
    EXPECT_DOUBLE_EQ(fade->duration, 0.125);
    EXPECT_EQ(fade->timingFunction, "easeInEaseOut");
    advance(0.125);
    EXPECT_FALSE(view->layer()->animationForKey(kCWMonthViewFadeAnimation));
}

// Halfway through the fade a display shows October and today's March (both
// of five rows) each at half strength; the picture is kept for a person to
// look at.
TEST_F(CWCalendarMonthViewTest, TitleTapCrossFadesFromTheMonthShownBefore) {
    dev::Screen::main().configure({320, 480}, 2);
    gfx::clearImageResourceCache();
    show(true);
    view->reload();
    view->selectDate(day(2025, 10, 3));
    view->setFrame(view->frame().offsetBy(0, dev::Screen::kStatusBarHeight));
    window->layoutTree();
    ui::ShownScreen screen(2);
    screen.show();
    const gfx::ImagePtr before = screen.frameAfter(0);
    ASSERT_TRUE(driver.tap(view->todayButton()));
    const gfx::ImagePtr middle = screen.frameAfter(0.0625);
    const gfx::ImagePtr after = screen.frameAfter(0.2);
    ASSERT_TRUE(before && middle && after);
    const auto blend = ui::ShownScreen::blendBetween(*before, *middle, *after);
    EXPECT_GT(blend.differing, 1000u);
    EXPECT_EQ(blend.halfway, blend.differing);
    auto picture = middle->cropped(gfx::Rect(0, 2 * view->frame().y(), 640, 2 * view->frame().height()));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(testsupport::matchesGolden(*picture, std::filesystem::path(CALENDARLIB_RENDER_DIR) /
                                                         "month-back-to-today-fade.png"));
    gfx::clearImageResourceCache();
}

TEST_F(CWCalendarMonthViewTest, RendersAMonthWithMarks) {
    view->reload();
    view->selectDate(day(2026, 3, 10));
    window->layoutTree();
    gfx::ImagePtr image = ui::renderImage(*view, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 320);
    EXPECT_EQ(image->pixelHeight(), 265);
    // Inside the today tile (15 March: column 0, row 2) the blue-gray of the
    // tile, lighter day tiles elsewhere, the blue selection on the 10th.
    gfx::Color today = image->colorAt(4, 44 + 1 + 2 * 44 + 4);
    gfx::Color plain = image->colorAt(4 + 46 * 4, 44 + 1 + 2 * 44 + 4);
    gfx::Color selected = image->colorAt(2 * 46 + 4, 44 + 1 + 44 + 4);
    EXPECT_LT(today.red, plain.red - 0.2);
    EXPECT_GT(plain.red, 0.8);
    EXPECT_GT(selected.blue, selected.red + 0.3);

    // The month grid at scale 2 against the committed picture.
    dev::Screen::main().configure({320, 480}, 2);
    gfx::clearImageResourceCache();
    auto big = CWCalendarMonthView::create(true);
    big->setDataSource(dataSource);
    big->reload();
    big->selectDate(day(2026, 3, 10));
    auto picture = ui::renderImage(*big, 2);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(testsupport::matchesGolden(*picture, std::filesystem::path(CALENDARLIB_RENDER_DIR) /
                                                         "month-with-marks.png"));
    gfx::clearImageResourceCache();
}
