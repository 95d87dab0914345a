#include "MainScreenTestSupport.h"
#include "StandInScreens.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Layer.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace morvaines;
using mainscreentest::SlidingNotifications;
using mainscreentest::topCenter;

namespace {

// A controller that writes down the appearance calls it gets.
class RecordingScreen : public ui::ViewController {
public:
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
    std::vector<std::string> calls;
};

// The container on a phone (320 x 480): a plain left screen and, as top
// screen, a list-like screen that puts the container's pan on its
// navigation controller's view while it shows. At rest the top view's
// centre is 160; anchored right it is 160 + 272 = 432.
class SlidingTest : public mainscreentest::MainScreenFixture {
protected:
    void SetUp() override {
        MainScreenFixture::SetUp();
        build();
    }

    void build() {
        if (window) {
            window->setHidden(true);
        }
        container = std::make_shared<SlidingViewController>();
        left = std::make_shared<RecordingScreen>();
        screen = std::make_shared<mainscreentest::StandInTopScreen>("Birthdays");
        container->setLeftViewController(left);
        container->setTopViewController(ui::NavigationController::withRoot(screen));
        window = mainscreentest::showInWindow(container);
        notifications = std::make_unique<SlidingNotifications>(container.get());
    }

    double leftTranslation() const { return container->underLeftView()->transform().tx; }
    bool shadowShown() const {
        return container->leftGradient()->superlayer() == container->topView()->layer();
    }

    std::shared_ptr<SlidingViewController> container;
    std::shared_ptr<RecordingScreen> left;
    std::shared_ptr<mainscreentest::StandInTopScreen> screen;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<SlidingNotifications> notifications;
};

TEST_F(SlidingTest, ReleaseOfThePanAnchorsOrResetsByVelocityAndHalfWidth) {
    // The pan begins 10 points from the touch (at x 170): from there the
    // top view follows the finger, its left edge at (x - 170).
    struct Case {
        const char* name;
        double to;       // where the finger is before the last move
        double velocity; // of the last move
        double center;   // where the top view ends up
        double duration;
    };
    const Case cases[] = {
        {"still, short of half the width", 250, 0, 160, 0.25},
        {"still, past half the width", 350, 0, 432, 0.25},
        {"slow, short of half", 250, 150, 160, 0.25},
        {"slow, past half", 350, 150, 432, 0.25},
        {"just under 200 points/s (whole points count), short of half", 250, 199.5, 160, 0.25},
        {"200 points/s to the right, short of half", 250, 250, 432, 0.25},
        {"1500 points/s (whole points count): no flick", 250, 1500.5, 432, 0.25},
        {"fast to the left from open", 350, -300, 160, 0.25},
        {"to the left from rest", 60, -150, 160, 0.25},
    };
    // The finger goes down on the top view's middle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        drag({160, 170, (170 + c.to) / 2, c.to}, c.velocity);
        EXPECT_EQ(topCenter(*container), c.center);
        EXPECT_DOUBLE_EQ(lastAnimationDuration(), c.duration);
        advance(0.3);
        EXPECT_EQ(topCenter(*container), c.center);
        EXPECT_EQ(container->topViewInteractionBlock() != nullptr, c.center != 160);
    }
}

TEST_F(SlidingTest, NoAnchorOnTheLeftKeepsTheTopViewFromMovingLeft) {
    drag({160, 170, 120, 60}, -10);
    advance(0.3);
    EXPECT_EQ(topCenter(*container), 160);
    EXPECT_EQ(notifications->names, (std::vector<std::string>{kSlidingViewTopDidResetNotification}));
    EXPECT_FALSE(container->underLeftView()->isHidden());
}

