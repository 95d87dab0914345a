/*
 * Tests the day timeline: its title bar and day stepping, and how it places the balloons its
 * delegate hands out on a grid of 50 points an hour. It also checks the time read back from a
 * point, and how taps on balloons and on the grid reach the delegate, either at once or after the
 * single-tap delay. Further tests cover the tap detector's single, double and two-finger taps, the
 * hour grid's texts and lines for both clocks, the sample controller's release, and a golden-image
 * render. The fixture sets the delegate before the day, so the first load already asks it for
 * events.
 */
#include "CalendarLibTestSupport.h"
#include "calendarlib/CWCalendarDayTimelineView.h"
#include "calendarlib/CWCalendarDayViewController.h"
#include "calendarlib/CWDateCategory.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/TestDriver.h"

#include <sstream>

using namespace cw;

namespace {

// Hands out the balloons set for the shown day and records the reports.
class TimelineDelegate : public CWCalendarDayTimelineViewDelegate {
public:
    // Returns the same list for any day asked, so each test picks its balloons by filling events
    // and reads from askedDays which days the timeline loaded.
    std::vector<std::shared_ptr<CWCalendarDayEventView>>
    calendarDayTimelineViewEventsForDate(CWCalendarDayTimelineView&, fnd::Date day) override {
        askedDays.push_back(day);
        return events;
    }
    void calendarDayTimelineViewEventViewWasSelected(CWCalendarDayTimelineView&,
                                                     CWCalendarDayEventView& event) override {
        selected.push_back(event.title());
    }
    void calendarDayTimelineViewEventDateWasSelected(CWCalendarDayTimelineView&, fnd::Date date) override {
        dates.push_back(date);
    }
    std::vector<std::shared_ptr<CWCalendarDayEventView>> events;
    std::vector<fnd::Date> askedDays;
    std::vector<std::string> selected;
    std::vector<fnd::Date> dates;
};

// Records what a tap-detecting view reports, as "single 10,20" and the like.
class TapLog : public TapDetectingViewDelegate {
public:
    void tapDetectingViewGotSingleTapAtPoint(TapDetectingView&, gfx::Point p) override { add("single", p); }
    void tapDetectingViewGotDoubleTapAtPoint(TapDetectingView&, gfx::Point p) override { add("double", p); }
    void tapDetectingViewGotTwoFingerTapAtPoint(TapDetectingView&, gfx::Point p) override { add("two", p); }
    void add(const std::string& kind, gfx::Point p) {
        std::ostringstream s;
        s << kind << " " << p.x << "," << p.y;
        taps.push_back(s.str());
    }
    std::vector<std::string> taps;
};

// Fingers on the screen: put down with began (which finds their view) and
// lifted with ended, the same touches throughout, as a device reports them.
ui::TouchSet fingers(const std::vector<gfx::Point>& points, int tapCount = 1) {
    // Each touch starts with its previous location equal to its current one, so the touches show
    // no movement between began and ended.
    ui::TouchSet touches(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        touches[i].windowLocation = points[i];
        touches[i].previousWindowLocation = points[i];
        touches[i].tapCount = tapCount;
    }
    return touches;
}

// Began and ended carry the same touch set, as one finger pressed and lifted at one point.
void tap(ui::Window& window, gfx::Point at, int tapCount = 1) {
    ui::TouchSet touch = fingers({at}, tapCount);
    window.sendTouches(ui::TouchPhase::Began, touch);
    window.sendTouches(ui::TouchPhase::Ended, touch);
}

} // namespace

class CWCalendarDayTimelineTest : public CalendarLibTest {
protected:
    void SetUp() override {
        CalendarLibTest::SetUp();
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 480));
        timeline = CWCalendarDayTimelineView::create(gfx::Rect(0, 0, 320, 480));
        delegate = std::make_shared<TimelineDelegate>();
        timeline->setDelegate(delegate);
        timeline->setCurrentDay(day(2026, 3, 16));
        window->addSubview(timeline);
        window->makeKeyAndVisible();
    }
    // A balloon on the shown day from h:m to h2:m2 (a negative end hour: the next day at 1:00).
    std::shared_ptr<CWCalendarDayEventView> event(const std::string& title, int h, int m, int h2, int m2) {
        fnd::Date end = h2 < 0 ? day(2026, 3, 17, 1, 0) : day(2026, 3, 16, h2, m2);
        return CWCalendarDayEventView::eventViewWithFrame({}, std::nullopt, day(2026, 3, 16, h, m), end,
                                                          title, "Room 4");
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<CWCalendarDayTimelineView> timeline;
    std::shared_ptr<TimelineDelegate> delegate;
};

