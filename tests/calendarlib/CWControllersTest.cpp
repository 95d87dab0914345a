/*
 * Tests the calendar library's controller layer and free helpers. It covers request tracking on
 * view controllers, the loading strip, and a table controller that rebuilds its subviews after
 * unloading while keeping its scroll offset. It also covers the application delegate's window and
 * startup hook, the helper functions, and JSON parsing both inline and through a background step
 * whose answers come back on the main thread. Most tests build their own objects; only the
 * delegate test goes through the shared ui::Application. The background tests poll with waitFor
 * until a callback's effect shows, because the callbacks run asynchronously.
 */
#include "CalendarLibTestSupport.h"
#include "calendarlib/CWAppDelegate.h"
#include "calendarlib/CWTableViewController.h"
#include "calendarlib/CWViewCategory.h"
#include "calendarlib/CWViewController.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ActivityIndicatorView.h"

#include <atomic>
#include <set>
#include <thread>

using namespace cw;

namespace {

// Copies the characters byte for byte into Data with no terminator, so raw input such as a lone
// 0xFF byte or an empty string reaches parseJSON unchanged.
fnd::Data bytes(std::string_view text) {
    return fnd::Data(text.begin(), text.end());
}

// One section of 100 fresh cells, so unlike the stock controller, which reports zero sections, the
// table has rows to show.
class RowsController : public CWTableViewController {
public:
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 100; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return std::make_shared<ui::TableViewCell>();
    }
};

// Keeps whatever window the application hands it and records one entry per startup call: the
// options' "source" string, or "(none)" when the options pointer is null.
class AppDelegate : public CWAppDelegate {
public:
    std::shared_ptr<ui::Window> window() override { return window_; }
    void setWindow(std::shared_ptr<ui::Window> w) override { window_ = std::move(w); }
    void applicationDidStartup(ui::Application&, const fnd::Dictionary* options) override {
        startups.push_back(options ? options->operator[]("source").asString() : "(none)");
    }
    std::shared_ptr<ui::Window> window_;
    std::vector<std::string> startups;
};

} // namespace

using CWControllersTest = CalendarLibTest;

// Requests are held as a list: removing an absent one does nothing, cancelling marks them but
// keeps them listed, and destroying the controller cancels whatever is still listed.
TEST_F(CWControllersTest, ViewControllerCancelsItsRequestsWhenItGoes) {
    auto url = *net::URL::parse("http://127.0.0.1:9/never");
    auto first = CWHTTPRequest::requestWithURL(url);
    auto second = CWHTTPRequest::requestWithURL(url);
    {
        auto controller = std::make_shared<CWViewController>();
        controller->addActiveRequest(first);
        controller->addActiveRequest(second);
        controller->removeActiveRequest(second);
        // The second removal must be ignored, leaving only the first request, so the count stays
        // 1.
        controller->removeActiveRequest(second); // not there any more
        EXPECT_EQ(controller->activeRequestCount(), 1u);
        controller->cancelActiveRequests();
        EXPECT_TRUE(first->isCancelled());
        EXPECT_EQ(controller->activeRequestCount(), 1u); // the list keeps them
        // Re-added just before the scope closes, so only the controller's destruction can cancel
        // it, which the check after the block relies on.
        controller->addActiveRequest(second);
    }
    EXPECT_TRUE(second->isCancelled());
}

// The spinner sits at the strip's centre, 320 / 2 = 160 and 44 / 2 = 22.
TEST_F(CWControllersTest, LoadingStripWithASpinner) {
    auto controller = std::make_shared<CWViewController>();
    auto strip = controller->loadingView();
    EXPECT_EQ(strip->frame(), gfx::Rect(0, 0, 320, 44));
    EXPECT_EQ(strip->autoresizingMask(), ui::Autoresizing::FlexibleWidth);
    ASSERT_EQ(strip->subviews().size(), 1u);
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(strip->subviews()[0]);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->style(), ui::ActivityIndicatorViewStyle::Gray);
    EXPECT_EQ(spinner->center(), gfx::Point(160, 22));
    strip->setFrame({0, 0, 480, 44});
    // Widening the strip to 480 moves the centre to 240, so the spinner must follow resizes rather
    // than keep a fixed position.
    EXPECT_EQ(spinner->center(), gfx::Point(240, 22)); // stays in the middle
    // The strip is built once and cached; viewDidUnload drops it, so the next call returns a new
    // one.
    EXPECT_EQ(controller->loadingView(), strip);
    controller->viewDidUnload();
    EXPECT_NE(controller->loadingView(), strip);
}

