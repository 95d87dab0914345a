/*
 * Exercises the ui widgets inside a key window: each test builds a widget, attaches a small
 * delegate or data-source struct that records what it is told, drives the widget through the test
 * driver, window touches or direct calls, then compares the record with an expected sequence. The
 * fixture supplies `window`, `driver` and `runUntilIdle`; asynchronous work such as web loads and
 * their delegate calls only happens once `runUntilIdle` drains it. Popover tests configure a
 * tablet device and then make a new key window in place of the fixture's before presenting
 * anything.
 */
#include "platform/ui/DatePicker.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MapView.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/WebView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

// Adds nothing; the tests use the `window`, `driver` and `runUntilIdle` that KeyWindowTest
// provides.
class WidgetTests : public KeyWindowTest {};

// Two wheels of 12 and 31 rows, titled "M" or "D" plus the 1-based row, so row 4 of wheel 0 is
// "M5"; every selection it hears about is kept as "component:row".
struct LetterWheels : PickerViewDataSource, PickerViewDelegate {
    std::vector<std::string> picks;
    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int numberOfRowsInComponent(PickerView&, int c) override { return c == 0 ? 12 : 31; }
    std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
        return (c == 0 ? "M" : "D") + std::to_string(row + 1);
    }
    void didSelectRow(PickerView&, int row, int c) override {
        picks.push_back(std::to_string(c) + ":" + std::to_string(row));
    }
};

