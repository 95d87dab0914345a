// The main screen as a person sees it, compared with the golden pictures in
// tests/screens/main/renders/ (MORVAINES_WRITE_RENDERS=1 rewrites them): on
// a phone closed, half open and open, and on a tablet.

#include "FixedCountsBook.h"
#include "MainScreenTestSupport.h"
#include "RendersFolder.h"
#include "StandInScreens.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Renderer.h"
#include "screens/main/MainScreen.h"
#include "screens/main/MenuViewController.h"
#include "tests/support/GoldenImage.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace morvaines;

namespace {

class MainScreenRendersTest : public mainscreentest::MainScreenFixture {
protected:
    void open(int lastScreen) {
        fnd::UserDefaults::standard().set(kLastScreenSelectedKey, fnd::Value(lastScreen));
        container_ = makeMainScreen(std::make_shared<mainscreentest::FixedCountsBook>(),
                                    mainscreentest::standInScreens());
        window_ = mainscreentest::showInWindow(container_);
        mainScreenDidOpen(*container_);
        auto menu = mainScreenMenu(*container_);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return menu->badgeCounts()[0] == 7; }, 20));
        advance(0.5);
    }
    void TearDown() override {
        fnd::UserDefaults::standard().removeObject(kLastScreenSelectedKey);
        MainScreenFixture::TearDown();
    }

    static void keep(const std::string& name) {
        gfx::ImagePtr image = ui::renderScreen(2);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(testsupport::matchesGolden(*image, rendersFolder() / (name + ".png")));
    }

    std::shared_ptr<SlidingViewController> container_;
    std::shared_ptr<ui::Window> window_;
};

TEST_F(MainScreenRendersTest, PhoneClosedHalfOpenAndOpen) {
    open(1);
    keep("main-screen-closed");
    mainscreentest::Finger finger(window_, ui::Point(160, 240));
    finger.moveTo(170);
    finger.moveTo(306);
    keep("main-screen-half-open");
    finger.moveTo(442);
    finger.lift(0);
    advance(0.3);
    keep("main-screen-open");
}

TEST_F(MainScreenRendersTest, Tablet) {
    dev::Device::configureTablet();
    open(4);
    keep("main-screen-tablet");
}

} // namespace