TEST_F(CWControllersTest, TableControllerKeepsItsScrollPositionAcrossUnloading) {
    auto controller = std::make_shared<RowsController>();
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    // Laying out the window loads the controller's view, which is when the table is created and
    // sized to the view's bounds.
    window->layoutTree();
    auto table = controller->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->frame(), controller->view()->bounds());
    EXPECT_EQ(table->dataSource().get(), static_cast<ui::TableViewDataSource*>(controller.get()));
    EXPECT_EQ(table->autoresizingMask(), ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    // This offset must survive the unload below and be applied to the rebuilt table.
    table->setContentOffset({0, 300});

    auto empty = controller->emptyView();
    auto bar = controller->searchBar();
    auto search = controller->searchBarDisplayController();
    EXPECT_EQ(empty->frame(), controller->view()->bounds());
    EXPECT_EQ(
        empty->imageView()->image()->size(),
        CWEmptyView::maskedImageWithImage(CWEmptyView::predefinedImage(CWEmptyViewImageSearch))->size());
    EXPECT_EQ(bar->frame(), gfx::Rect(0, 0, 320, 44));
    EXPECT_EQ(search->searchBar(), bar);
    EXPECT_EQ(search->delegate().get(), static_cast<ui::SearchDisplayDelegate*>(controller.get()));
    EXPECT_EQ(search->searchResultsDataSource().get(),
              static_cast<ui::TableViewDataSource*>(controller.get()));
    // The empty view and search bar are only built and wired up; inserting them into the view is
    // left to the caller.
    EXPECT_FALSE(empty->superview()); // placed by the caller
    EXPECT_FALSE(bar->superview());

    // The platform unloads the view of a controller off screen.
    window->setRootViewController(nullptr);
    // Clearing the view and then calling viewDidUnload copies the platform's unload order;
    // afterwards the table, empty view and search bar are all released.
    controller->setView(nullptr);
    controller->viewDidUnload();
    EXPECT_FALSE(controller->tableView());
    EXPECT_NE(controller->emptyView(), empty);
    EXPECT_NE(controller->searchBar(), bar);

    window->setRootViewController(controller);
    window->layoutTree();
    ASSERT_TRUE(controller->tableView());
    EXPECT_NE(controller->tableView(), table);
    // The new table starts at the old table's offset, (0, 300).
    EXPECT_EQ(controller->tableView()->contentOffset(), gfx::Point(0, 300));

    // Reading view() forces the load; with no overrides the stock controller reports zero
    // sections.
    auto plain = std::make_shared<CWTableViewController>(ui::TableViewStyle::Grouped);
    plain->view();
    EXPECT_EQ(plain->tableView()->style(), ui::TableViewStyle::Grouped);
    EXPECT_EQ(plain->numberOfSectionsInTableView(*plain->tableView()), 0);
}

// launch passes options whose "source" is "test"; the background and foreground round trip calls
// the hook again with no options, which gives the second entry, "(none)".
TEST_F(CWControllersTest, AppDelegateMakesTheWindowAndCallsTheStartupHook) {
    auto delegate = std::make_shared<AppDelegate>();
    auto& app = ui::Application::shared();
    app.setDelegate(delegate);
    EXPECT_TRUE(app.launch(fnd::Dictionary{{"source", "test"}}));
    auto window = std::dynamic_pointer_cast<CWWindow>(delegate->window());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->backgroundColor(), gfx::Color::black());
    // The window the delegate is given must match the main screen and become the key window.
    EXPECT_EQ(window->frame(), dev::Screen::main().bounds());
    app.enterBackground();
    app.enterForeground();
    EXPECT_EQ(delegate->startups, (std::vector<std::string>{"test", "(none)"}));
}

