// The desktop window driven as a person would: an X server of the test's own
// (Xvfb), real input through the X server (xdotool, which uses the XTest
// extension), and the window's pixels read back from the server.

#include "platform/ui/Display.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XTools.h"
#include "tools/uidemo/DemoScreen.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

testsupport::VirtualDisplay* gServer = nullptr;

struct Terminations : ui::ApplicationDelegate {
    int count = 0;
    void applicationWillTerminate(ui::Application&) override { ++count; }
};

class DisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gServer = new testsupport::VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(gServer->started()) << gServer->error();
        ui::Application::shared().reset();
        ui::Application::shared().setDelegate(terminations);
    }
    void TearDown() override {
        screen.reset();
        ui::Application::shared().reset();
        display.reset();
    }

    void open(ui::DisplayOptions options) {
        options.caretBlinks = false; // pictures must not depend on the moment
        auto opened = ui::Display::open(options);
        ASSERT_TRUE(opened) << opened.error().localizedDescription();
        display = std::move(*opened);
        const std::uint64_t shownWindow = display->nativeWindowId();
        screen = uidemo::DemoScreen::make();
        ASSERT_TRUE(waitFor([&] { return display->frameCount() > 0; }));
        // Drawing keeps the window that was shown (tools that found it still reach it).
        EXPECT_EQ(display->nativeWindowId(), shownWindow);
    }

    static bool waitFor(std::function<bool()> done) {
        return fnd::RunLoop::main().runUntil(std::move(done), 10);
    }
    // Lets whatever the input caused settle and be drawn: animations end, then a little more.
    static void settle() {
        auto& loop = fnd::RunLoop::main();
        loop.runUntil([&] { return loop.time() >= ui::Animations::runningUntil(); }, 10);
        loop.runUntil([] { return false; }, 0.1);
    }

    std::vector<std::string> at(const ui::View& view, ui::Point local) const {
        const ui::Point p = view.transformToRootParent().apply(local);
        const double scale = display->options().scale;
        return {"mousemove", "--window", std::to_string(display->nativeWindowId()),
                std::to_string(std::lround(p.x * scale)), std::to_string(std::lround(p.y * scale))};
    }
    static std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static void xdotool(const std::vector<std::string>& args) {
        ASSERT_EQ(testsupport::runProgram("xdotool", args), 0) << "xdotool failed";
    }
    void click(const ui::View& view) { xdotool(then(at(view, view.bounds().center()), {"click", "1"})); }

    // The window's pixels on the X server against the headless render of the same state.
    void expectScreenshotMatchesRender() {
        display->displayIfNeeded();
        auto shown = testsupport::grabWindow(display->nativeWindowId());
        ASSERT_TRUE(shown);
        // MORVAINES_SCREENSHOTS=<folder> keeps the pictures for a person to look at.
        if (const char* dir = std::getenv("MORVAINES_SCREENSHOTS")) {
            static int n = 0;
            (void)shown->writePNG(std::string(dir) + "/window-" + std::to_string(++n) + ".png");
        }
        auto rendered = ui::renderScreenAt(display->lastFrameTime());
        ASSERT_TRUE(rendered);
        const std::size_t total = std::size_t(rendered->pixelWidth()) * std::size_t(rendered->pixelHeight());
        EXPECT_EQ(shown->pixelWidth(), rendered->pixelWidth());
        EXPECT_EQ(shown->pixelHeight(), rendered->pixelHeight());
        // The same pixels: the X server keeps exactly what the window drew.
        EXPECT_LE(testsupport::softenedDifference(*shown, *rendered, 8), total / 1000);
    }

    std::shared_ptr<Terminations> terminations = std::make_shared<Terminations>();
    std::unique_ptr<ui::Display> display;
    std::shared_ptr<uidemo::DemoScreen> screen;
};

