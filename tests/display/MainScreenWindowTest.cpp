// The main screen in the desktop window, driven by real input (see
// WindowTestSupport.h): the top screen dragged aside and tapped back, the
// menu button, and a menu row that switches the screen.

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "screens/main/MainScreen.h"
#include "screens/main/MenuViewController.h"
#include "screens/main/SlidingViewController.h"
#include "tests/display/WindowTestSupport.h"
#include "tests/screens/main/FixedCountsBook.h"
#include "tests/screens/main/StandInScreens.h"

using namespace morvaines;

namespace {

class MainScreenWindowTest : public displaytest::WindowTest {
protected:
    void TearDown() override {
        container.reset();
        window.reset();
        fnd::UserDefaults::standard().removeObject(kLastScreenSelectedKey);
        WindowTest::TearDown();
    }

    void open() {
        openDisplay({});
        fnd::UserDefaults::standard().set(kLastScreenSelectedKey, fnd::Value(1));
        container = makeMainScreen(std::make_shared<mainscreentest::FixedCountsBook>(), mainscreentest::standInScreens());
        window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        mainScreenDidOpen(*container);
        menu = mainScreenMenu(*container);
        ASSERT_TRUE(waitFor([&] { return display->frameCount() > 0 && menu->badgeCounts()[0] == 7; }));
        settle();
    }

    std::shared_ptr<ui::ViewController> topScreen() const {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container->topViewController());
        return nav ? nav->viewControllers().front() : nullptr;
    }
    double topCenter() const { return container->topView()->center().x; }

    std::shared_ptr<SlidingViewController> container;
    std::shared_ptr<MenuViewController> menu;
    std::shared_ptr<ui::Window> window;
};

TEST_F(MainScreenWindowTest, MenuSlidesOpenByDragAndByItsButtonAndARowSwitchesTheScreen) {
    open();
    ASSERT_EQ(topScreen()->title(), "Birthdays");

    // A drag to the right slides the top screen aside and leaves it there.
    auto top = container->topView();
    auto drag = then(at(*top, ui::Point(20, 300)), {"mousedown", "1"});
    for (int step = 1; step <= 7; ++step) {
        drag = then(drag, {"sleep", "0.02"});
        drag = then(drag, at(*window, ui::Point(20 + 40 * step, 320)));
    }
    xdotool(then(drag, {"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return container->topViewInteractionBlock() != nullptr; }));
    settle();
    EXPECT_EQ(topCenter(), 160 + 272);
    expectScreenshotMatchesRender();

    // A click on the slid-away top screen brings it back.
    xdotool(then(at(*window, ui::Point(300, 300)), {"click", "1"}));
    ASSERT_TRUE(waitFor([&] { return container->topViewInteractionBlock() == nullptr; }));
    settle();
    EXPECT_EQ(topCenter(), 160);

    // The menu button opens the menu.
    auto button = topScreen()->navigationItem().leftBarButtonItem()->customView();
    ASSERT_TRUE(button);
    click(*button);
    ASSERT_TRUE(waitFor([&] { return container->topViewInteractionBlock() != nullptr; }));
    settle();
    EXPECT_EQ(topCenter(), 160 + 272);

    // A row switches the screen, which slides in.
    auto cell = menu->tableView()->cellForRowAtIndexPath({0, MenuViewController::kCalendarRow});
    ASSERT_TRUE(cell);
    xdotool(then(at(*cell, ui::Point(100, cell->bounds().height() / 2)), {"click", "1"}));
    ASSERT_TRUE(waitFor([&] { return topScreen()->title() == "Calendar"; }));
    settle();
    EXPECT_EQ(topCenter(), 160);
    EXPECT_EQ(container->topViewInteractionBlock(), nullptr);
    expectScreenshotMatchesRender();
}

} // namespace