// firstObject and randomObject return null for an empty vector and otherwise point at an element.
TEST_F(CWControllersTest, SmallHelpers) {
    EXPECT_EQ(firstObject(std::vector<int>{}), nullptr);
    EXPECT_EQ(randomObject(std::vector<int>{}), nullptr);
    EXPECT_EQ(*firstObject(std::vector<int>{4, 5}), 4);
    const std::vector<int> one{7};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(*randomObject(one), 7);
    }
    const std::vector<int> three{1, 2, 3};
    std::set<int> seen;
    // 200 draws must reach all three elements, so the pick is not tied to one position.
    for (int i = 0; i < 200; ++i) {
        seen.insert(*randomObject(three));
    }
    EXPECT_EQ(seen.size(), 3u);

    auto scroller = std::make_shared<ui::ScrollView>(gfx::Rect(0, 0, 100, 100));
    scroller->setContentSize({100, 1000});
    scroller->setContentOffset({0, 500});
    // scrollToTop resets the offset from 500 to 0.
    scrollToTop(*scroller);
    EXPECT_EQ(scroller->contentOffset(), gfx::Point(0, 0));

    auto named = imageViewWithImageNamed("images/BlankImage_ContactTemplate");
    ASSERT_TRUE(named->image());
    // An image view made from a named image takes the image's size as its frame.
    EXPECT_EQ(named->frame().size, named->image()->size());
    EXPECT_EQ(imageViewWithFrame({1, 2, 3, 4})->frame(), gfx::Rect(1, 2, 3, 4));

    auto background = gfx::Image::create(2, 2, std::vector<uint32_t>(4, 0xFF000000));
    auto titled = buttonWithFrame({0, 0, 80, 30}, "Go", background);
    EXPECT_EQ(titled->buttonType(), ui::ButtonType::Custom);
    EXPECT_EQ(titled->titleForState(ui::ControlState::Normal), "Go");
    EXPECT_EQ(titled->backgroundImageForState(ui::ControlState::Normal), background);

    auto icon = gfx::Image::create(30, 30, std::vector<uint32_t>(900, 0xFF0000FF));
    auto pressed = gfx::Image::create(30, 30, std::vector<uint32_t>(900, 0xFFFF0000));
    int taps = 0;
    // The button's touch-up action and the item's own trigger both run the same block, so taps
    // reaches 2.
    auto item = barButtonItemWithImage(icon, pressed, [&] { ++taps; });
    auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_TRUE(button);
    // The custom button is sized to the 30 by 30 icon.
    EXPECT_EQ(button->frame(), gfx::Rect(0, 0, 30, 30));
    EXPECT_EQ(button->imageForState(ui::ControlState::Highlighted), pressed);
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    item->trigger();
    EXPECT_EQ(taps, 2);
}

TEST_F(CWControllersTest, JsonParsing) {
    auto object = parseJSON(
        bytes(
            R"({"name":"Anna","age":31,"tags":["a","b"],"big":18446744073709551615,"ok":true,"none":null,"pi":3.5})"),
        0);
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["name"].asString(), "Anna");
    EXPECT_EQ((*object)["age"].asInteger(), 31);
    EXPECT_EQ((*object)["tags"][1].asString(), "b");
    // The largest unsigned 64-bit value still parses and reads back as a real.
    EXPECT_DOUBLE_EQ((*object)["big"].asReal(), 18446744073709551615.0);
    EXPECT_TRUE((*object)["ok"].asBool());
    EXPECT_TRUE((*object)["none"].isNull());
    EXPECT_DOUBLE_EQ((*object)["pi"].asReal(), 3.5);

    // Failing cases include truncated input, a trailing comma, empty input and invalid UTF-8. 600
    // nested arrays fail while 500 parse, so the nesting limit lies between the two. Every failure
    // must report the corrupt-data code in the JSON error domain.
    struct Case {
        std::string text;
        unsigned options;
        bool ok;
    } cases[] = {
        {"[1, 2]", 0, true},
        {"\"just text\"", 0, false}, // a fragment needs the option
        {"\"just text\"", CWJSONReadingAllowFragments, true},
        {"12", CWJSONReadingAllowFragments | CWJSONReadingMutableContainers, true},
        {"{\"a\":", 0, false},
        {"[1,]", 0, false},
        {"", 0, false},
        {"{\"bad\": \"\xff\"}", 0, false}, // not UTF-8
        {std::string(600, '[') + std::string(600, ']'), 0, false},
        {std::string(500, '[') + std::string(500, ']'), 0, true},
    };
    for (const auto& c : cases) {
        // The trace is cut to 20 characters so that the 1200-character inputs stay readable.
        SCOPED_TRACE(c.text.substr(0, 20));
        auto parsed = parseJSON(bytes(c.text), c.options);
        EXPECT_EQ(parsed.ok(), c.ok);
        if (!parsed) {
            EXPECT_EQ(parsed.error().domain, kCWJSONErrorDomain);
            EXPECT_EQ(parsed.error().code, kCWJSONReadingCorruptError);
        }
    }
}

