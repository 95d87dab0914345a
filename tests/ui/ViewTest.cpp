#include "platform/ui/View.h"

#include "platform/ui/Renderer.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/ViewCounters.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>
#include <numbers>

using namespace ui;

namespace {

class ViewTests : public UiTest {};

struct CountingView : View {
    using View::View;
    std::vector<std::string> events;
    void willMoveToWindow(Window* w) override {
        events.push_back(w ? "willMoveToWindow" : "willMoveToWindow(null)");
    }
    void didMoveToWindow() override { events.push_back("didMoveToWindow"); }
    void didMoveToSuperview() override { events.push_back("didMoveToSuperview"); }
    void layoutSubviews() override { events.push_back("layout"); }
};

TEST_F(ViewTests, FrameBoundsAndCenterStayConsistent) {
    View v(Rect(10, 20, 100, 50));
    EXPECT_EQ(v.center(), Point(60, 45));
    EXPECT_EQ(v.bounds(), Rect(0, 0, 100, 50));
    v.setCenter(Point(0, 0));
    EXPECT_EQ(v.frame(), Rect(-50, -25, 100, 50));
    v.setBounds(Rect(5, 5, 40, 10));
    EXPECT_EQ(v.frame(), Rect(-20, -5, 40, 10));
    // A rotation by a quarter turn swaps the frame's sides; the bounds stay.
    v.setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    const Rect f = v.frame();
    EXPECT_NEAR(f.width(), 10, 1e-9);
    EXPECT_NEAR(f.height(), 40, 1e-9);
    EXPECT_EQ(v.bounds().size, Size(40, 10));
}

TEST_F(ViewTests, AutoresizingDistributesTheSizeChange) {
    struct Case {
        unsigned mask;
        Rect expected;
    };
    // Superview 200x100 grows to 300x160; the subview starts at (20, 10, 100, 40).
    const Case cases[] = {
        {Autoresizing::None, Rect(20, 10, 100, 40)},
        {Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight, Rect(20, 10, 200, 100)},
        {Autoresizing::FlexibleLeftMargin, Rect(120, 10, 100, 40)},
        {Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin |
             Autoresizing::FlexibleBottomMargin,
         Rect(120, 20, 100, 40)}, // top 10 and bottom 50 share 60 as 10:50
        {Autoresizing::FlexibleHeight | Autoresizing::FlexibleBottomMargin,
         Rect(20, 10, 100, 40 + 60.0 * 40 / 90)},
        {Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin,
         Rect(20 + 100.0 * 20 / 100, 10, 100, 40)},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
        auto child = std::make_shared<View>(Rect(20, 10, 100, 40));
        auto grandchild = std::make_shared<View>(Rect(0, 0, 100, 40));
        grandchild->setAutoresizingMask(Autoresizing::FlexibleWidth);
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        child->addSubview(grandchild);
        parent->setFrame(Rect(0, 0, 300, 160));
        const Rect f = child->frame();
        EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.mask;
        EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.mask;
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.mask;
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.mask;
        // The change reaches the grandchild through the child's own resize.
        EXPECT_NEAR(grandchild->frame().width(), f.width(), 1e-9) << c.mask;
    }
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto child = std::make_shared<View>(Rect(0, 0, 200, 100));
    child->setAutoresizingMask(Autoresizing::FlexibleWidth);
    parent->setAutoresizesSubviews(false);
    parent->addSubview(child);
    parent->setFrame(Rect(0, 0, 50, 50));
    EXPECT_EQ(child->frame().width(), 200);
}

TEST_F(ViewTests, HierarchyOrderAndHooks) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0); // c a b
    auto order = [&] {
        std::string s;
        for (auto& v : root->subviews()) {
            s += std::to_string(v->tag());
        }
        return s;
    };
    EXPECT_EQ(order(), "312");
    root->bringSubviewToFront(c);
    EXPECT_EQ(order(), "123");
    root->sendSubviewToBack(b);
    EXPECT_EQ(order(), "213");
    root->insertSubviewAbove(b, c);
    EXPECT_EQ(order(), "132");
    root->insertSubviewBelow(b, a);
    EXPECT_EQ(order(), "213");
    root->addSubview(b); // re-adding moves it to the front
    EXPECT_EQ(order(), "132");
    EXPECT_EQ(root->viewWithTag(3), c);
    EXPECT_EQ(root->viewWithTag(9), nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(a->addSubview(root), "cannot be added to itself or to one of its subviews");
    EXPECT_DEATH(a->addSubview(a), "cannot be added to itself or to one of its subviews");

    // Moving into and out of a window calls the window hooks on the whole subtree.
    auto window = std::make_shared<Window>();
    auto counted = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
    auto inner = std::make_shared<CountingView>(Rect(0, 0, 5, 5));
    counted->addSubview(inner);
    root->addSubview(counted);
    EXPECT_EQ(counted->events, (std::vector<std::string>{"didMoveToSuperview"}));
    window->addSubview(root);
    EXPECT_EQ(inner->window(), window);
    EXPECT_EQ(inner->events,
              (std::vector<std::string>{"didMoveToSuperview", "willMoveToWindow", "didMoveToWindow"}));
    counted->removeFromSuperview();
    EXPECT_EQ(inner->window(), nullptr);
    EXPECT_EQ(inner->events.back(), "didMoveToWindow");
    EXPECT_EQ(counted->superview(), nullptr);
    EXPECT_EQ(root->subviews().size(), 3u);

    // The superview link is weak: a dropped tree frees its subviews.
    std::weak_ptr<View> weakChild;
    {
        auto parent = std::make_shared<View>();
        auto child = std::make_shared<View>();
        parent->addSubview(child);
        weakChild = child;
    }
    EXPECT_TRUE(weakChild.expired());
}

