#include "platform/ui/Layer.h"

#include "platform/ui/Renderer.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>
#include <numbers>

using namespace ui;

namespace {

class LayerTests : public UiTest {};

bool layerColorNear(const Color& a, const Color& b, double tol = 0.03) {
    return std::fabs(a.red - b.red) < tol && std::fabs(a.green - b.green) < tol &&
           std::fabs(a.blue - b.blue) < tol && std::fabs(a.alpha - b.alpha) < tol;
}

const Color kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1);

struct GradientView : View {
    using View::View;
    std::shared_ptr<Layer> makeLayer() const override { return std::make_shared<GradientLayer>(); }
};

struct ShapeView : View {
    using View::View;
    std::shared_ptr<Layer> makeLayer() const override { return std::make_shared<ShapeLayer>(); }
};

// Renders at scale 1 and 2 and samples in points.
template <typename Check> void forEachScale(View& view, Check check) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto image = renderImage(view, scale);
        ASSERT_TRUE(image);
        check([&](double x, double y) {
            return image->colorAt(static_cast<int>(x * scale), static_cast<int>(y * scale));
        });
    }
}

TEST_F(LayerTests, CornerRadiusBorderAndMasking) {
    struct Case {
        bool masks;
        Color corner; // just inside the bounds' top-left corner
    };
    for (const Case& c : {Case{false, kGreen}, Case{true, Color::clear()}}) {
        SCOPED_TRACE(c.masks);
        auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
        view->setBackgroundColor(kRed);
        auto layer = view->layer();
        layer->setCornerRadius(20);
        layer->setMasksToBounds(c.masks);
        EXPECT_EQ(view->clipsToBounds(), c.masks); // one truth for both
        // A subview covering the corner, not the middle.
        auto sub = std::make_shared<View>(Rect(0, 0, 30, 30));
        sub->setBackgroundColor(kGreen);
        view->addSubview(sub);
        forEachScale(*view, [&](auto at) {
            EXPECT_TRUE(layerColorNear(at(1, 1), c.corner)) << at(1, 1).alpha;
            EXPECT_TRUE(layerColorNear(at(25, 25), kGreen));
            EXPECT_TRUE(layerColorNear(at(50, 50), kRed));
            // The background alone is rounded: the opposite corner is empty.
            EXPECT_EQ(at(98.5, 98.5).alpha, 0);
            EXPECT_TRUE(layerColorNear(at(98.5, 50), kRed));
        });
    }

    // The border sits inside the bounds, over the content and the subviews.
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    view->setBackgroundColor(kRed);
    auto sub = std::make_shared<View>(Rect(0, 0, 100, 50));
    sub->setBackgroundColor(kGreen);
    view->addSubview(sub);
    view->layer()->setCornerRadius(10);
    view->layer()->setBorderWidth(4);
    view->layer()->setBorderColor(kBlue);
    forEachScale(*view, [&](auto at) {
        EXPECT_TRUE(layerColorNear(at(50, 1), kBlue)); // over the subview
        EXPECT_TRUE(layerColorNear(at(50, 98.5), kBlue));
        EXPECT_TRUE(layerColorNear(at(1, 50), kBlue));
        EXPECT_TRUE(layerColorNear(at(50, 6), kGreen));
        EXPECT_TRUE(layerColorNear(at(50, 94), kRed));
        EXPECT_EQ(at(0.5, 99.5).alpha, 0); // the rounded corner (no subview there)
    });
}