TEST_F(DisplayTest, ClicksDragsTypesAndAnswersAlertsThroughTheWindow) {
    open({});
    ASSERT_EQ(display->pixelWidth(), 640);
    ASSERT_EQ(display->pixelHeight(), 1136);
    auto table = screen->table();

    // A click on a row chooses it.
    auto cell = table->cellForRowAtIndexPath(ui::IndexPath{0, 2});
    ASSERT_TRUE(cell);
    click(*cell);
    ASSERT_TRUE(waitFor([&] { return !screen->chosenRows().empty(); }));
    EXPECT_EQ(screen->chosenRows(), (std::vector<ui::IndexPath>{{0, 2}}));

    // A drag moves the content with the pointer and glides on; it chooses nothing.
    const ui::Point middle = table->bounds().center();
    auto drag = then(at(*table, middle), {"mousedown", "1"});
    for (int step = 1; step <= 8; ++step) {
        drag = then(drag, {"sleep", "0.02"});
        drag = then(drag, at(*table, ui::Point(middle.x, middle.y - 20 * step)));
    }
    xdotool(then(drag, {"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return table->contentOffset().y > 100 && !table->isDecelerating(); }));
    EXPECT_EQ(screen->chosenRows().size(), 1u);
    const double afterDrag = table->contentOffset().y;

    // The wheel scrolls the table under the pointer.
    xdotool(then(at(*table, table->bounds().center()), {"click", "5"}));
    ASSERT_TRUE(waitFor([&] { return table->contentOffset().y > afterDrag; }));

    // Typing with a caret move goes through the field's delegate path.
    auto field = screen->field();
    click(*field);
    ASSERT_TRUE(waitFor([&] { return field->isEditing(); }));
    xdotool({"type", "--delay", "30", "Helo"});
    ASSERT_TRUE(waitFor([&] { return field->text() == "Helo"; }));
    xdotool({"key", "Left"});
    xdotool({"type", "l"});
    ASSERT_TRUE(waitFor([&] { return field->text() == "Hello"; }));
    EXPECT_EQ(field->selectedRange(), (ui::TextRange{4, 0}));
    xdotool({"key", "End", "BackSpace", "shift+Left", "shift+Left"});
    ASSERT_TRUE(waitFor([&] { return field->selectedRange() == ui::TextRange{2, 2}; }));
    EXPECT_EQ(field->text(), "Hell");
    settle();
    expectScreenshotMatchesRender();

    // An alert: answered once by a click on its button, once by Escape.
    click(*screen->alertButton());
    ASSERT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().size() == 1; }));
    settle();
    expectScreenshotMatchesRender();
    auto alert = ui::AlertView::visibleAlerts().front();
    click(*alert->buttons()[1]);
    ASSERT_TRUE(waitFor([&] { return screen->alertAnswers().size() == 1; }));
    EXPECT_EQ(screen->alertAnswers().front(), 1);
    click(*screen->alertButton());
    ASSERT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().size() == 1; }));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return screen->alertAnswers().size() == 2; }));
    EXPECT_EQ(screen->alertAnswers().back(), 0);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // Closing the window ends the application through its will-terminate path.
    ASSERT_TRUE(testsupport::requestClose(display->nativeWindowId()));
    ASSERT_TRUE(waitFor([&] { return terminations->count == 1; }));
    EXPECT_FALSE(display->isOpen());
}

TEST_F(DisplayTest, AnIdleWindowDrawsNothingUntilSomethingChanges) {
    open({});
    settle();
    const auto frames = display->frameCount();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(display->frameCount(), frames);
    screen->field()->setText("Changed");
    ASSERT_TRUE(waitFor([&] { return display->frameCount() == frames + 1; }));
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(display->frameCount(), frames + 1);
}

// The network activity spinner turns: a frame for each of its steps (twelve
// a second), not one for every tick of the frame timer, and none once the
// indicator is gone.
TEST_F(DisplayTest, ATurningSpinnerDrawsAFrameForEachStepAndStopsWithIt) {
    open({});
    settle();
    auto& app = ui::Application::shared();
    const auto idle = display->frameCount();
    app.setNetworkActivityIndicatorVisible(true);
    fnd::RunLoop::main().runUntil([] { return false; }, 0.5);
    const auto turning = display->frameCount() - idle;
    EXPECT_GE(turning, 3u);
    EXPECT_LE(turning, 8u); // 0.5 s of steps and the frame that showed it
    app.setNetworkActivityIndicatorVisible(false);
    ASSERT_TRUE(waitFor([&] { return display->frameCount() > idle + turning; }));
    const auto stopped = display->frameCount();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_LE(display->frameCount(), stopped + 1); // at most a step already due
}

TEST_F(DisplayTest, DeviceOrientationAndScaleSetTheScreenAndTheWindow) {
    ui::DisplayOptions options;
    options.device = ui::DeviceKind::Tablet;
    options.orientation = ui::DisplayOrientation::Landscape;
    options.scale = 1;
    open(options);
    EXPECT_EQ(display->pixelWidth(), 1024);
    EXPECT_EQ(display->pixelHeight(), 768);
    EXPECT_EQ(ui::Screen::main().bounds().size, gfx::Size(1024, 768));
    EXPECT_EQ(ui::Device::current().userInterfaceIdiom(), ui::UserInterfaceIdiom::Pad);
    expectScreenshotMatchesRender();
    // A second display cannot open while this one is.
    EXPECT_FALSE(ui::Display::open({}));
}

// What the window manager reports of the window, as SDL hands it on.
void pushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

TEST_F(DisplayTest, MinimisingSendsTheApplicationToTheBackgroundAndRestoringBringsItBack) {
    open({});
    auto& app = ui::Application::shared();
    app.launch();
    ASSERT_EQ(app.applicationState(), ui::ApplicationState::Active);
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    ASSERT_TRUE(waitFor([&] { return app.applicationState() == ui::ApplicationState::Background; }));
    EXPECT_TRUE(display->isMinimized());
    // Exposures while minimised change nothing; the restore brings it back.
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    ASSERT_TRUE(waitFor([&] { return app.applicationState() == ui::ApplicationState::Active; }));
    EXPECT_FALSE(display->isMinimized());
    display->raise();
    settle();
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
}

} // namespace