TEST_F(SlidingTest, FlickOvershootsThenSettlesBack) {
    drag({160, 170, 200, 220}, 2000);
    // (320 - 40) / 2000 s to 15 points past the anchor.
    EXPECT_DOUBLE_EQ(lastAnimationDuration(), 280.0 / 2000);
    EXPECT_EQ(topCenter(*container), 432 + 15);
    advance(280.0 / 2000);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(lastAnimationDuration(), 0.125);
    EXPECT_EQ(topCenter(*container), 432);
    EXPECT_EQ(container->topViewInteractionBlock(), nullptr);
    advance(0.125);
    EXPECT_NE(container->topViewInteractionBlock(), nullptr);

    // A flick back (on the cover) overshoots the rest position to the left
    // the same way.
    drag({290, 280, 240, 200}, -3000);
    EXPECT_DOUBLE_EQ(lastAnimationDuration(), 280.0 / 3000);
    EXPECT_EQ(topCenter(*container), 160 - 15);
    advance(280.0 / 3000);
    runUntilIdle();
    EXPECT_EQ(topCenter(*container), 160);
    advance(0.125);
    EXPECT_EQ(notifications->names, (std::vector<std::string>{kSlidingViewUnderLeftWillAppearNotification,
                                                              kSlidingViewTopDidAnchorRightNotification,
                                                              kSlidingViewTopDidResetNotification}));
}

TEST_F(SlidingTest, AnchoredTopViewIsCoveredAndATapOrADragBringsItBack) {
    bool animated = false, completed = false;
    container->anchorTopViewTo(
        SlidingViewSideRight, [&] { animated = true; }, [&] { completed = true; });
    EXPECT_TRUE(animated);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(shadowShown());
    EXPECT_EQ(leftTranslation(), 0);
    advance(0.25);
    EXPECT_TRUE(completed);
    EXPECT_EQ(topCenter(*container), 432);
    auto cover = container->topViewInteractionBlock();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->superview(), container->topView());
    EXPECT_EQ(cover->bounds(), container->topView()->bounds());
    EXPECT_TRUE(container->panGesture()->isEnabled()); // the reset strategy keeps panning on
    EXPECT_EQ(notifications->names, (std::vector<std::string>{kSlidingViewUnderLeftWillAppearNotification,
                                                              kSlidingViewTopDidAnchorRightNotification}));
    // The menu button of the top screen is under the cover now.
    EXPECT_EQ(driver.tapAt(ui::Point(300, 42)), cover);

    advance(0.25);
    EXPECT_EQ(container->topViewInteractionBlock(), nullptr);
    EXPECT_EQ(topCenter(*container), 160);
    EXPECT_EQ(leftTranslation(), -80);
    EXPECT_FALSE(shadowShown());
    EXPECT_EQ(notifications->names.back(), kSlidingViewTopDidResetNotification);

    // Dragged back by the cover: the top view follows the finger to rest and
    // the cover goes once it gets there.
    container->anchorTopViewTo(SlidingViewSideRight);
    advance(0.25);
    ASSERT_NE(container->topViewInteractionBlock(), nullptr);
    mainscreentest::Finger finger(window, ui::Point(290, 240));
    finger.moveTo(280);
    finger.moveTo(150);
    EXPECT_EQ(topCenter(*container), 432 - 130);
    EXPECT_NE(container->topViewInteractionBlock(), nullptr);
    finger.moveTo(5);
    EXPECT_EQ(topCenter(*container), 160);
    EXPECT_EQ(container->topViewInteractionBlock(), nullptr);
    finger.lift(-600);
    advance(0.3);
    EXPECT_EQ(topCenter(*container), 160);
}

TEST_F(SlidingTest, LeftScreenMovesWithTheTopViewFromItsParallaxStart) {
    EXPECT_EQ(leftTranslation(), -80);
    EXPECT_EQ(left->calls, (std::vector<std::string>{"willAppear", "didAppear"}));
    // Each move sets the left screen's offset from where the top view stood
    // before it: -80 x (272 - x) / 272.
    mainscreentest::Finger finger(window, ui::Point(160, 240));
    finger.moveTo(170);
    finger.moveTo(238); // the top view's left edge at 68
    EXPECT_EQ(leftTranslation(), -80);
    EXPECT_EQ(left->calls.back(), "willAppear"); // heard when the top view first moved right
    EXPECT_TRUE(shadowShown());
    finger.moveTo(306);
    EXPECT_DOUBLE_EQ(leftTranslation(), -80 * (272 - 68) / 272.0);
    finger.moveTo(442);
    finger.lift(0);
    EXPECT_EQ(leftTranslation(), 0);
    advance(0.3);
    EXPECT_EQ(topCenter(*container), 432);
    container->resetTopView();
    EXPECT_EQ(leftTranslation(), -80);
}

