/*
 * Tests gesture recognisers attached to a pad view that each test's SetUp places in the key
 * window. The pad logs the touch callbacks it receives itself, so a test can see whether a
 * recogniser cancels the pad's touches or lets them through. The driver's pans, taps, swipes and
 * presses go in through the window, and handlers record states and counts for the checks. Shake
 * and remote-control events are also tested: they travel from a first-responder view up through
 * its superviews to a window subclass that logs them.
 */
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

// Logs which of its own touch callbacks run.
struct TouchCounter : View {
    using View::View;
    std::vector<std::string> events;
    void touchesBegan(const TouchSet&) override { events.push_back("began"); }
    void touchesEnded(const TouchSet&) override { events.push_back("ended"); }
    void touchesCancelled(const TouchSet&) override { events.push_back("cancelled"); }
};

class GestureTests : public KeyWindowTest {
protected:
    void SetUp() override {
        KeyWindowTest::SetUp();
        // The pad covers x 0 to 320 and y 100 to 300 of the window, so its centre is at 160,200,
        // where the driver's gestures start.
        pad = std::make_shared<TouchCounter>(Rect(0, 100, 320, 200));
        window->addSubview(pad);
    }
    std::shared_ptr<TouchCounter> pad;
};

TEST_F(GestureTests, PanReportsTranslationAndVelocity) {
    std::vector<std::string> states;
    Point translation, velocity;
    // Records each state as its integer value and reads translation and velocity in the pad's
    // coordinates.
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(std::to_string(static_cast<int>(g.state())));
        translation = p.translationInView(pad.get());
        velocity = p.velocityInView(pad.get());
    });
    pad->addGestureRecognizer(pan);
    // 160,200 -> right by 5 (within the tap's slop), 40, 80, then a flick at 1500 pt/s.
    ASSERT_TRUE(driver.pan(pad, {Point(165, 200), Point(200, 200), Point(240, 200)}, Point(1500, 0)));
    EXPECT_EQ(states, (std::vector<std::string>{"1", "2", "2", "3"})); // began, changed, changed, ended
    // The last point is 80 past the 160 start; the expected 105 adds 25 more that the flick
    // brings.
    EXPECT_NEAR(translation.x, 80 + 25, 1e-6);
    EXPECT_NEAR(velocity.x, 1500, 0.01);
    // The pad saw its touch begin, then cancelled once the pan was recognised.
    EXPECT_EQ(pad->events, (std::vector<std::string>{"began", "cancelled"}));
    // The view's transform applies: twice as large, half the translation.
    pad->setTransform(AffineTransform::scaling(2, 2));
    // The move is 40 window points from the centre; the pad is scaled by two, so that is 20 in its
    // own coordinates.
    driver.pan(pad, {Point(200, 200)});
    EXPECT_NEAR(translation.x, 20, 1e-6);
    // A short move is no pan: the view gets its touches.
    pad->setTransform({});
    pad->events.clear();
    states.clear();
    // A 5-point move stays within the slop, so the pan never begins and the pad's touch ends
    // normally.
    driver.pan(pad, {Point(165, 200)});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(pad->events, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(GestureTests, TapSwipeAndLongPress) {
    int taps = 0, doubleTaps = 0, swipes = 0;
    std::vector<int> pressStates;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    auto doubleTap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubleTaps; });
    doubleTap->setNumberOfTapsRequired(2);
    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
    swipe->setDirection(SwipeDirection::Left);
    auto press = std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& g) { pressStates.push_back(static_cast<int>(g.state())); });
    // All four recognisers sit on the same pad and see each gesture.
    for (auto g : std::vector<std::shared_ptr<GestureRecognizer>>{tap, doubleTap, swipe, press}) {
        pad->addGestureRecognizer(g);
    }
    EXPECT_TRUE(driver.tap(pad));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(driver.multiTap(pad, 2));
    EXPECT_EQ(doubleTaps, 1);
    EXPECT_TRUE(driver.swipe(pad, SwipeDirection::Right));
    EXPECT_EQ(swipes, 0);
    EXPECT_TRUE(driver.swipe(pad, SwipeDirection::Left));
    EXPECT_EQ(swipes, 1);
    EXPECT_TRUE(driver.longPress(pad, 0.3));
    // A press of 0.3 seconds is too short for the long-press recogniser.
    EXPECT_TRUE(pressStates.empty()); // too short
    EXPECT_TRUE(driver.longPress(pad, 0.6));
    // States 1 and 3 are began and ended.
    EXPECT_EQ(pressStates, (std::vector<int>{1, 3})); // began on the clock, ended on lifting

    // A button keeps its taps from its superview's tap recogniser.
    auto button = std::make_shared<Button>(Rect(10, 10, 100, 40));
    int pressed = 0;
    button->addAction([&](Control&) { ++pressed; }, ControlEvent::TouchUpInside);
    pad->addSubview(button);
    const int before = taps;
    EXPECT_TRUE(driver.tap(button));
    EXPECT_EQ(pressed, 1);
    // The pad's tap count is unchanged, so the tap went only to the button.
    EXPECT_EQ(taps, before);
    // Disabled recognisers see nothing.
    tap->setEnabled(false);
    driver.tap(pad);
    // A disabled tap recogniser sees the tap but does not act, so the count stays unchanged.
    EXPECT_EQ(taps, before);
}

} // namespace

namespace {

// A window that turns shakes and remote-control events into notifications, as the app's window does.
struct ShakeWindow : ui::Window {
    // Logs each motion and remote-control event with its subtype cast to int.
    std::vector<std::string> events;
    void motionBegan(ui::MotionEventSubtype m) override {
        events.push_back("began " + std::to_string(int(m)));
    }
    void motionEnded(ui::MotionEventSubtype m) override {
        events.push_back("ended " + std::to_string(int(m)));
    }
    void remoteControlReceived(ui::RemoteControlEventSubtype e) override {
        events.push_back("remote " + std::to_string(int(e)));
    }
};

TEST_F(GestureTests, ShakesAndRemoteControlReachTheWindowThroughTheResponders) {
    auto shaking = std::make_shared<ShakeWindow>();
    // This window becomes the key window, so the driver's shake and remote-control events go to
    // it.
    shaking->makeKeyAndVisible();
    // Can become first responder, which a plain View here cannot; the events start from it.
    struct Field : ui::View {
        using View::View;
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto field = std::make_shared<Field>(ui::Rect(0, 0, 10, 10));
    auto holder = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
    holder->addSubview(field);
    shaking->addSubview(holder);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(driver.shake());
    EXPECT_TRUE(driver.remoteControl(ui::RemoteControlEventSubtype::TogglePlayPause));
    // The events climb from the field through the holder to the window, which logs them; the
    // numbers are the subtype enum values as ints.
    EXPECT_EQ(shaking->events, (std::vector<std::string>{"began 1", "ended 1", "remote 103"}));
}

} // namespace
