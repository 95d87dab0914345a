// Scroll views moved by a finger and by the wheel: following the drag,
// stretching past an edge, gliding or settling on a page when it lifts, and
// only along an axis the content can move.

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>

using namespace ui;

namespace {

struct Log : ScrollViewDelegate {
    std::vector<std::string> calls;
    Point velocity;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point*) override {
        velocity = v;
        calls.push_back("willEndDragging");
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
};

class ScrollTouchTests : public KeyWindowTest {
protected:
    void SetUp() override {
        KeyWindowTest::SetUp();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        scroll->setContentSize(Size(320, 2000));
        scroll->setScrollDelegate(log);
        window->addSubview(scroll);
    }
    // A drag from the middle of the view by (dx, dy) in 10 moves, 1/60 s
    // apart, then a flick at a speed, or a rest before lifting (no speed).
    bool dragBy(double dx, double dy, std::optional<Point> flick = std::nullopt) {
        std::vector<Point> path;
        for (int i = 1; i <= 10; ++i) {
            path.push_back(Point(160 + dx * i / 10, 200 + dy * i / 10));
        }
        if (!flick) {
            path.push_back(path.back());
        }
        return driver.pan(scroll, path, flick);
    }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(ScrollTouchTests, TheContentFollowsTheFingerThenGlidesToAStop) {
    // A drag up by 150 points held still before lifting: the content moved
    // as far as the finger after the first 10 points (the tap's slop, where the pan begins).
    ASSERT_TRUE(dragBy(0, -150));
    runUntilIdle();
    EXPECT_NEAR(scroll->contentOffset().y, 150 - 15, 1e-6);
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging"}));
    // A flick upwards glides on about half a second's worth of its speed.
    scroll->setContentOffset(Point());
    log->calls.clear();
    ASSERT_TRUE(dragBy(0, -150, Point(0, -1000)));
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_NEAR(log->velocity.y, -1000, 0.01);
    const double lifted = scroll->contentOffset().y;
    EXPECT_NEAR(lifted, 135 + 1000.0 / 60, 1e-6);
    runUntilIdle(); // a virtual clock ends the glide at once
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_NEAR(scroll->contentOffset().y - lifted, -1000 / (std::log(ScrollView::kDecelerationRate) * 1000),
                1);
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging(decelerate)",
                                        "willBeginDecelerating", "didEndDecelerating"}));
    // Far enough, it stops at the end of the content.
    ASSERT_TRUE(dragBy(0, -100, Point(0, -20000)));
    runUntilIdle();
    EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
}

TEST_F(ScrollTouchTests, PastAnEdgeItStretchesAndSpringsBack) {
    ASSERT_TRUE(driver.pan(scroll, {Point(160, 210), Point(160, 260), Point(160, 400)}, std::nullopt));
    // While held past the top, the content followed less than the finger.
    EXPECT_LT(scroll->contentOffset().y, 0);
    EXPECT_GT(scroll->contentOffset().y, -190);
    runUntilIdle();
    EXPECT_EQ(scroll->contentOffset().y, 0); // sprung back
    // Without bouncing it stops at the edge.
    scroll->setBounces(false);
    ASSERT_TRUE(driver.pan(scroll, {Point(160, 210), Point(160, 400)}));
    runUntilIdle();
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ScrollTouchTests, PagingSettlesOnTheNextPageInTheFlicksDirection) {
    scroll->setContentSize(Size(320 * 4, 400));
    scroll->setPagingEnabled(true);
    ASSERT_TRUE(dragBy(-60, 0, Point(-300, 0))); // a short flick left: the next page
    runUntilIdle();
    EXPECT_EQ(scroll->contentOffset(), Point(320, 0));
    ASSERT_TRUE(dragBy(-100, 0)); // a third of a page, held: back where it was
    runUntilIdle();
    EXPECT_EQ(scroll->contentOffset(), Point(320, 0));
    // The wheel turns a whole page at a time.
    EXPECT_TRUE(scroll->scrollWheel(Point(10, 0), Point()));
    runUntilIdle();
    EXPECT_EQ(scroll->contentOffset(), Point(640, 0));
}

TEST_F(ScrollTouchTests, OnlyAnAxisTheContentMovesAlongStartsADrag) {
    // A sideways drag on content that only moves up and down is no scroll:
    // the view under the finger keeps its touches.
    const int before = int(log->calls.size());
    ASSERT_TRUE(dragBy(-120, 0));
    EXPECT_EQ(int(log->calls.size()), before);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    // A table bounces along its rows even when they fit.
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 400));
    EXPECT_TRUE(table->canScrollVertically());
    EXPECT_FALSE(table->canScrollHorizontally());
}

TEST_F(ScrollTouchTests, TheWheelScrollsUntilAnEdgeThenLeavesItToOthers) {
    EXPECT_TRUE(scroll->scrollWheel(Point(0, 120), Point()));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 120));
    EXPECT_TRUE(scroll->scrollWheel(Point(0, -500), Point()));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    EXPECT_FALSE(scroll->scrollWheel(Point(0, -40), Point())); // at the top: not taken
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->scrollWheel(Point(0, 40), Point()));
}

struct ChoosableRows : TableViewDataSource, TableViewDelegate {
    std::vector<IndexPath> selected;
    int numberOfRowsInSection(TableView&, int) override { return 100; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("r");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "r");
        }
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

TEST_F(ScrollTouchTests, DraggingATableScrollsItWithoutChoosingARow) {
    auto rows = std::make_shared<ChoosableRows>();
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath(IndexPath(0, 2));
    ASSERT_TRUE(driver.pan(cell, {Point(160, 100), Point(160, 40), Point(160, 40)}));
    runUntilIdle();
    EXPECT_NEAR(table->contentOffset().y, 60,
                1e-6); // from the row's middle (110) up to 40, less the first 10
    EXPECT_TRUE(rows->selected.empty());
    EXPECT_FALSE(cell->isHighlighted());
    // A tap still chooses.
    table->layoutIfNeeded();
    ASSERT_TRUE(driver.tap(table->cellForRowAtIndexPath(IndexPath(0, 5))));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{IndexPath(0, 5)}));
}

} // namespace