TEST_F(CWCalendarDayTimelineTest, TitleBarGridAndDaySteps) {
    // The title bar runs from 3 to 41 and the scroll view fills the 435 points below y 45. The
    // 1270-high grid inside it puts 0:00 at y 14.
    EXPECT_EQ(timeline->monthYear()->text(), "Monday  16 03 2026");
    EXPECT_EQ(timeline->monthYear()->frame(), gfx::Rect(0, 3, 320, 38));
    EXPECT_EQ(timeline->leftArrow()->frame(), gfx::Rect(0, 3, 48, 38));
    EXPECT_EQ(timeline->rightArrow()->frame(), gfx::Rect(275, 3, 48, 38));
    EXPECT_EQ(timeline->scrollView()->frame(), gfx::Rect(0, 45, 320, 435));
    EXPECT_EQ(timeline->scrollView()->contentSize(), gfx::Size(320, 1270));
    EXPECT_TRUE(timeline->scrollView()->alwaysBounceVertical());
    EXPECT_EQ(timeline->timelineView()->superview(), timeline->scrollView());
    EXPECT_EQ(timeline->timelineView()->frame(), gfx::Rect(0, 0, 320, 1270));
    EXPECT_EQ(timeline->shadow()->superview(), nullptr) << "made on request only";

    testsupport::TestDriver driver;
    // The setup's load has already asked for the shown day. Clearing leaves only the three loads
    // from the arrow taps: one day ahead, two ahead, then one ahead again.
    delegate->askedDays.clear();
    ASSERT_TRUE(driver.tap(timeline->rightArrow()));
    ASSERT_TRUE(driver.tap(timeline->rightArrow()));
    EXPECT_EQ(timeline->currentDay(), day(2026, 3, 18));
    ASSERT_TRUE(driver.tap(timeline->leftArrow()));
    EXPECT_EQ(timeline->monthYear()->text(), "Tuesday  17 03 2026");
    EXPECT_EQ(delegate->askedDays,
              (std::vector<fnd::Date>{day(2026, 3, 17), day(2026, 3, 18), day(2026, 3, 17)}));

    // Across the spring change the day keeps its wall time.
    timeline->setCurrentDay(day(2026, 3, 28, 12));
    timeline->nextDay();
    EXPECT_EQ(timeline->currentDay(), day(2026, 3, 29, 12));

    // No day given: today.
    timeline->setCurrentDay(std::nullopt);
    EXPECT_EQ(timeline->currentDay(), fnd::now());
}

TEST_F(CWCalendarDayTimelineTest, EventsLaidOutByTimeInGroupsAndLevels) {
    struct Balloon {
        int h, m, h2, m2;
        gfx::Rect frame;
    };
    struct Case {
        const char* what;
        std::vector<Balloon> balloons;
    };
    // Positions follow y = 14 + 50 a hour, with minutes rounded to five. 9:07 becomes 9:05 at 14 +
    // 450 + 4 = 468, and 10:58 becomes 11:00 at 564, which gives a height of 96.
    const std::vector<Case> cases = {
        // 7 minutes count as 5 (4 points), 58 as 60.
        {"rounded to five minutes", {{9, 7, 10, 58, {61, 468, 249, 96}}}},
        {"ending the next day runs to 23:55", {{22, 0, -1, 0, {61, 1114, 249, 96}}}},
        {"a very short event is 25 high", {{8, 0, 8, 5, {61, 414, 249, 25}}}},
        // The first event of the day stands alone, even right at midnight.
        {"00:00 to 00:10 alone", {{0, 0, 0, 10, {61, 14, 249, 25}}}},
        {"00:00 and 00:05 side by side",
         {{0, 0, 0, 10, {61, 14, 124.5, 25}}, {0, 5, 1, 0, {185, 18, 125, 46}}}},
        // 10:00 and 10:25 start 21 points apart; 11:00 starts 29 below 10:25, inside it.
        {"overlapping groups indent",
         {{10, 0, 11, 0, {61, 514, 124.5, 50}},
          {10, 25, 12, 0, {185, 535, 125, 79}},
          {11, 0, 11, 30, {64, 564, 249, 25}}}},
        // After the overlap ends the next group is back at the left edge.
        {"a later group starts at level 0",
         {{10, 0, 11, 0, {61, 514, 249, 50}},
          {10, 35, 10, 50, {64, 543, 249, 25}},
          {14, 0, 15, 0, {61, 714, 249, 50}}}},
    };
    // A balloon alone is 249 wide from x 61. In these cases, starts 4 or 21 points apart share
    // that width as 124.5 and 125 side by side, while a start 29 points inside another balloon is
    // indented to x 64 at full width.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->events.clear();
        for (const auto& b : c.balloons) {
            delegate->events.push_back(event("e", b.h, b.m, b.h2, b.m2));
        }
        timeline->reloadDay();
        for (std::size_t i = 0; i < c.balloons.size(); ++i) {
            EXPECT_EQ(delegate->events[i]->frame(), c.balloons[i].frame) << "balloon " << i;
            EXPECT_EQ(delegate->events[i]->superview(), timeline->scrollView());
        }
        // The one extra subview is the hour grid, so every balloon from the previous case was
        // removed on reload.
        EXPECT_EQ(timeline->scrollView()->subviews().size(), c.balloons.size() + 1);
    }
}