TEST_F(LayerTests, GradientLayerColoursAtStartMiddleAndEndWithLocations) {
    auto view = std::make_shared<GradientView>(Rect(0, 0, 100, 20));
    auto gradient = std::dynamic_pointer_cast<GradientLayer>(view->layer());
    ASSERT_TRUE(gradient);
    gradient->setColors({kRed, kBlue});
    gradient->setStartPoint(Point(0, 0.5));
    gradient->setEndPoint(Point(1, 0.5));
    forEachScale(*view, [&](auto at) {
        EXPECT_TRUE(layerColorNear(at(0, 10), kRed, 0.05));
        EXPECT_TRUE(layerColorNear(at(50, 10), Color(0.5, 0, 0.5), 0.05));
        EXPECT_TRUE(layerColorNear(at(99.5, 10), kBlue, 0.05));
    });
    // Locations move the stops: blue from the middle on, and the end colours extend.
    gradient->setLocations({0.25, 0.5});
    forEachScale(*view, [&](auto at) {
        EXPECT_TRUE(layerColorNear(at(10, 10), kRed, 0.05));
        EXPECT_TRUE(layerColorNear(at(37.5, 10), Color(0.5, 0, 0.5), 0.06));
        EXPECT_TRUE(layerColorNear(at(75, 10), kBlue, 0.05));
    });
    // A gradient is rounded with the corner radius.
    gradient->setCornerRadius(10);
    EXPECT_EQ(renderImage(*view, 1)->colorAt(0, 0).alpha, 0);

    // A plain gradient sublayer of a view, by frame.
    auto host = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto plain = std::make_shared<GradientLayer>();
    plain->setColors({kGreen, kGreen});
    plain->setFrame(Rect(50, 50, 50, 50));
    host->layer()->addSublayer(plain);
    forEachScale(*host, [&](auto at) {
        EXPECT_TRUE(layerColorNear(at(75, 75), kGreen));
        EXPECT_EQ(at(25, 25).alpha, 0);
    });
}

TEST_F(LayerTests, ShapeLayerFillRuleAndStroke) {
    Path path; // two squares drawn the same way round
    path.addRect(Rect(10, 10, 80, 80));
    path.addRect(Rect(30, 30, 40, 40));
    struct Case {
        gfx::FillRule rule;
        Color middle;
    };
    for (const Case& c :
         {Case{gfx::FillRule::EvenOdd, Color::clear()}, Case{gfx::FillRule::NonZero, kGreen}}) {
        auto view = std::make_shared<ShapeView>(Rect(0, 0, 100, 100));
        auto shape = std::dynamic_pointer_cast<ShapeLayer>(view->layer());
        ASSERT_TRUE(shape);
        shape->setPath(path);
        shape->setFillColor(kGreen);
        shape->setStrokeColor(kRed);
        shape->setLineWidth(4);
        shape->setFillRule(c.rule);
        forEachScale(*view, [&](auto at) {
            EXPECT_TRUE(layerColorNear(at(50, 50), c.middle));
            EXPECT_TRUE(layerColorNear(at(20, 20), kGreen));
            EXPECT_TRUE(layerColorNear(at(50, 10), kRed)); // on the outer edge
            EXPECT_TRUE(layerColorNear(at(50, 30), kRed)); // on the inner edge
            EXPECT_EQ(at(5, 5).alpha, 0);
        });
    }
    // Black fill by default.
    auto view = std::make_shared<ShapeView>(Rect(0, 0, 100, 100));
    std::dynamic_pointer_cast<ShapeLayer>(view->layer())->setPath(path);
    EXPECT_TRUE(layerColorNear(renderImage(*view, 1)->colorAt(20, 20), Color::black()));
}