TEST_F(ViewTests, LayoutAndDisplayCycle) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto v = std::make_shared<CountingView>(Rect(0, 0, 50, 50));
    testsupport::ViewCounters counts(*v);
    window->addSubview(v);
    runUntilIdle(); // the window lays out on the loop's next turn
    EXPECT_EQ(counts.layoutCount(), 1);
    v->layoutIfNeeded();
    EXPECT_EQ(counts.layoutCount(), 1); // nothing asked for
    v->setFrame(Rect(0, 0, 60, 50));    // a size change asks for layout
    EXPECT_TRUE(v->needsLayout());
    v->setFrame(Rect(10, 0, 60, 50));
    runUntilIdle();
    EXPECT_EQ(counts.layoutCount(), 2); // two requests, one pass
    v->setCenter(Point(100, 100));      // moving is not resizing
    EXPECT_FALSE(v->needsLayout());

    // Display: drawRect runs when rendered and is counted.
    v->setNeedsDisplay();
    EXPECT_TRUE(v->needsDisplay());
    gfx::RecordingContext ctx;
    renderView(*window, ctx);
    EXPECT_EQ(counts.displayCount(), 1);
    EXPECT_FALSE(v->needsDisplay());
    const int calls = counts.setNeedsDisplayCount();
    v->setContentMode(ContentMode::Redraw);
    v->setFrame(Rect(0, 0, 70, 70)); // redraw mode redraws on resize
    EXPECT_EQ(counts.setNeedsDisplayCount(), calls + 2);
}

TEST_F(ViewTests, SizeToFitUsesSizeThatFits) {
    struct Fitting : View {
        Size sizeThatFits(const Size&) const override { return {33, 12}; }
    };
    Fitting v;
    v.setFrame(Rect(5, 6, 100, 100));
    v.sizeToFit();
    EXPECT_EQ(v.frame(), Rect(5, 6, 33, 12));
}

TEST_F(ViewTests, CoordinateConversionFollowsTransforms) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto outer = std::make_shared<View>(Rect(100, 100, 100, 100));
    auto inner = std::make_shared<View>(Rect(10, 20, 30, 40));
    window->addSubview(outer);
    outer->addSubview(inner);
    EXPECT_EQ(inner->convertPointToView(Point(0, 0), nullptr), Point(110, 120));
    EXPECT_EQ(inner->convertPointToView(Point(0, 0), outer.get()), Point(10, 20));
    EXPECT_EQ(outer->convertRectFromView(Rect(110, 120, 5, 5), window.get()), Rect(10, 20, 5, 5));

    // Scaling the outer view by 2 about its centre (150, 150).
    outer->setTransform(AffineTransform::scaling(2, 2));
    Point p = inner->convertPointToView(Point(0, 0), nullptr);
    EXPECT_NEAR(p.x, 150 + (10 - 50) * 2, 1e-9);
    EXPECT_NEAR(p.y, 150 + (20 - 50) * 2, 1e-9);
    Point back = inner->convertPointFromView(p, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // A quarter turn: the outer view's local (100, 50) (right middle) lands below the centre.
    outer->setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    p = outer->convertPointToView(Point(100, 50), window.get());
    EXPECT_NEAR(p.x, 150, 1e-9);
    EXPECT_NEAR(p.y, 200, 1e-9);
    // A scrolled bounds origin shifts the subviews.
    outer->setTransform({});
    outer->setBounds(Rect(0, 50, 100, 100));
    EXPECT_EQ(inner->convertPointToView(Point(0, 0), window.get()), Point(110, 70));
    // Between two windows through screen coordinates.
    auto other = std::make_shared<Window>(Rect(0, 240, 320, 240));
    auto inOther = std::make_shared<View>(Rect(10, 10, 10, 10));
    other->addSubview(inOther);
    EXPECT_EQ(inOther->convertPointToView(Point(0, 0), window.get()), Point(10, 250));
}