TEST_F(CWCalendarDayTimelineTest, OnlyTheShownDaysEventsAreLaidOutAndOldOnesGo) {
    auto today = event("today", 9, 0, 10, 0);
    auto yesterday = CWCalendarDayEventView::eventViewWithFrame({}, 7, day(2026, 3, 15, 9, 0),
                                                                day(2026, 3, 15, 10, 0), "yesterday", "");
    auto undated = std::make_shared<CWCalendarDayEventView>();
    // events() keeps all three views the delegate gave, but only the one dated on the shown day is
    // placed. The other day's view and the undated one stay detached.
    delegate->events = {yesterday, today, undated};
    timeline->reloadDay();
    EXPECT_EQ(timeline->events().size(), 3u);
    EXPECT_EQ(today->superview(), timeline->scrollView());
    EXPECT_EQ(yesterday->superview(), nullptr);
    EXPECT_EQ(undated->superview(), nullptr);

    delegate->events.clear();
    // With the delegate now empty, moving on a day removes the old balloon and leaves the grid as
    // the scroll view's only subview.
    timeline->nextDay();
    EXPECT_EQ(today->superview(), nullptr);
    EXPECT_EQ(timeline->scrollView()->subviews(),
              (std::vector<std::shared_ptr<ui::View>>{timeline->timelineView()}));
}

TEST_F(CWCalendarDayTimelineTest, TimeUnderAPoint) {
    struct Case {
        double y;
        int hour, minute;
    };
    // The offset is taken down to its half hour, not rounded: 130 still reads 2:00 while 135
    // already reads 2:30, and both 0 and 5 give midnight.
    for (const Case& c : std::vector<Case>{{135, 2, 30}, {130, 2, 0}, {5, 0, 0}, {0, 0, 0}, {1204, 23, 30}}) {
        EXPECT_EQ(timeline->getTimeFromOffset(c.y), day(2026, 3, 16, c.hour, c.minute)) << c.y;
    }
    // 02:30 does not exist on the day the clocks go forward: it is read as 03:30.
    timeline->setCurrentDay(day(2026, 3, 29));
    // 135 would read as the missing 2:30 and 185 is 3:30 in the grid, so both offsets give the
    // same time.
    EXPECT_EQ(timeline->getTimeFromOffset(135), day(2026, 3, 29, 3, 30));
    EXPECT_EQ(timeline->getTimeFromOffset(185), day(2026, 3, 29, 3, 30));
}

TEST_F(CWCalendarDayTimelineTest, TapsOnBalloonsAndTheGrid) {
    auto breakfast = event("breakfast", 8, 0, 9, 0);
    delegate->events = {breakfast};
    timeline->reloadDay();
    timeline->scrollView()->setContentOffset({0, 300});
    // The balloon stands at 414..464 in the grid: on screen 45 + 414 - 300.
    const gfx::Point onBalloon(100, 45 + 420 - 300);

    tap(*window, onBalloon);
    EXPECT_TRUE(delegate->selected.empty()) << "a single tap waits for a second one";
    // The single tap is held back in case a second one follows: it is not reported at 0.34 s and
    // is reported by 0.36 s.
    advance(0.34);
    EXPECT_TRUE(delegate->selected.empty());
    advance(0.02);
    EXPECT_EQ(delegate->selected, (std::vector<std::string>{"breakfast"}));

    // A double tap on the balloon reports the time under it (in the grid), not the balloon.
    delegate->selected.clear();
    // The second tap carries a tap count of 2, which makes the pair a double tap. Grid y 420 reads
    // as 8:00 because offsets are taken down to the half hour.
    tap(*window, onBalloon, 1);
    tap(*window, onBalloon, 2);
    advance(1);
    EXPECT_TRUE(delegate->selected.empty());
    EXPECT_EQ(delegate->dates, (std::vector<fnd::Date>{day(2026, 3, 16, 8, 0)}));

    // On the grid a single tap reports nothing and a double tap the time: y = 435 in the grid is 8:30.
    delegate->dates.clear();
    // A single tap on empty grid gives the delegate nothing, even after a full second.
    tap(*window, {30, 45 + 100});
    advance(1);
    EXPECT_TRUE(delegate->dates.empty());
    tap(*window, {30, 45 + 435 - 300}, 1);
    tap(*window, {30, 45 + 435 - 300}, 2);
    EXPECT_EQ(delegate->dates, (std::vector<fnd::Date>{day(2026, 3, 16, 8, 30)}));
}