TEST_F(LayerTests, Transform3DAlgebra) {
    const auto rz = Transform3D::makeRotation(0.3, 0, 0, 1);
    const auto affine = rz.affine();
    const auto expected = gfx::AffineTransform::rotation(0.3);
    EXPECT_NEAR(affine.a, expected.a, 1e-12);
    EXPECT_NEAR(affine.b, expected.b, 1e-12);
    EXPECT_NEAR(affine.c, expected.c, 1e-12);

    Transform3D perspective;
    perspective.m34 = -1.0 / 500;
    const auto t = Transform3D::makeRotation(0.7, 0, 1, 0)
                       .concat(Transform3D::makeScale(2, 3, 1))
                       .concat(Transform3D::makeTranslation(5, -7, 11))
                       .concat(perspective);
    ASSERT_TRUE(t.isInvertible());
    const auto round = t.concat(t.inverted());
    const double* m = &round.m11;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], i % 5 == 0 ? 1 : 0, 1e-9) << i;
    }
    EXPECT_FALSE(t.isAffine());
    EXPECT_TRUE(Transform3D::makeTranslation(1, 2, 3).isAffine());
    // Not invertible: unchanged.
    const auto flat = Transform3D::makeScale(1, 0, 1);
    EXPECT_FALSE(flat.isInvertible());
    EXPECT_EQ(flat.inverted(), flat);
    // A point pushed behind the eye does not project.
    Transform3D away;
    away.m14 = -1;
    EXPECT_FALSE(away.project(Point(2, 0)).has_value());
    EXPECT_TRUE(away.project(Point(0.5, 0)).has_value());
}

// Width of the black run in the middle row of a render (white elsewhere).
int blackWidth(View& root) {
    auto image = renderImage(root, 1);
    int n = 0;
    for (int x = 0; x < image->pixelWidth(); ++x) {
        if (image->colorAt(x, image->pixelHeight() / 2).red < 0.5) {
            ++n;
        }
    }
    return n;
}

TEST_F(LayerTests, YRotationWithPerspectiveNarrowsTheView) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    root->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect(50, 50, 100, 100));
    card->setBackgroundColor(Color::black());
    root->addSubview(card);
    EXPECT_NEAR(blackWidth(*root), 100, 1);

    const double angle = std::numbers::pi / 3; // cos = 0.5
    Transform3D perspective;
    perspective.m34 = -1.0 / 500;
    root->layer()->setSublayerTransform(perspective);
    card->layer()->setTransform(Transform3D::makeRotation(angle, 0, 1, 0));
    const int width = blackWidth(*root);
    // 100 cos(angle) / (1 - k^2) with k = 50 sin(angle) / 500: about 50.8.
    EXPECT_GE(width, 49);
    EXPECT_LE(width, 53);
    // Hit testing and the frame keep the view's own geometry.
    EXPECT_EQ(card->frame(), Rect(50, 50, 100, 100));

    // Perspective alone leaves a flat layer as it is; a quarter turn edge-on hides it.
    card->layer()->setTransform({});
    EXPECT_NEAR(blackWidth(*root), 100, 1);
    card->layer()->setTransform(Transform3D::makeRotation(std::numbers::pi / 2, 0, 1, 0));
    EXPECT_LE(blackWidth(*root), 1);
}

TEST_F(LayerTests, AnchorPointPlacesTheViewAndTheTurn) {
    auto view = std::make_shared<View>(Rect(10, 20, 40, 30));
    view->layer()->setAnchorPoint(Point(0, 0));
    // The position stays; the frame moves to start there.
    EXPECT_EQ(view->center(), Point(30, 35));
    EXPECT_EQ(view->frame(), Rect(30, 35, 40, 30));
    view->setFrame(Rect(0, 0, 40, 30));
    EXPECT_EQ(view->center(), Point(0, 0));
    EXPECT_EQ(view->layer()->position(), Point(0, 0));

    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto bar = std::make_shared<View>(Rect(50, 50, 40, 10));
    bar->setBackgroundColor(kRed);
    root->addSubview(bar);
    bar->layer()->setAnchorPoint(Point(0, 0));
    bar->setCenter(Point(50, 50));
    bar->layer()->setTransform(Transform3D::makeRotation(std::numbers::pi / 2, 0, 0, 1));
    // Turned about its top-left corner: now hanging down and to the left.
    auto image = renderImage(*root, 1);
    EXPECT_TRUE(layerColorNear(image->colorAt(45, 70), kRed));
    EXPECT_EQ(image->colorAt(70, 55).alpha, 0);
}