// Programmatic selection is clamped and silent, while driver picks are checked and reported; the
// date picker clamps to its minimum and rounds to its minute interval.
TEST_F(WidgetTests, PickerWheelsAndDatePicker) {
    auto picker = std::make_shared<PickerView>();
    auto wheels = std::make_shared<LetterWheels>();
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    window->addSubview(picker);
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 31);
    // Wheel 1 has rows 0..30, so row 40 becomes 30, and `picks` stays empty because only driver
    // picks reach didSelectRow.
    picker->selectRow(40, 1, false); // clamped, nobody told
    EXPECT_EQ(picker->selectedRowInComponent(1), 30);
    EXPECT_TRUE(driver.pick(picker, 0, 4));
    // Wheel 0 has rows 0..11, so row 12 is refused and nothing is recorded.
    EXPECT_FALSE(driver.pick(picker, 0, 12));
    EXPECT_EQ(wheels->picks, std::vector<std::string>{"0:4"});
    EXPECT_EQ(picker->titleForRow(4, 0), "M5");

    auto datePicker = std::make_shared<DatePicker>();
    window->addSubview(datePicker);
    // Seconds since the reference date; the minimum and every expected date below are offsets from
    // this one value.
    const double now = fnd::now().timeIntervalSinceReferenceDate();
    datePicker->setMinimumDate(fnd::Date(now));
    datePicker->setMinuteInterval(15);
    int changes = 0;
    datePicker->addAction([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
    // One day before the minimum: the date is clamped to `now` and, as the next check relies on,
    // `changes` stays 0.
    datePicker->setDate(fnd::Date(now - 86400));
    EXPECT_EQ(datePicker->date().timeIntervalSinceReferenceDate(), now); // clamped, no action
    // 68 minutes after `now` lies 8 minutes from the 60-minute step and 7 from the 75-minute step,
    // so the picker should land on now + 75 minutes.
    EXPECT_TRUE(driver.pickDate(datePicker, fnd::Date(now + 3600 + 8 * 60)));
    EXPECT_EQ(datePicker->date().timeIntervalSinceReferenceDate(), now + 3600 + 15 * 60); // nearest quarter
    // Only the driver's pick fired ValueChanged; the clamped setDate did not.
    EXPECT_EQ(changes, 1);
}

// A wheel of thousands of rows shown by views: only the rows in sight are
// asked for, and the views of the last drawing come back for reuse.
struct ViewWheel : PickerViewDataSource, PickerViewDelegate {
    // Rows in the order the picker asked for their views, kept across both renders.
    std::vector<int> asked;
    // Calls that came with a view to reuse; the bool adds 1 when `reusing` is set.
    int reused = 0;
    int numberOfComponentsInPickerView(PickerView&) override { return 1; }
    int numberOfRowsInComponent(PickerView&, int) override { return 1860; }
    std::shared_ptr<View> viewForRow(PickerView&, int row, int,
                                     const std::shared_ptr<View>& reusing) override {
        asked.push_back(row);
        reused += reusing != nullptr;
        // Handing the offered view back lets the next drawing offer it again for the same row.
        return reusing ? reusing : std::make_shared<View>();
    }
};

TEST_F(WidgetTests, PickerAsksForTheViewsOfTheRowsInSightOnly) {
    auto picker = std::make_shared<PickerView>();
    auto wheel = std::make_shared<ViewWheel>();
    picker->setDataSource(wheel);
    picker->setDelegate(wheel);
    // Selected before the picker is in the window, so the first render is already centred on row
    // 930 of 1860.
    picker->selectRow(930, 0, false);
    window->addSubview(picker);
    renderImage(*window, 1);
    ASSERT_FALSE(wheel->asked.empty());
    // At most 11 rows are asked for, each within 5 rows of the selection, rather than all 1860.
    EXPECT_LE(wheel->asked.size(), 11u);
    for (int row : wheel->asked) {
        EXPECT_NEAR(row, 930, 5);
    }
    // The first drawing has no earlier views, so no call got one to reuse.
    EXPECT_EQ(wheel->reused, 0);
    const std::size_t first = wheel->asked.size();
    picker->setNeedsDisplay();
    renderImage(*window, 1);
    // After a redraw every row asked on the first pass comes back with a view to reuse, so
    // `reused` equals the first pass's count.
    EXPECT_EQ(wheel->reused, int(first));
}

// Two fingers moving apart scale by their distance; one finger does not pinch.
TEST_F(WidgetTests, PinchScalesByTheFingersDistance) {
    // The view spans the fingers' area, so every touch at y 240 lands on it.
    auto view = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->addSubview(view);
    std::vector<std::pair<GestureRecognizerState, double>> seen;
    // Called on each recognizer state change; records the state and the scale it reports then.
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        seen.emplace_back(g.state(), static_cast<PinchGestureRecognizer&>(g).scale());
    });
    view->addGestureRecognizer(pinch);
    // Builds one touch per x at y 240; touches of a later phase take the view stored on the first
    // touch of the earlier set, so they follow the same gesture.
    auto touches = [&](std::vector<double> xs, TouchPhase phase, const TouchSet* from) {
        TouchSet set;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            Touch t;
            t.phase = phase;
            t.windowLocation = {xs[i], 240};
            if (from) {
                t.view = (*from)[0].view;
            }
            set.push_back(t);
        }
        return set;
    };
    // Fingers 40 apart.
    auto began = touches({140, 180}, TouchPhase::Began, nullptr);
    window->sendTouches(TouchPhase::Began, began);
    // Fingers now 80 apart: 80 / 40 gives the scale of 2.0 expected with Began.
    auto moved = touches({120, 200}, TouchPhase::Moved, &began);
    window->sendTouches(TouchPhase::Moved, moved);
    // Fingers 120 apart; only the Ended state is checked, not the scale.
    auto ended = touches({100, 220}, TouchPhase::Ended, &began);
    window->sendTouches(TouchPhase::Ended, ended);
    // Two callbacks: Began arrives on the first move, not when the fingers touch down, then Ended.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::pair(GestureRecognizerState::Began, 2.0));
    EXPECT_EQ(seen[1].first, GestureRecognizerState::Ended);

    seen.clear();
    // One finger moving from 140 to 200 never starts a pinch, so the handler is never called.
    auto one = touches({140}, TouchPhase::Began, nullptr);
    window->sendTouches(TouchPhase::Began, one);
    auto oneMoved = touches({200}, TouchPhase::Moved, &one);
    window->sendTouches(TouchPhase::Moved, oneMoved);
    auto oneEnded = touches({200}, TouchPhase::Ended, &one);
    window->sendTouches(TouchPhase::Ended, oneEnded);
    EXPECT_TRUE(seen.empty());
}

