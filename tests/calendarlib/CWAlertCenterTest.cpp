/*
 * Tests the alert center's reading-time, free-rectangle and rotation helpers, then its queue,
 * which shows posted alerts one at a time in the key window. It also checks how the alert frame
 * follows keyboard notifications and the status bar orientation. The fixture first makes a window
 * key and visible, because every shown alert is expected to have that window as its superview.
 */
#include "calendarlib/CWAlertCenter.h"

#include "CalendarLibTestSupport.h"
#include "platform/ui/Keyboard.h"
#include "tests/support/calendarlib/CalendarLibTestApi.h"

#include <cmath>
#include <numbers>

using namespace cw;

class CWAlertCenterTest : public CalendarLibTest {
protected:
    void SetUp() override {
        CalendarLibTest::SetUp();
        // Made key and visible before each test, so that alerts posted during the test find this
        // window to appear in.
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(CWAlertCenterTest, ReadingTimeAndFreeRectangle) {
    struct Reading {
        const char* message;
        double seconds;
    } readings[] = {
        {"Saved", 1},                                            // at least a second
        {"one two three four five six seven eight nine ten", 3}, // 0.3 s a word
        {"a  b", 1},                                             // empty pieces count: 3 x 0.3
        {"a\tb c d", 1.2},
        {"", 1},
    };
    // Words cost 0.3 s each and the total is raised to at least one second. Pieces are split on
    // blanks, so two spaces leave an empty piece and a tab also splits. Ten words give 3 s, and
    // the four pieces of the tab case give 1.2 s.
    for (const auto& r : readings) {
        EXPECT_DOUBLE_EQ(CWAlertCenter::readingTime(r.message), r.seconds) << r.message;
    }

    const gfx::Rect portrait(0, 0, 320, 480), landscape(0, 0, 480, 320);
    struct Free {
        gfx::Rect window;
        gfx::Rect keyboard;
        gfx::Rect free;
    } frees[] = {
        {portrait, {0, 264, 320, 216}, {0, 0, 320, 264}},  // at the bottom
        {landscape, {320, 0, 160, 320}, {0, 0, 320, 320}}, // in from the right
        {portrait, {0, 0, 320, 216}, {0, 216, 320, 264}},  // at the top
        {landscape, {0, 0, 162, 320}, {162, 0, 318, 320}}, // at the left
        {portrait, {0, 0, 320, 480}, {0, 0, 320, 480}},    // covering it all
    };
    // The free rectangle is the part of the window on the far side of the keyboard. A 216-high
    // keyboard at the bottom of 480 leaves 264 above it, and a keyboard covering the whole window
    // leaves the whole window.
    for (const auto& f : frees) {
        EXPECT_EQ(CWAlertCenter::freeRect(f.window, f.keyboard), f.free) << f.keyboard.description();
    }

    // Codes 4, 3 and 2 give a quarter turn back, a quarter turn forward and a half turn. Code 1
    // and the unknown 9 give no rotation.
    EXPECT_DOUBLE_EQ(CWAlertCenter::rotationAngle(4), -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(CWAlertCenter::rotationAngle(3), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(CWAlertCenter::rotationAngle(2), std::numbers::pi);
    EXPECT_DOUBLE_EQ(CWAlertCenter::rotationAngle(1), 0);
    EXPECT_DOUBLE_EQ(CWAlertCenter::rotationAngle(9), 0);
}

TEST_F(CWAlertCenterTest, AlertsShowOneAfterAnotherEachForItsReadingTime) {
    CWAlertCenter center;
    auto red = gfx::Image::create(10, 10, std::vector<uint32_t>(100, 0xFFFF0000));
    auto blue = gfx::Image::create(12, 12, std::vector<uint32_t>(144, 0xFF0000FF));
    center.postAlertWithMessage("First", red);
    center.postAlertWithMessage("Second message of five words", blue);
    center.postAlertWithMessage("Third");
    EXPECT_EQ(CalendarLibTestApi::pendingCount(center), 3u);

    auto& alert = *center.alertView();
    struct Step {
        const char* message;
        gfx::ImagePtr image;
        double stays;
    } steps[] = {{"First", red, 1}, {"Second message of five words", blue, 1.5}, {"Third", nullptr, 1}};
    // Each step stops 5 ms before its alert's end, then goes 10 ms on, so the next alert has
    // already shown for 5 ms. The first run is 1.345 + 0.01 s, which leaves the clock 5 ms into
    // the second alert. The second run is then 0.15 + 1.5 + 0.2 - 0.01 = 1.84 s.
    double late = 0; // how far past the shown alert's start the clock is
    for (const auto& s : steps) {
        SCOPED_TRACE(s.message);
        EXPECT_TRUE(center.isActive());
        EXPECT_EQ(alert.messageText(), s.message);
        EXPECT_EQ(alert.image(), s.image);
        EXPECT_EQ(alert.superview(), window);
        // Grown in from twice its size, centred in the window on whole points.
        EXPECT_EQ(alert.transform(), gfx::AffineTransform::identity());
        EXPECT_EQ(alert.alpha(), 1);
        EXPECT_NEAR(alert.center().x, 160, 1);
        EXPECT_NEAR(alert.center().y, 240, 1);
        EXPECT_EQ(alert.frame().x(), std::trunc(alert.frame().x()));
        // In 0.15 s, then the reading time, then out in 0.2 s.
        advance(0.15 + s.stays + 0.2 - 0.005 - late);
        EXPECT_EQ(alert.messageText(), s.message); // still on screen just before the end
        advance(0.01);
        late = 0.005;
    }
    EXPECT_FALSE(center.isActive());
    EXPECT_EQ(CalendarLibTestApi::pendingCount(center), 0u);
    EXPECT_FALSE(alert.superview());

    // Posting while idle shows at once.
    center.postAlertWithMessage("Again");
    EXPECT_TRUE(center.isActive());
    EXPECT_EQ(alert.superview(), window);
}

TEST_F(CWAlertCenterTest, KeepsClearOfTheKeyboardAndTurnsWithTheStatusBar) {
    CWAlertCenter center;
    EXPECT_EQ(center.alertFrame(), gfx::Rect(0, 0, 320, 480));
    ui::KeyboardInfo info;
    info.endFrame = gfx::Rect(0, 264, 320, 216);
    fnd::Notification shown;
    shown.name = ui::kKeyboardWillShowNotification;
    shown.payload = info;
    fnd::NotificationCenter::defaultCenter().post(shown);
    EXPECT_EQ(center.alertFrame(), gfx::Rect(0, 0, 320, 264));

    center.postAlertWithMessage("Over the keyboard");
    // 132 is half the 264-high frame left above the keyboard.
    EXPECT_NEAR(center.alertView()->center().y, 132, 1);

    fnd::NotificationCenter::defaultCenter().post(ui::kKeyboardDidHideNotification);
    EXPECT_EQ(center.alertFrame(), gfx::Rect(0, 0, 320, 480));
    // Hiding the keyboard restores the frame for later alerts but leaves the alert already on
    // screen where it is.
    EXPECT_NEAR(center.alertView()->center().y, 132, 1); // not moved

    ui::Application::shared().setStatusBarOrientation(3);
    EXPECT_EQ(center.alertView()->transform(), gfx::AffineTransform::rotation(std::numbers::pi / 2));
    // Set back to 1, because the orientation is held by the shared application.
    ui::Application::shared().setStatusBarOrientation(1);
}