TEST_F(CWCalendarDayTimelineTest, TapDetectorTellsTapsApart) {
    auto view = std::make_shared<TapDetectingView>(gfx::Rect(0, 0, 320, 480));
    auto log = std::make_shared<TapLog>();
    view->setDelegate(log);
    auto surface = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 480));
    surface->addSubview(view);
    surface->makeKeyAndVisible();
    using P = ui::TouchPhase;

    // By 0.35 s the first single tap has been reported, so the next pair starts fresh as a double
    // tap.
    tap(*surface, {10, 20});
    advance(0.35);
    tap(*surface, {30, 40}, 1);
    tap(*surface, {30, 40}, 2);
    advance(1);
    // Two fingers together; then two lifted one after the other; then three fingers (no tap).
    auto both = fingers({{100, 100}, {200, 300}});
    // Two fingers report the midpoint of their points. (100,100) and (200,300) give 150,200, and
    // the fingers lifted one after the other at (0,0) and (40,80) give 20,40.
    surface->sendTouches(P::Began, both);
    surface->sendTouches(P::Ended, both);
    auto first = fingers({{0, 0}});
    auto second = fingers({{40, 80}});
    surface->sendTouches(P::Began, first);
    surface->sendTouches(P::Began, second);
    surface->sendTouches(P::Ended, first);
    surface->sendTouches(P::Ended, second);
    auto three = fingers({{0, 0}, {10, 10}, {20, 20}});
    surface->sendTouches(P::Began, three);
    surface->sendTouches(P::Ended, three);
    advance(1);
    EXPECT_EQ(log->taps,
              (std::vector<std::string>{"single 10,20", "double 30,40", "two 150,200", "two 20,40"}));
    // After the three-finger touch the detector is back at rest: it remembers no multiple touches
    // and a two-finger tap is possible again.
    EXPECT_FALSE(view->multipleTouches());
    EXPECT_TRUE(view->twoFingerTapIsPossible());

    // A finger lifted from a second tap while another stays spoils the two-finger tap.
    log->taps.clear();
    first = fingers({{0, 0}});
    second = fingers({{40, 80}}, 2);
    surface->sendTouches(P::Began, first);
    surface->sendTouches(P::Began, second);
    surface->sendTouches(P::Ended, second);
    surface->sendTouches(P::Ended, first);
    advance(1);
    EXPECT_TRUE(log->taps.empty());

    // A view gone before its single tap is due reports nothing.
    tap(*surface, {10, 20});
    view->removeFromSuperview();
    view.reset();
    advance(1);
    EXPECT_TRUE(log->taps.empty());
}