// `allow` answers the should-dismiss question; `dismissed` counts did-dismiss calls.
struct PopoverLog : PopoverControllerDelegate {
    bool allow = false;
    int dismissed = 0;
    bool popoverControllerShouldDismissPopover(PopoverController&) override { return allow; }
    void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
};

TEST_F(WidgetTests, PopoverAsksBeforeAnOutsideTapDismisses) {
    // The tablet is configured first and a new window made after it, so the popover is placed in
    // that window.
    dev::Device::configureTablet();
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto anchor = std::make_shared<View>(Rect(100, 100, 50, 30));
    window->addSubview(anchor);
    auto content = std::make_shared<ViewController>();
    content->setContentSizeForViewInPopover(Size(300, 400));
    auto popover = std::make_shared<PopoverController>(content);
    auto delegate = std::make_shared<PopoverLog>();
    popover->setDelegate(delegate);
    popover->presentFromRect(anchor->bounds(), anchor, PopoverArrowDirection::Any, true);
    ASSERT_TRUE(popover->isPopoverVisible());
    // The anchor spans y 100 to 130 near the top, so with any arrow allowed the panel goes below
    // it, arrow up, starting at or below y 130.
    EXPECT_EQ(popover->arrowDirection(), PopoverArrowDirection::Up);
    EXPECT_GE(popover->panelFrame().y(), 130);
    EXPECT_EQ(content->appearance(), ViewController::Appearance::Appeared);
    // The anchor is under the popover's outside area: a tap there asks the delegate.
    EXPECT_FALSE(driver.tap(anchor));
    // The outside tap is handled, but the delegate refuses, so the popover stays up.
    EXPECT_TRUE(driver.tapOutsidePopover());
    EXPECT_TRUE(popover->isPopoverVisible());
    delegate->allow = true;
    // With `allow` set, a tap far from the panel dismisses it: one did-dismiss call and the
    // content disappears.
    driver.tapAt(Point(700, 1000));
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_EQ(content->appearance(), ViewController::Appearance::Disappeared);
    // Passthrough views stay usable; dismissing in code tells nobody.
    popover->setPassthroughViews({anchor});
    popover->presentFromRect(anchor->bounds(), anchor, PopoverArrowDirection::Any, false);
    EXPECT_TRUE(driver.tap(anchor));
    // Dismissing in code skips the delegate, so `dismissed` stays 1.
    popover->dismiss(false);
    EXPECT_EQ(delegate->dismissed, 1);
}

TEST_F(WidgetTests, PopoverBesideItsAnchorTakesTheSideWhereItFits) {
    dev::Device::configureTablet();
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto content = std::make_shared<ViewController>();
    content->setContentSizeForViewInPopover(Size(320, 200));
    struct Case {
        Rect anchor;
        unsigned arrows;
        unsigned arrow; // the side taken: arrow left = to the anchor's right
    };
    const unsigned leftRight = PopoverArrowDirection::Left | PopoverArrowDirection::Right;
    // The first two anchors leave room on only one side; the last two restrict the popover to one
    // side, which it takes as asked.
    const std::vector<Case> cases = {
        {Rect(50, 300, 100, 50), leftRight, PopoverArrowDirection::Left},
        {Rect(600, 300, 100, 50), leftRight, PopoverArrowDirection::Right},
        {Rect(600, 300, 100, 50), PopoverArrowDirection::Left, PopoverArrowDirection::Left}, // as asked
        {Rect(300, 300, 100, 50), PopoverArrowDirection::Right, PopoverArrowDirection::Right},
    };
    for (const Case& c : cases) {
        auto anchor = std::make_shared<View>(c.anchor);
        window->addSubview(anchor);
        auto popover = std::make_shared<PopoverController>(content);
        popover->presentFromRect(anchor->bounds(), anchor, c.arrows, false);
        EXPECT_EQ(popover->arrowDirection(), c.arrow) << c.anchor.description();
        // The panel must clear its anchor only when it could choose its side.
        if (c.arrows == leftRight) {
            EXPECT_FALSE(popover->panelFrame().intersects(c.anchor)) << c.anchor.description();
        }
        // Dismissing and removing the anchor lets the next case start with an empty window; the
        // one content controller is shared by every popover.
        popover->dismiss(false);
        anchor->removeFromSuperview();
    }
}

