/*
 * Tests the start-up screen. A table checks which launch image name is picked for a given device,
 * screen height and orientation. A fixture then shows the screen as a window's root and checks
 * where the launch image and the spinner stand on a phone and on a tablet, and how the image
 * follows rotation. Each test configures the device before calling show(), because the window
 * takes the screen's bounds at that moment.
 */
#include "screens/main/StartupViewController.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/UiFixture.h"

#include <gtest/gtest.h>

namespace {

using morvaines::StartupViewController;
using ui::InterfaceOrientation;

// Phone images depend on height alone (480 plain, 568 tall). Tablet images depend on orientation:
// both portrait ways share one image and both landscape ways share another.
TEST(LaunchImageTest, TheImageFollowsTheDeviceTheScreenHeightAndTheOrientation) {
    struct Case {
        bool tablet;
        double height;
        InterfaceOrientation orientation;
        const char* name;
    };
    const Case cases[] = {
        {false, 480, InterfaceOrientation::Portrait, "Default.png"},
        {false, 568, InterfaceOrientation::Portrait, "Default-568h.png"},
        {true, 1024, InterfaceOrientation::Portrait, "Default-Portrait.png"},
        {true, 1024, InterfaceOrientation::PortraitUpsideDown, "Default-Portrait.png"},
        {true, 768, InterfaceOrientation::LandscapeLeft, "Default-Landscape.png"},
        {true, 768, InterfaceOrientation::LandscapeRight, "Default-Landscape.png"},
    };
    // The expected name is streamed as the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(morvaines::launchImageName(c.tablet, c.height, c.orientation), c.name) << c.name;
}

class StartupViewControllerTest : public testsupport::UiFixture {
protected:
    // The start-up screen as the window's root, the way the application shows it.
    std::shared_ptr<StartupViewController> show() {
        window_ = std::make_shared<ui::Window>(dev::Screen::main().bounds());
        window_->setBackgroundColor(gfx::Color::black());
        auto screen = std::make_shared<StartupViewController>();
        window_->setRootViewController(screen);
        window_->makeKeyAndVisible();
        // Layout runs last so the screen's subviews have their frames before any assertion reads
        // them.
        window_->layoutTree();
        return screen;
    }
    std::shared_ptr<ui::Window> window_;
};

TEST_F(StartupViewControllerTest, OnThePhoneTheLaunchImageStandsTenPointsUpWithTheGreySpinnerOverTheView) {
    for (bool tall : {false, true}) {
        // Each pass configures a 2x phone and calls show() again, so it gets a new window and
        // screen for that height.
        dev::Device::configurePhone(tall, 2);
        auto screen = show();
        const gfx::Rect bounds = screen->view()->bounds();
        auto image = screen->background()->image();
        ASSERT_TRUE(image) << "the launch image is in the bundle";
        // The size is in points and the scale of 2 covers the pixel doubling: 320 x 480 normal,
        // 320 x 568 tall.
        EXPECT_EQ(image->size(), gfx::Size(320, tall ? 568 : 480));
        EXPECT_DOUBLE_EQ(image->scale(), 2);
        // The image view has the view's size but is moved up 10 points, with the image centred and
        // unscaled in it.
        EXPECT_EQ(screen->background()->frame(), gfx::Rect(0, -10, bounds.width(), bounds.height()));
        EXPECT_EQ(screen->background()->contentMode(), ui::ContentMode::Center);

        auto spinner = screen->spinner();
        // The spinner fills the whole view; its style is the large white one, recoloured grey.
        EXPECT_EQ(spinner->frame(), bounds);
        EXPECT_EQ(spinner->style(), ui::ActivityIndicatorViewStyle::WhiteLarge);
        EXPECT_EQ(spinner->color(), gfx::Color(0.56, 0.56, 0.58, 1.0));
        EXPECT_TRUE(spinner->isAnimating());
        // On a phone the screen stays in portrait.
        EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
        // Each layout is rendered to a PNG, one file name per phone height, and the write must
        // succeed.
        EXPECT_TRUE(ui::writeScreenPNG(tall ? "startup-tall-phone.png" : "startup-phone.png"));
    }
}

TEST_F(StartupViewControllerTest, OnTheTabletTheSpinnerStandsRightOfTheMenuAndTheImageTurnsWithTheDevice) {
    dev::Device::configureTablet(1);
    auto screen = show();
    const gfx::Rect bounds = screen->view()->bounds();
    // On a tablet the spinner's frame starts at x 272 and reaches the right edge, leaving the
    // menu's strip free.
    EXPECT_EQ(screen->spinner()->frame(), gfx::Rect(272, 0, bounds.width() - 272, bounds.height()));
    EXPECT_EQ(screen->background()->image()->size(), gfx::Size(768, 1024));
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(ui::writeScreenPNG("startup-tablet.png"));

    // Turned the way the system turns it: through the application.
    ASSERT_TRUE(ui::Application::shared().rotateInterface(InterfaceOrientation::LandscapeRight));
    // After the turn to landscape the image is swapped for the 1024 x 768 one, and upside down
    // brings back the portrait size.
    EXPECT_EQ(screen->background()->image()->size(), gfx::Size(1024, 768));
    ASSERT_TRUE(ui::Application::shared().rotateInterface(InterfaceOrientation::PortraitUpsideDown));
    EXPECT_EQ(screen->background()->image()->size(), gfx::Size(768, 1024));
}

} // namespace