TEST_F(SlidingTest, ChildrenAreContainedBehindCornerMasks) {
    auto top = container->topViewController();
    EXPECT_EQ(top->parentViewController(), container);
    EXPECT_EQ(left->parentViewController(), container);
    const auto& subviews = container->view()->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    EXPECT_EQ(subviews[0], container->underLeftView());
    EXPECT_EQ(subviews[1], container->topView());
    for (const auto& v : {container->topView(), container->underLeftView()}) {
        auto topMask = v->viewWithTag(SlidingViewController::kTopCornerMaskTag);
        auto bottomMask = v->viewWithTag(SlidingViewController::kBottomCornerMaskTag);
        ASSERT_TRUE(topMask && bottomMask);
        EXPECT_EQ(topMask->frame(), ui::Rect(0, 0, 320, 6));
        EXPECT_EQ(bottomMask->frame(), ui::Rect(0, 460 - 6, 320, 6));
    }

    // A new top screen takes the old one's place; the old one leaves with
    // its appearance calls, the new one gets its own.
    auto old = std::make_shared<RecordingScreen>();
    container->setTopViewController(old);
    auto next = std::make_shared<RecordingScreen>();
    container->setTopViewController(next);
    EXPECT_EQ(old->parentViewController(), nullptr);
    EXPECT_EQ(old->view()->superview(), nullptr);
    EXPECT_EQ(old->calls,
              (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));
    EXPECT_EQ(next->calls, (std::vector<std::string>{"willAppear", "didAppear"}));
    EXPECT_EQ(container->view()->subviews().back(), next->view());
    EXPECT_EQ(next->view()->frame(), container->view()->bounds());
    // A view that carries its masks already keeps them, one of each.
    container->setTopViewController(old);
    int masks = 0;
    for (const auto& v : old->view()->subviews()) {
        masks += v->tag() == SlidingViewController::kTopCornerMaskTag;
    }
    EXPECT_EQ(masks, 1);
}

TEST_F(SlidingTest, OffScreenAnchorAndRotationKeepTheTopViewsPlace) {
    container->anchorTopViewOffScreenTo(SlidingViewSideRight);
    advance(0.25);
    EXPECT_EQ(topCenter(*container), 320 + 160);
    EXPECT_TRUE(container->topViewIsOffScreen());
    EXPECT_NE(container->topViewInteractionBlock(), nullptr);
    EXPECT_EQ(notifications->names.back(), kSlidingViewTopDidAnchorRightNotification);

    // The screen turns (the container itself turns only on a tablet, so the
    // turn is played to it): the top view stays off screen for the new
    // width, the cover goes during the turn and comes back after it.
    auto turn = [&] {
        auto& app = ui::Application::shared();
        container->willRotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft, 0.3);
        app.setStatusBarOrientation(static_cast<int>(ui::InterfaceOrientation::LandscapeLeft));
        dev::Screen::main().configure(ui::Size(480, 320), 1);
        window->setFrame(dev::Screen::main().bounds());
        EXPECT_EQ(container->topViewInteractionBlock(), nullptr);
        container->willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft, 0.3);
        container->didRotateFromInterfaceOrientation(ui::InterfaceOrientation::Portrait);
        EXPECT_NE(container->topViewInteractionBlock(), nullptr);
    };
    turn();
    EXPECT_EQ(topCenter(*container), 480 + 240);

    // Anchored right, it keeps showing 272 points of the left screen.
    ui::Application::shared().setStatusBarOrientation(static_cast<int>(ui::InterfaceOrientation::Portrait));
    dev::Screen::main().configure(ui::Size(320, 480), 1);
    window->setFrame(dev::Screen::main().bounds());
    container->resetTopView();
    advance(0.25);
    container->anchorTopViewTo(SlidingViewSideRight);
    advance(0.25);
    turn();
    EXPECT_EQ(topCenter(*container), 240 + 272);
    EXPECT_FALSE(ui::Application::shared().rotateInterface(ui::InterfaceOrientation::LandscapeRight));
}