TEST_F(WidgetTests, APopoverPointsAtItsAnchorStaysBelowTheStatusBarAndTakesANewContentSize) {
    dev::Device::configureTablet();
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    // A day near the top of the screen, as a calendar row scrolled up shows it.
    auto anchor = std::make_shared<View>(Rect(545, 30, 106, 50));
    window->addSubview(anchor);
    auto content = std::make_shared<ViewController>();
    content->setContentSizeForViewInPopover(Size(320, 96));
    auto popover = std::make_shared<PopoverController>(content);
    popover->presentFromRect(anchor->bounds(), anchor,
                             PopoverArrowDirection::Left | PopoverArrowDirection::Right, false);
    // The panel is the content plus 16 each way (320 + 16, 96 + 16); it ends at x 532, short of
    // the day at 545, and its top is held at 25 though the day starts at 30.
    EXPECT_EQ(popover->panelFrame(), Rect(196, 25, 336, 112)) << "to the day's left, below the status bar";
    // The tip sits on the day's left edge, x 545, at its mid-height, 30 + 50 / 2 = 55.
    EXPECT_EQ(popover->arrowTip(), Point(545, 55)) << "pointing at the day";

    // The content grows (a list turned into an event's page): the panel and the content follow.
    popover->setPopoverContentSize(Size(320, 600), true);
    // Height 600 + 16 = 616; the panel keeps its origin and the content view takes the new size.
    EXPECT_EQ(popover->panelFrame(), Rect(196, 25, 336, 616));
    EXPECT_EQ(content->view()->frame().size, Size(320, 600));
    // Taller than the screen allows: cut to it.
    popover->setPopoverContentSize(Size(320, 2000), false);
    // A 2000-high content is cut to a 994-high panel, ending at y 1019, and the tip does not move.
    EXPECT_EQ(popover->panelFrame(), Rect(196, 25, 336, 994));
    EXPECT_EQ(popover->arrowTip(), Point(545, 55));
    popover->dismiss(false);

    // Under a button in the screen's corner the panel stops at the edge and the arrow still points at it.
    auto corner = std::make_shared<View>(Rect(738, 26, 26, 30));
    window->addSubview(corner);
    popover->presentFromRect(corner->bounds(), corner, PopoverArrowDirection::Up, false);
    // The corner spans x 738 to 764; the panel's right edge stops at 763.
    EXPECT_EQ(popover->panelFrame().maxX(), 763);
    // The tip stays on the corner's middle, 738 + 26 / 2 = 751, at its bottom, 26 + 30 = 56.
    EXPECT_EQ(popover->arrowTip(), Point(751, 56));
    popover->dismiss(false);
}

// Accepts only one-character changes, so typing goes through letter by letter and a two-letter
// paste is refused whole; the cancel handler also ends editing.
struct SearchLog : SearchBarDelegate {
    std::vector<std::string> calls;
    bool shouldChangeTextInRange(SearchBar&, TextRange, const std::string& s) override {
        return s.size() == 1;
    }
    void textDidChange(SearchBar&, const std::string& t) override { calls.push_back("change " + t); }
    void searchBarSearchButtonClicked(SearchBar&) override { calls.push_back("search"); }
    void searchBarCancelButtonClicked(SearchBar& b) override {
        calls.push_back("cancel");
        b.resignFirstResponder();
    }
};

