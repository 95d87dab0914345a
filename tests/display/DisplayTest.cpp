// The desktop window driven as a person would (see WindowTestSupport.h):
// the demo screen of the user-interface layer's own pieces.

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "tests/display/WindowTestSupport.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/VirtualDisplay.h"
#include "tools/uidemo/DemoScreen.h"

#include <SDL.h>
#include <cstdlib>
#include <optional>

namespace {

struct Terminations : ui::ApplicationDelegate {
    int count = 0;
    void applicationWillTerminate(ui::Application&) override { ++count; }
};

class DisplayTest : public displaytest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ui::Application::shared().setDelegate(terminations);
    }
    void TearDown() override {
        screen.reset();
        WindowTest::TearDown();
    }

    void open(ui::DisplayOptions options) {
        openDisplay(options);
        const std::uint64_t shownWindow = display->nativeWindowId();
        screen = uidemo::DemoScreen::make();
        ASSERT_TRUE(waitFor([&] { return display->frameCount() > 0; }));
        // Drawing keeps the window that was shown (tools that found it still reach it).
        EXPECT_EQ(display->nativeWindowId(), shownWindow);
    }

    std::shared_ptr<Terminations> terminations = std::make_shared<Terminations>();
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

    // A drag moves the content with the pointer and glides on; it chooses
    // nothing, nor does it offer to delete a row.
    const ui::Point middle = table->bounds().center();
    auto drag = then(at(*table, middle), {"mousedown", "1"});
    for (int step = 1; step <= 8; ++step) {
        drag = then(drag, {"sleep", "0.02"});
        drag = then(drag, at(*table, ui::Point(middle.x, middle.y - 20 * step)));
    }
    xdotool(then(drag, {"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return table->contentOffset().y > 100 && !table->isDecelerating(); }));
    EXPECT_EQ(screen->chosenRows().size(), 1u);
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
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

// Another program destroying the window (xdotool windowclose, a window
// manager's kill) closes it as a person closing it does: the application
// ends through its will-terminate path, the display is still there, and
// the next window opens on it.
TEST_F(DisplayTest, AWindowDestroyedByAnotherProgramIsClosed) {
    open({});
    // (The run loop runs on for the next window.)
    display->setCloseHandler([] { ui::Application::shared().terminate(); });
    xdotool({"windowclose", std::to_string(display->nativeWindowId())});
    ASSERT_TRUE(waitFor([&] { return terminations->count == 1; }));
    EXPECT_FALSE(display->isOpen());
    EXPECT_EQ(display->lostDisplay(), "");
    screen.reset();
    display.reset();
    open({});
    EXPECT_TRUE(display->isOpen());
}

// A drag across a row is no click on it, whichever way it goes: left to
// right it does nothing, right to left it is a swipe that offers the row's
// Delete button. A click on the button deletes the row.
TEST_F(DisplayTest, ADragAcrossARowChoosesNothingAndRightToLeftOffersItsDeleteButton) {
    open({});
    auto table = screen->table();
    auto cell = table->cellForRowAtIndexPath(ui::IndexPath{0, 1});
    ASSERT_TRUE(cell);
    // The pointer pressed near one end of the row and moved 150 points
    // along it towards the other, as a hand moves a mouse.
    const auto dragAlong = [&](double from, double by) {
        const ui::Point start(from, cell->bounds().midY());
        auto drag = then(at(*cell, start), {"mousedown", "1"});
        for (int step = 1; step <= 6; ++step) {
            drag = then(drag, {"sleep", "0.02"});
            drag = then(drag, at(*cell, ui::Point(start.x + by / 6 * step, start.y)));
        }
        xdotool(then(drag, {"mouseup", "1"}));
    };
    dragAlong(40, 150);
    // Events come in order: once a later click has chosen its row, the drag is done.
    click(*table->cellForRowAtIndexPath(ui::IndexPath{0, 3}));
    ASSERT_TRUE(waitFor([&] { return !screen->chosenRows().empty(); }));
    EXPECT_EQ(screen->chosenRows(), (std::vector<ui::IndexPath>{{0, 3}})) << "the drag chose its row";
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());

    dragAlong(cell->bounds().maxX() - 40, -150);
    ASSERT_TRUE(waitFor([&] { return cell->deleteConfirmationButton() != nullptr; }));
    EXPECT_EQ(table->contentOffset().y, 0) << "the table did not scroll";
    settle();
    expectScreenshotMatchesRender();
    click(*cell->deleteConfirmationButton());
    ASSERT_TRUE(waitFor([&] { return screen->rowNumbers().size() == 999; }));
    EXPECT_EQ(screen->rowNumbers()[1], 3) << "Row 2 went";
    EXPECT_EQ(screen->chosenRows(), (std::vector<ui::IndexPath>{{0, 3}})) << "the swipe chose nothing";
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
    EXPECT_EQ(dev::Screen::main().bounds().size, gfx::Size(1024, 768));
    EXPECT_EQ(dev::Device::current().userInterfaceIdiom(), dev::UserInterfaceIdiom::Pad);
    expectScreenshotMatchesRender();
    // A second display cannot open while this one is.
    EXPECT_FALSE(ui::Display::open({}));
}

// Video started ahead (while the program has one thread) is the next
// display's: it opens on it, and closing the display ends it as a display
// that started its own; started once however often it is asked.
TEST_F(DisplayTest, VideoStartedAheadIsTakenOverByTheNextDisplay) {
    ui::DisplayOptions options;
    options.scale = 1;
    options.windowClass = "morvaines-test";
    ASSERT_TRUE(ui::Display::prepareVideo(options));
    ASSERT_TRUE(ui::Display::prepareVideo(options));
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    open(options);
    EXPECT_GT(display->frameCount(), 0u);
    EXPECT_FALSE(ui::Display::prepareVideo(options)) << "not while a display is open";
    screen.reset();
    display.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the video ends with the display";
    open(options);
    EXPECT_GT(display->frameCount(), 0u);
}

// The video is that of the driver the user names, else of the window
// systems the environment names and of no other: where none of them
// answers, SDL alone would start its offscreen driver, with no window.
TEST_F(DisplayTest, TheVideoIsTheNamedDriversOrANamedWindowSystemsAndNoOther) {
    const std::string unused = testsupport::unusedDisplayName();
    const std::string served = std::getenv("DISPLAY"); // the test's own X server
    using Setting = std::optional<std::string>;
    const struct Case {
        Setting driver, x11, wayland;
        const char* started; // the driver that runs; null: none, with the error
        int error;
    } cases[] = {
        {std::nullopt, unused, std::nullopt, nullptr, ui::kDisplayErrorUnreachable},
        // Without XDG_RUNTIME_DIR libwayland finds no socket of that name.
        {std::nullopt, std::nullopt, "wayland-0", nullptr, ui::kDisplayErrorUnreachable},
        {std::nullopt, std::nullopt, std::nullopt, nullptr, ui::kDisplayErrorNoneNamed},
        {"", "", "", nullptr, ui::kDisplayErrorNoneNamed},
        {"dummy", unused, std::nullopt, "dummy", 0},
        {"offscreen", std::nullopt, std::nullopt, "offscreen", 0},
        {std::nullopt, served, std::nullopt, "x11", 0},
        {"", served, "", "x11", 0},
    };
    testsupport::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver.value_or("-") + " " + c.x11.value_or("-") + " " + c.wayland.value_or("-"));
        testsupport::ScopedVariable driver("SDL_VIDEODRIVER", c.driver);
        testsupport::ScopedVariable x11("DISPLAY", c.x11);
        testsupport::ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        const fnd::Status started = ui::Display::prepareVideo({});
        if (!c.started) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error().code, c.error) << started.error().localizedDescription();
            EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
            continue;
        }
        ASSERT_TRUE(started) << started.error().localizedDescription();
        EXPECT_STREQ(SDL_GetCurrentVideoDriver(), c.started);
        // The display opened on it ends it as it closes.
        openDisplay({});
        display.reset();
    }
}