TEST_F(ViewTests, HitTestingSkipsHiddenTransparentAndInertViews) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    EXPECT_EQ(window->hitTest(Point(1, 1)), nullptr); // hidden until shown
    window->makeKeyAndVisible();
    auto back = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto front = std::make_shared<View>(Rect(50, 50, 100, 100));
    auto outside = std::make_shared<View>(Rect(150, 150, 100, 100)); // sticks out of `front`
    window->addSubview(back);
    window->addSubview(front);
    front->addSubview(outside);
    EXPECT_EQ(window->hitTest(Point(60, 60)), front);
    EXPECT_EQ(window->hitTest(Point(10, 10)), back);
    EXPECT_EQ(window->hitTest(Point(300, 300)), window);
    // Parts of a subview outside its superview are not hit.
    EXPECT_EQ(window->hitTest(Point(260, 260)), window);
    EXPECT_EQ(window->hitTest(Point(149, 149)), front);
    for (int variant = 0; variant < 3; ++variant) {
        front->setHidden(variant == 0);
        front->setAlpha(variant == 1 ? 0.005 : 1);
        front->setUserInteractionEnabled(variant != 2);
        EXPECT_EQ(window->hitTest(Point(60, 60)), back) << variant;
    }
    front->setUserInteractionEnabled(true);
    front->setAlpha(0.02);
    EXPECT_EQ(window->hitTest(Point(60, 60)), front);
    // Transforms apply: scaled to half about its centre, `front` covers 75..125 only.
    front->setTransform(AffineTransform::scaling(0.5, 0.5));
    EXPECT_EQ(window->hitTest(Point(60, 60)), back);
    EXPECT_EQ(window->hitTest(Point(80, 80)), front);
    // pointInside decides.
    struct Round : View {
        using View::View;
        bool pointInside(const Point& p) const override { return std::hypot(p.x - 50, p.y - 50) <= 50; }
    };
    auto round = std::make_shared<Round>(Rect(0, 300, 100, 100));
    window->addSubview(round);
    EXPECT_EQ(window->hitTest(Point(50, 350)), round);
    EXPECT_EQ(window->hitTest(Point(2, 302)), window);
}

TEST_F(ViewTests, WindowsKeyAndLevels) {
    auto a = std::make_shared<Window>();
    auto b = std::make_shared<Window>();
    EXPECT_TRUE(Window::windows().empty()); // windows start hidden
    b->setWindowLevel(WindowLevel::Alert);
    b->makeKeyAndVisible();
    a->makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), a);
    EXPECT_TRUE(a->isKeyWindow());
    EXPECT_FALSE(b->isKeyWindow());
    auto list = Window::windows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front(), a); // lower level behind
    b->makeKeyWindow();
    EXPECT_EQ(Window::keyWindow(), b);
    b->setHidden(true);
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_EQ(Window::windows().size(), 1u);
    EXPECT_EQ(a->frame(), dev::Screen::main().bounds());
}

TEST_F(ViewTests, ScreenAndDeviceConfigurations) {
    dev::Device::configureTablet();
    EXPECT_EQ(dev::Screen::main().bounds(), Rect(0, 0, 768, 1024));
    EXPECT_EQ(dev::Device::current().userInterfaceIdiom(), dev::UserInterfaceIdiom::Pad);
    EXPECT_EQ(dev::Device::current().model(), "iPad");
    dev::Device::configurePhone(true, 2);
    EXPECT_EQ(dev::Screen::main().bounds(), Rect(0, 0, 320, 568));
    EXPECT_EQ(dev::Screen::main().scale(), 2);
    EXPECT_EQ(dev::Screen::main().applicationFrame(), Rect(0, 20, 320, 548));
    dev::Device::current().setSystemVersion("5.1.1");
    EXPECT_TRUE(dev::Device::current().systemVersionAtLeast("5.1"));
    EXPECT_FALSE(dev::Device::current().systemVersionAtLeast("6.0"));
    EXPECT_TRUE(dev::Device::current().systemVersionAtLeast("5.1.1"));
}

} // namespace