TEST_F(WidgetTests, SearchBarForwardsToItsDelegate) {
    auto bar = std::make_shared<SearchBar>();
    auto log = std::make_shared<SearchLog>();
    bar->setDelegate(log);
    bar->setShowsCancelButton(true);
    window->addSubview(bar);
    // Both letters are accepted, each logging the text so far: "change a", then "change ab".
    EXPECT_EQ(driver.type(bar->textField(), "ab"), 2u);
    EXPECT_FALSE(driver.paste(bar->textField(), "cd")); // pastes are refused whole
    // Return is reported as not handled, yet the search callback is logged.
    EXPECT_TRUE(driver.pressReturn(bar->textField()) == false);
    EXPECT_TRUE(driver.tapTitle("Cancel"));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"change a", "change ab", "search", "cancel"}));
    EXPECT_FALSE(bar->textField()->isEditing());
    // The cancel button sits to the right of the text field.
    EXPECT_LT(bar->textField()->frame().maxX(), bar->cancelButton()->frame().minX());
}

// Logs every question with its URL and numeric navigation type, refuses any URL containing
// "blocked", and logs each finish or failure code.
struct WebLog : WebViewDelegate {
    std::vector<std::string> calls;
    bool shouldStartLoadWithRequest(WebView&, const std::string& url, WebViewNavigationType type) override {
        calls.push_back("ask " + url + " " + std::to_string(static_cast<int>(type)));
        return url.find("blocked") == std::string::npos;
    }
    void webViewDidFinishLoad(WebView& w) override { calls.push_back("finish " + w.currentURL()); }
    void didFailLoadWithError(WebView&, const fnd::Error& e) override {
        calls.push_back("fail " + std::to_string(e.code));
    }
};

TEST_F(WidgetTests, WebViewAsksBeforeEveryNavigation) {
    auto web = std::make_shared<WebView>();
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    // The login page redirects to home, "out" redirects to a blocked URL, and every other page
    // echoes its URL in its HTML.
    web->setLoader([](const std::string& url) {
        WebPage page;
        if (url == "https://a.test/login") {
            page.redirectTo = "https://a.test/home";
        } else if (url == "https://a.test/out") {
            page.redirectTo = "https://blocked.test/";
        } else {
            page.html = "<p>" + url + "</p>";
        }
        return page;
    });
    EXPECT_TRUE(web->loadRequest("https://a.test/login"));
    // The load runs later, so the view is still loading until `runUntilIdle`.
    EXPECT_TRUE(web->isLoading());
    runUntilIdle();
    EXPECT_EQ(web->currentURL(), "https://a.test/home");
    EXPECT_EQ(web->html(), "<p>https://a.test/home</p>");
    // The delegate refuses this link at once, so clickLink returns false and nothing loads.
    EXPECT_FALSE(web->clickLink("https://blocked.test/x"));
    EXPECT_TRUE(web->clickLink("https://a.test/out"));
    runUntilIdle();
    // Loads and redirects are asked with type 5, link clicks with type 0; the refused redirect
    // from "out" ends in failure 102 while the view stays on home.
    EXPECT_EQ(log->calls, (std::vector<std::string>{
                              "ask https://a.test/login 5", "ask https://a.test/home 5",
                              "finish https://a.test/home", "ask https://blocked.test/x 0",
                              "ask https://a.test/out 0", "ask https://blocked.test/ 5", "fail 102"}));
    EXPECT_EQ(web->currentURL(), "https://a.test/home");
    // The login redirect and the failed click left no page to go back to.
    EXPECT_FALSE(web->canGoBack());
    web->clickLink("https://a.test/page2");
    runUntilIdle();
    EXPECT_TRUE(web->canGoBack());
    web->goBack();
    runUntilIdle();
    EXPECT_EQ(web->currentURL(), "https://a.test/home");
    // Going back from page2 to home leaves page2 ahead in the history.
    EXPECT_TRUE(web->canGoForward());
}