TEST(DisplayScaleTest, TheScaleIsTheLargerAtWhichTheWindowFitsTheUsableArea) {
    struct Case {
        ui::DeviceKind device;
        ui::DisplayOrientation orientation;
        int usableWidth, usableHeight;
        int scale;
    };
    using ui::DeviceKind;
    const auto portrait = ui::DisplayOrientation::Portrait, landscape = ui::DisplayOrientation::Landscape;
    const Case cases[] = {
        {DeviceKind::TallPhone, portrait, 1280, 800, 1},  // 1136 pixels high would run off the screen
        {DeviceKind::TallPhone, portrait, 1920, 1053, 1}, // a full-HD screen less its panel
        {DeviceKind::TallPhone, portrait, 2560, 1400, 2},
        {DeviceKind::TallPhone, portrait, 2560, 1183, 1}, // no room for the title bar
        {DeviceKind::TallPhone, portrait, 2560, 1184, 2},
        {DeviceKind::Phone, portrait, 1366, 1030, 2},
        {DeviceKind::Tablet, landscape, 2560, 1600, 2},
        {DeviceKind::Tablet, landscape, 2047, 1600, 1}, // too narrow
        {DeviceKind::Tablet, portrait, 2560, 1600, 1},
    };
    for (const auto& c : cases) {
        ui::DisplayOptions options;
        options.device = c.device;
        options.orientation = c.orientation;
        EXPECT_EQ(ui::fittingScale(ui::windowPoints(options), c.usableWidth, c.usableHeight), c.scale)
            << c.usableWidth << "x" << c.usableHeight;
    }
}

// Without a scale the window takes the one that fits the X server's screen
// (1280x1280 pixels here): a tall phone at 2, a tablet upright at 1.
TEST_F(DisplayTest, WithoutAScaleTheWindowFitsTheScreen) {
    for (const auto& [device, scale] :
         {std::pair(ui::DeviceKind::TallPhone, 2), std::pair(ui::DeviceKind::Tablet, 1)}) {
        ui::DisplayOptions options;
        options.device = device;
        options.scale = 0;
        openDisplay(options);
        EXPECT_EQ(display->options().scale, scale);
        EXPECT_EQ(display->pixelHeight(), static_cast<int>(ui::windowPoints(options).height) * scale);
        display.reset();
    }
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
