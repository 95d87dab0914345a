// What the screen shows while animations run: the model values are final at
// once, and a display drawing at a time between start and end sees the
// values on their way, with the timing curve; transitions slide or fade what
// was shown before.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>

using namespace ui;

namespace {

class PresentationTests : public KeyWindowTest {
protected:
    void TearDown() override {
        Animations::setPresentationTime(std::nullopt);
        Layer::setSnapshotProvider(nullptr);
        KeyWindowTest::TearDown();
    }
    static double now() { return fnd::RunLoop::main().time(); }
    // The screen as a display would draw it `seconds` after now.
    static gfx::ImagePtr shownAfter(double seconds) {
        Animations::setPresentationTime(now() + seconds);
        auto image = renderScreen(1);
        Animations::setPresentationTime(std::nullopt);
        return image;
    }
    static bool isColor(const gfx::ImagePtr& image, double x, double y, Color c) {
        const Color p = image->colorAt(int(x), int(y));
        return std::fabs(p.red - c.red) < 0.05 && std::fabs(p.green - c.green) < 0.05 &&
               std::fabs(p.blue - c.blue) < 0.05;
    }
};

TEST_F(PresentationTests, TimingCurves) {
    struct Case {
        unsigned curve;
        double x, low, high;
    };
    const Case cases[] = {
        {AnimationOptions::CurveLinear, 0.3, 0.3, 0.3},
        {AnimationOptions::CurveEaseInOut, 0.5, 0.5, 0.5},
        {AnimationOptions::CurveEaseInOut, 0.2, 0.05, 0.15},
        {AnimationOptions::CurveEaseIn, 0.5, 0.25, 0.35},
        {AnimationOptions::CurveEaseOut, 0.5, 0.65, 0.75},
        {AnimationOptions::CurveEaseIn, 1.0, 1.0, 1.0},
        {AnimationOptions::CurveEaseOut, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const double v = timingCurveValue(c.curve, c.x);
        EXPECT_GE(v, c.low - 1e-6) << c.curve << " at " << c.x;
        EXPECT_LE(v, c.high + 1e-6) << c.curve << " at " << c.x;
    }
    EXPECT_DOUBLE_EQ(timingCurveValue("linear", 0.25), 0.25);
}

TEST_F(PresentationTests, ModelValuesAreFinalAndTheScreenShowsThemOnTheirWay) {
    auto box = std::make_shared<View>(Rect(0, 100, 100, 100));
    box->setBackgroundColor(Color(1, 0, 0));
    window->setBackgroundColor(Color::white());
    window->addSubview(box);
    animate(1, 0, AnimationOptions::CurveLinear, [&] {
        box->setFrame(Rect(200, 100, 100, 100));
        box->setAlpha(0.5);
    });
    EXPECT_EQ(box->frame(), Rect(200, 100, 100, 100)); // the model is there at once
    EXPECT_EQ(box->alpha(), 0.5);
    EXPECT_GT(Animations::runningUntil(), now() + 0.99);
    // Half way, the box is half way and half faded.
    EXPECT_EQ(std::get<Point>(box->presentedValue(AnimatedProperty::Center, now() + 0.5)), Point(150, 150));
    EXPECT_DOUBLE_EQ(std::get<double>(box->presentedValue(AnimatedProperty::Alpha, now() + 0.5)), 0.75);
    auto mid = shownAfter(0.5);
    EXPECT_TRUE(isColor(mid, 110, 150, Color(1, 0.25, 0.25)));
    EXPECT_TRUE(isColor(mid, 60, 150, Color::white()));
    // Without a display's time, and after the end, the model values.
    auto model = renderScreen(1);
    EXPECT_TRUE(isColor(model, 110, 150, Color::white()));
    EXPECT_TRUE(isColor(model, 250, 150, Color(1, 0.5, 0.5)));
    EXPECT_TRUE(isColor(shownAfter(2), 250, 150, Color(1, 0.5, 0.5)));

    // A delay shows the old value until the start; autoreverse comes back.
    advance(2);
    animate(1, 1, AnimationOptions::CurveLinear | AnimationOptions::Autoreverse,
            [&] { box->setCenter(Point(250, 350)); });
    EXPECT_EQ(std::get<Point>(box->presentedValue(AnimatedProperty::Center, now() + 0.5)), Point(250, 150));
    EXPECT_EQ(std::get<Point>(box->presentedValue(AnimatedProperty::Center, now() + 2)), Point(250, 350));
    EXPECT_EQ(std::get<Point>(box->presentedValue(AnimatedProperty::Center, now() + 2.5)), Point(250, 250));

    // The older style takes the duration set after the changes; disabled animations show nothing.
    advance(3);
    beginAnimations("slide");
    box->setCenter(Point(50, 350));
    setAnimationDuration(4);
    setAnimationCurve(3); // linear
    commitAnimations();
    EXPECT_EQ(std::get<Point>(box->presentedValue(AnimatedProperty::Center, now() + 2)), Point(150, 350));
    Animations::setEnabled(false);
    advance(5);
    animate(1, [&] { box->setAlpha(1); });
    EXPECT_DOUBLE_EQ(std::get<double>(box->presentedValue(AnimatedProperty::Alpha, now() + 0.5)), 1);
}

TEST_F(PresentationTests, ABoundsSizeOnItsWayStretchesTheContent) {
    auto box = std::make_shared<View>(Rect(0, 0, 100, 100));
    box->setBackgroundColor(Color(0, 0, 1));
    window->setBackgroundColor(Color::white());
    window->addSubview(box);
    animate(1, 0, AnimationOptions::CurveLinear, [&] { box->setFrame(Rect(0, 0, 200, 100)); });
    auto mid = shownAfter(0.5);
    EXPECT_TRUE(isColor(mid, 145, 50, Color(0, 0, 1)));
    EXPECT_TRUE(isColor(mid, 155, 50, Color::white()));
}

TEST_F(PresentationTests, TransitionsSlideOrFadeWhatWasShownBefore) {
    window->setBackgroundColor(Color(0, 0, 1)); // the new content: blue
    // What the display showed before: red.
    Layer::setSnapshotProvider([](const View& v) {
        const Size s = v.bounds().size;
        std::vector<uint32_t> px(std::size_t(s.width * s.height), 0xFFFF0000u);
        return gfx::Image::create(int(s.width), int(s.height), std::move(px));
    });
    Transition push;
    push.type = "push";
    push.subtype = "fromRight";
    push.duration = 1;
    push.timingFunction = "linear";
    window->layer()->addAnimation(push, "t");
    auto mid = shownAfter(0.5);
    EXPECT_TRUE(isColor(mid, 100, 240, Color(1, 0, 0))); // the old half, sliding out to the left
    EXPECT_TRUE(isColor(mid, 220, 240, Color(0, 0, 1))); // the new half, sliding in from the right
    EXPECT_TRUE(isColor(shownAfter(1.5), 100, 240, Color(0, 0, 1)));

    Transition fade;
    fade.duration = 1;
    fade.timingFunction = "linear";
    window->layer()->addAnimation(fade, "t");
    EXPECT_TRUE(isColor(shownAfter(0.5), 160, 240, Color(0.5, 0, 0.5)));
}

TEST_F(PresentationTests, SwitchKnobsSlideAndNavigationSlidesScreens) {
    auto sw = std::make_shared<Switch>(Rect(10, 10, 0, 0));
    window->addSubview(sw);
    sw->setOn(true, true);
    EXPECT_TRUE(sw->isOn());
    Animations::setPresentationTime(now() + 0.1);
    const double knob = sw->presentationValue("knob", 1);
    Animations::setPresentationTime(std::nullopt);
    EXPECT_GT(knob, 0.3);
    EXPECT_LT(knob, 1);
    EXPECT_EQ(sw->presentationValue("knob", 1), 1); // no display: where it rests

    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    nav->pushViewController(std::make_shared<ViewController>(), true);
    const Transition* t = nav->view()->layer()->animationForKey("navigation");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, "push");
    EXPECT_EQ(t->subtype, "fromRight");
    advance(1);
    nav->popViewController(true);
    t = nav->view()->layer()->animationForKey("navigation");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->subtype, "fromLeft");
}

} // namespace