// Presented in the browser, a page goes to the application's URL opener,
// and the view waits for the browser to come back through its scheme.
TEST_F(WidgetTests, WebViewInTheBrowserWaitsForItsReturnScheme) {
    auto web = std::make_shared<WebView>();
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    web->setPresentation(WebViewPresentation::Browser);
    web->setReturnSchemes({"klconnect"});
    EXPECT_TRUE(web->loadRequest("https://m.test/dialog/feed?to=1"));
    runUntilIdle();
    // The page goes to the application's opener instead of loading in the view.
    EXPECT_EQ(Application::shared().openedURLs(),
              std::vector<std::string>{"https://m.test/dialog/feed?to=1"});
    EXPECT_TRUE(web->isAwaitingReturn());

    EXPECT_FALSE(Application::shared().handleOpenURL("other://success"));
    // The scheme matches in any letter case; the return URL passes through the delegate and
    // finishes like a load.
    EXPECT_TRUE(Application::shared().handleOpenURL("KLConnect://success?post_id=7"));
    EXPECT_FALSE(web->isAwaitingReturn());
    // The wait ends with the first matching return, so a second one is not handled.
    EXPECT_FALSE(Application::shared().handleOpenURL("klconnect://success?post_id=8")); // taken once
    EXPECT_EQ(log->calls, (std::vector<std::string>{"ask https://m.test/dialog/feed?to=1 5",
                                                    "finish https://m.test/dialog/feed?to=1",
                                                    "ask KLConnect://success?post_id=7 5",
                                                    "finish KLConnect://success?post_id=7"}));

    // A page no application can show fails the load.
    auto nowhere = std::make_shared<WebView>();
    auto nowhereLog = std::make_shared<WebLog>();
    nowhere->setDelegate(nowhereLog);
    nowhere->setPresentation(WebViewPresentation::Browser);
    // No application shows this scheme, so the load fails with kWebViewErrorCannotShowURL and
    // nothing is awaited.
    nowhere->loadRequest("gopher://m.test/");
    runUntilIdle();
    EXPECT_EQ(nowhereLog->calls,
              (std::vector<std::string>{"ask gopher://m.test/ 5",
                                        "fail " + std::to_string(kWebViewErrorCannotShowURL)}));
    EXPECT_FALSE(nowhere->isAwaitingReturn());
}

TEST_F(WidgetTests, MapRegionIsClampedAndReported) {
    // Counts each region change reported.
    struct Log : MapViewDelegate {
        int changes = 0;
        void regionDidChangeAnimated(MapView&, bool) override { ++changes; }
    };
    auto map = std::make_shared<MapView>(Rect(0, 0, 300, 150));
    auto log = std::make_shared<Log>();
    map->setDelegate(log);
    map->setRegion({{50.08, 14.42}, {0.5, 0.5}});
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{50.08, 14.42}));
    // Latitude 95 is clamped to 90; longitude 190 wraps to 190 - 360 = -170.
    map->setCenterCoordinate({95, 190});
    EXPECT_EQ(map->centerCoordinate().latitude, 90);
    EXPECT_NEAR(map->centerCoordinate().longitude, -170, 1e-9);
    // One report for each of the two region changes.
    EXPECT_EQ(log->changes, 2);
    const auto fit = map->regionThatFits({{0, 0}, {10, 10}});
    // The view is 300 by 150, so a fitting region spans twice as much longitude as latitude.
    EXPECT_NEAR(fit.span.longitudeDelta / fit.span.latitudeDelta, 2, 1e-9);
    map->setRegion({{0, 0}, {10, 20}});
    EXPECT_EQ(map->convertCoordinateToPoint({0, 0}), Point(150, 75));
    // With spans 10 and 20 centred on 0,0, moving half a span north and east from the centre (150,
    // 75) reaches the top-right corner (300, 0).
    EXPECT_EQ(map->convertCoordinateToPoint({5, 10}), Point(300, 0));
    map->addAnnotation({{1, 1}, "Home", ""});
    EXPECT_EQ(map->annotations().size(), 1u);
}

} // namespace