// The transform step runs off the main thread and maps n = 2 to 20; the result callback then runs
// on the main thread with the original controller.
TEST_F(CWControllersTest, JsonInTheBackgroundAnswersOnTheMainThread) {
    auto controller = std::make_shared<ui::ViewController>();
    std::atomic<bool> backgroundOffMain{false}, errorOffMain{false};
    fnd::Array answers;
    std::atomic<int> errors{0};
    processJSONDataInBackground(
        controller, bytes(R"({"n": 2})"),
        [&](ui::ViewController& c, const fnd::Value& v) {
            EXPECT_TRUE(fnd::RunLoop::isMainThread());
            EXPECT_EQ(&c, controller.get());
            answers.push_back(v);
        },
        [&](ui::ViewController&, fnd::Value v) {
            backgroundOffMain = !fnd::RunLoop::isMainThread();
            return fnd::Value(v["n"].asInteger() * 10);
        });
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
    EXPECT_TRUE(backgroundOffMain);
    EXPECT_EQ(answers[0].asInteger(), 20);

    // Invalid data: dropped without an error handler, handed to it (off the main thread) with one.
    processJSONDataInBackground(controller, bytes("{oops"),
                                [&](ui::ViewController&, const fnd::Value& v) { answers.push_back(v); });
    processJSONDataInBackground(
        controller, bytes("{oops"), [&](ui::ViewController&, const fnd::Value& v) { answers.push_back(v); },
        {},
        [&](ui::ViewController&, const fnd::Error& e) {
            errorOffMain = !fnd::RunLoop::isMainThread();
            EXPECT_EQ(e.code, kCWJSONReadingCorruptError);
            ++errors;
        });
    ASSERT_TRUE(waitFor([&] { return errors == 1; }));
    // Extra pumping gives the dropped request time to call back before the size check.
    pump(0.1);
    EXPECT_TRUE(errorOffMain);
    EXPECT_EQ(answers.size(), 1u);
}

namespace {

// Notes on which thread it went away.
class Watched : public ui::ViewController {
public:
    explicit Watched(std::atomic<int>& endedOn) : endedOn_(endedOn) {}
    // 1 means the controller was destroyed on the main thread and 2 means elsewhere; 0 means it
    // still lives.
    ~Watched() override { endedOn_ = fnd::RunLoop::isMainThread() ? 1 : 2; }

private:
    // A reference to the test's counter, which must outlive the controller.
    std::atomic<int>& endedOn_;
};

} // namespace

// This runs for both a failing and a succeeding parse. The background step waits until the test
// has dropped its own pointer, so that the pending work holds the last reference. The controller
// must still be destroyed on the main thread.
TEST_F(CWControllersTest, AControllerLetGoOfDuringParsingEndsOnTheMainThread) {
    for (const char* text : {"{oops", R"({"n": 1})"}) {
        SCOPED_TRACE(text);
        std::atomic<int> endedOn{0};
        std::atomic<bool> released{false};
        auto controller = std::make_shared<Watched>(endedOn);
        // The background step waits until the caller let go of the controller.
        auto waitForRelease = [&] {
            while (!released) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        processJSONDataInBackground(
            controller, bytes(text), [](ui::ViewController&, const fnd::Value&) {},
            [&](ui::ViewController&, fnd::Value v) {
                waitForRelease();
                return v;
            },
            [&](ui::ViewController&, const fnd::Error&) { waitForRelease(); });
        // The reset has to come before the flag is set; otherwise the background step could finish
        // while the test still holds the controller.
        controller.reset();
        released = true;
        ASSERT_TRUE(waitFor([&] { return endedOn != 0; }));
        EXPECT_EQ(endedOn, 1);
    }
}