TEST_F(CWCalendarDayTimelineTest, HourGridTextsAndLines) {
    auto grid = std::make_shared<CWTimelineView>(gfx::Rect(0, 0, 320, 1270));
    // The 25 hour labels run from midnight to the next midnight. Only noon lacks AM or PM, so
    // index 11 is AM, 13 is PM and 24 is AM again.
    ASSERT_EQ(grid->times().size(), 25u);
    EXPECT_EQ(grid->times()[0], "12");
    EXPECT_EQ(grid->times()[12], "Noon");
    EXPECT_EQ(grid->times()[13], "1");
    EXPECT_EQ(grid->periods()[11], "AM");
    EXPECT_EQ(grid->periods()[12], "");
    EXPECT_EQ(grid->periods()[13], "PM");
    EXPECT_EQ(grid->periods()[24], "AM");

    gfx::RecordingContext ctx({320, 1270});
    grid->drawRect(ctx, grid->bounds());
    // Hour texts right-aligned in 20 points (Noon in 46), periods beside them.
    std::vector<std::string> texts;
    for (const auto& t : ctx.texts()) {
        texts.push_back(t.text);
    }
    EXPECT_EQ(texts.size(), 25u + 24u);
    EXPECT_EQ(texts[0], "12");
    EXPECT_EQ(texts[1], "AM");
    EXPECT_EQ(ctx.texts()[0].alignment, gfx::TextAlignment::Right);
    EXPECT_EQ(ctx.texts()[0].layoutWidth, 20);
    // A solid line at every hour, a dashed one between hours: 25 + 24, half a point wide.
    int solid = 0;
    int dashed = 0;
    bool dashing = false;
    std::vector<std::string> firstLines;
    // Counts each moveTo by the dash state in force at that point. A setLineDash other than "0"
    // starts dashing, and restoreGState ends it.
    for (const auto& call : ctx.calls()) {
        if (call.name == "setLineDash") {
            dashing = call.arguments != "0";
        } else if (call.name == "restoreGState") {
            dashing = false;
        } else if (call.name == "moveTo") {
            (dashing ? dashed : solid)++;
            if (firstLines.size() < 2) {
                firstLines.push_back(call.arguments);
            }
        }
    }
    EXPECT_EQ(solid, 25);
    EXPECT_EQ(dashed, 24);
    // The first solid line is the midnight hour at y 14, and the first dashed one is half an hour
    // later at 39, both starting at x 59.
    EXPECT_EQ(firstLines, (std::vector<std::string>{"59,14", "59,39"}));
    EXPECT_EQ(ctx.callsNamed("translate").front().arguments, "-0.5,-0.5");

    // With the 24-hour clock the periods go, which leaves 25 texts, each laid out 46 wide.
    grid->setIs24hClock(true);
    EXPECT_EQ(grid->times()[0], "00:00");
    EXPECT_EQ(grid->times()[13], "13:00");
    EXPECT_EQ(grid->times()[24], "00:00");
    EXPECT_TRUE(grid->periods().empty());
    gfx::RecordingContext ctx24({320, 1270});
    grid->drawRect(ctx24, grid->bounds());
    EXPECT_EQ(ctx24.texts().size(), 25u);
    EXPECT_EQ(ctx24.texts()[0].layoutWidth, 46);
}

TEST_F(CWCalendarDayTimelineTest, SampleScreenIsFreedWithItsTimeline) {
    std::weak_ptr<ui::ViewController> weakController;
    std::weak_ptr<ui::View> weakTimeline;
    {
        // The controller is its timeline's delegate. Both weak pointers expiring after the block
        // shows that, once the window lets go of the controller, neither keeps the other alive.
        auto controller = std::make_shared<CWCalendarDayViewController>();
        auto screen = std::make_shared<ui::Window>();
        screen->setRootViewController(controller);
        screen->makeKeyAndVisible();
        auto view = controller->calendarDayTimelineView();
        EXPECT_EQ(view->superview(), controller->view());
        EXPECT_EQ(view->delegate(), std::static_pointer_cast<CWCalendarDayTimelineViewDelegate>(controller));
        // Shown in a window: today with the two samples.
        ASSERT_EQ(view->events().size(), 2u);
        EXPECT_EQ(view->events()[0]->title(), "First");
        EXPECT_EQ(view->events()[0]->superview(), view->scrollView());
        fnd::ScopedLogCapture capture;
        // Calls the selection path directly, as if the first sample balloon were tapped, and
        // checks the controller's log line.
        view->tapDetectingViewGotSingleTapAtPoint(*view->events()[0], {});
        EXPECT_TRUE(capture.contains("CalendarDayTimelineView: EventViewWasSelected"));
        weakController = controller;
        weakTimeline = view;
        screen->setRootViewController(nullptr);
        screen->setHidden(true);
    }
    EXPECT_TRUE(weakController.expired());
    EXPECT_TRUE(weakTimeline.expired());
}

TEST_F(CWCalendarDayTimelineTest, RendersADay) {
    auto standup = event("Stand-up", 9, 0, 9, 15);
    auto review = event("Design review", 9, 10, 11, 0);
    review->setBalloonColorTop(gfx::Color::fromRGBA255(60, 120, 200));
    auto lunch = event("Lunch with Eva and the whole team from the second floor", 10, 30, 12, 30);
    lunch->setBalloonColorTop(gfx::Color::fromRGBA255(70, 160, 90));
    lunch->setBalloonColorBottom(gfx::Color::fromRGBA255(70, 160, 90));
    delegate->events = {standup, review, lunch};
    timeline->setIs24hClock(true);
    timeline->reloadDay();
    timeline->scrollView()->setContentOffset({0, 400});
    // Rendered at scale 2 after scrolling 400 down, with three overlapping balloons on the 24-hour
    // clock, then compared with the stored golden image.
    gfx::ImagePtr image = ui::renderImage(*timeline, 2);
    ASSERT_TRUE(image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, std::filesystem::path(CALENDARLIB_RENDER_DIR) /
                                                       "day-timeline.png"));
}