TEST_F(SlidingTest, NewTopScreenSlidesInFromTheRightEdge) {
    container->anchorTopViewToRightAndAnimateBackToCenter();
    // At once at rest in the model; shown sliding from the anchor.
    EXPECT_EQ(topCenter(*container), 160);
    const double now = fnd::RunLoop::main().time();
    auto shown = std::get<ui::Point>(container->topView()->presentedValue(ui::AnimatedProperty::Center, now));
    EXPECT_EQ(shown.x, 432);
    advance(0.25);
    EXPECT_EQ(notifications->names, (std::vector<std::string>{kSlidingViewUnderLeftWillAppearNotification,
                                                              kSlidingViewTopDidAnchorRightNotification,
                                                              kSlidingViewTopDidResetNotification}));
    EXPECT_EQ(container->topViewInteractionBlock(), nullptr);
}

TEST_F(SlidingTest, ScreensFindTheContainerAboveThem) {
    EXPECT_EQ(slidingViewController(*screen), container);
    EXPECT_EQ(slidingViewController(*container->topViewController()), container);
    EXPECT_EQ(slidingViewController(*container), nullptr);
    ui::ViewController outside;
    EXPECT_EQ(slidingViewController(outside), nullptr);
    // The menu button anchors the top screen to the right.
    showSlidingMenu(*screen);
    advance(0.25);
    EXPECT_EQ(topCenter(*container), 432);
}

TEST_F(SlidingTest, PanStaysOnTheScreensNavigationViewWhileItShows) {
    auto nav = container->topViewController();
    const auto& recognizers = nav->view()->gestureRecognizers();
    EXPECT_NE(std::find(recognizers.begin(), recognizers.end(), container->panGesture()), recognizers.end());
    container->setTopViewController(std::make_shared<RecordingScreen>());
    EXPECT_TRUE(nav->view()->gestureRecognizers().empty());
}

class TabletSlidingTest : public SlidingTest {
protected:
    void SetUp() override {
        mainscreentest::MainScreenFixture::SetUp();
        dev::Device::configureTablet();
        build();
    }
};

TEST_F(TabletSlidingTest, TopViewStandsBesideTheMenuAndNothingSlides) {
    EXPECT_EQ(container->topView()->frame(), ui::Rect(272, 0, 768 - 272, 1004));
    EXPECT_EQ(container->anchorRightPeekAmount(), 768 - 272);
    EXPECT_EQ(leftTranslation(), 0);

    bool called = false;
    container->anchorTopViewTo(
        SlidingViewSideRight, [&] { called = true; }, [&] { called = true; });
    advance(0.3);
    window->layoutTree();
    EXPECT_FALSE(called);
    EXPECT_EQ(container->topView()->frame().x(), 272);
    EXPECT_EQ(container->topViewInteractionBlock(), nullptr);

    drag({400, 410, 500, 600}, 0);
    advance(0.3);
    EXPECT_EQ(container->topView()->frame().x(), 272);
    EXPECT_TRUE(notifications->names.empty());

    // Every orientation: turned, the top view fills the rest of the wider screen.
    ASSERT_TRUE(ui::Application::shared().rotateInterface(ui::InterfaceOrientation::LandscapeLeft));
    window->layoutTree();
    EXPECT_EQ(container->topView()->frame(), ui::Rect(272, 0, 1024 - 272, 748));
    EXPECT_EQ(container->anchorRightPeekAmount(), 1024 - 272);
}

} // namespace