TEST_F(LayerTests, AddedLayersDrawAboveSubviewsInsertedOnesBelow) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto sub = std::make_shared<View>(Rect(0, 0, 100, 100));
    sub->setBackgroundColor(kGreen);
    root->addSubview(sub);
    auto over = std::make_shared<Layer>();
    over->setBackgroundColor(kRed);
    over->setFrame(Rect(0, 0, 50, 50));
    auto under = std::make_shared<Layer>();
    under->setBackgroundColor(kBlue);
    under->setFrame(Rect(50, 50, 50, 50));
    root->layer()->addSublayer(over);
    root->layer()->insertSublayer(under, 0);
    // A subview added later still goes above the inserted layer.
    auto later = std::make_shared<View>(Rect(0, 90, 10, 10));
    later->setBackgroundColor(Color::black());
    root->addSubview(later);
    ASSERT_EQ(root->layer()->sublayers().size(), 2u);
    EXPECT_EQ(root->layer()->sublayers()[0], under);
    EXPECT_EQ(under->superlayer(), root->layer());
    auto image = renderImage(*root, 1);
    EXPECT_TRUE(layerColorNear(image->colorAt(25, 25), kRed));
    EXPECT_TRUE(layerColorNear(image->colorAt(75, 75), kGreen));
    EXPECT_TRUE(layerColorNear(image->colorAt(5, 95), Color::black()));

    under->removeFromSuperlayer();
    EXPECT_FALSE(under->superlayer());
    EXPECT_EQ(root->layer()->sublayers().size(), 1u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(over->addSublayer(root->layer()), "a view's layer moves with its view");
    EXPECT_DEATH(over->addSublayer(over), "a layer cannot go inside itself");
}

TEST_F(LayerTests, ShadowFallsOutsideTheLayer) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    root->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect(20, 20, 40, 40));
    card->setBackgroundColor(kRed);
    root->addSubview(card);
    auto layer = card->layer();
    layer->setShadowOpacity(1);
    layer->setShadowRadius(0);
    layer->setShadowOffset(Size(10, 10));
    auto image = renderImage(*root, 1);
    EXPECT_TRUE(layerColorNear(image->colorAt(65, 65), Color::black())); // the shadow
    EXPECT_TRUE(layerColorNear(image->colorAt(55, 55), kRed));           // the layer over it
    EXPECT_TRUE(layerColorNear(image->colorAt(75, 75), Color::white()));
}

TEST_F(LayerTests, FadeTransitionCompletesOnceOnTheVirtualClock) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto layer = view->layer();
    std::vector<bool> calls;
    Transition fade;
    fade.duration = 0.125;
    fade.completion = [&](bool finished) { calls.push_back(finished); };
    layer->addAnimation(fade, "fade");
    ASSERT_TRUE(layer->animationForKey("fade"));
    EXPECT_EQ(layer->animationForKey("fade")->type, "fade");
    advance(0.1);
    EXPECT_TRUE(calls.empty());
    advance(0.05);
    EXPECT_EQ(calls, std::vector<bool>{true});
    EXPECT_FALSE(layer->animationForKey("fade"));
    advance(1);
    EXPECT_EQ(calls.size(), 1u);

    // Replaced or removed first: the completion runs once, unfinished.
    calls.clear();
    layer->addAnimation(fade, "fade");
    layer->addAnimation(fade, "fade");
    EXPECT_EQ(calls, std::vector<bool>{false});
    layer->removeAllAnimations();
    EXPECT_EQ(calls, (std::vector<bool>{false, false}));
    advance(1);
    EXPECT_EQ(calls.size(), 2u);

    // With animations off it completes on the next turn.
    calls.clear();
    Animations::setEnabled(false);
    layer->addAnimation(fade, "fade");
    runUntilIdle();
    Animations::setEnabled(true);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

} // namespace
