/*
 * Checks that CairoContext puts fills, clips, transforms, strokes, gradients, shadows, blend
 * modes, masks, patterns and stretchable images where expected. It samples chosen points with
 * pixelIs and colorAt from the shared support header. Most tests are parameterised on the backing
 * scale, so each drawing is made at scale 1 and 2 while the probes keep the same point
 * coordinates. A correct context must therefore map points to pixels through the scale. Every test
 * builds fresh contexts. The last test runs once at scale 1 and feeds invalid values, then checks
 * that later drawing still lands.
 */
#include "platform/graphics/CairoContext.h"

#include "GraphicsTestSupport.h"
#include "platform/foundation/Environment.h"
#include "platform/graphics/TextLayout.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace gfx;
using namespace gfxtest;

namespace {

class CairoContextTest : public ::testing::TestWithParam<double> {
protected:
    // Installed before each test, so every context in the suite is built under the same fixed
    // environment.
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
    double scale() const { return GetParam(); }
};

// Each drawing is checked at scale 1 and 2 with the same points.
INSTANTIATE_TEST_SUITE_P(Scales, CairoContextTest, ::testing::Values(1.0, 2.0));

TEST_P(CairoContextTest, SurfaceHasScaledPixelSizeAndStartsTransparent) {
    CairoContext ctx({30.5, 20}, scale());
    // The width of 30.5 points is rounded up: at scale 2 it is exactly 61 pixels, and at scale 1
    // ceil(30.5) gives 31.
    EXPECT_EQ(ctx.pixelWidth(), int(std::ceil(30.5 * scale())));
    EXPECT_EQ(ctx.pixelHeight(), int(20 * scale()));
    // A new surface starts fully transparent, so the packed pixel value is 0.
    EXPECT_EQ(ctx.pixel(0, 0), 0u);
}

TEST_P(CairoContextTest, RoundedRectLeavesCornersOutsideTheRadiusEmpty) {
    CairoContext ctx({64, 64}, scale());
    ctx.setFillColor(kRed);
    // The rect spans 8..56 with radius 12, so the top-left arc is centred at (20,20). The point
    // (9,9) lies about 15.6 from that centre, outside the radius, while (12.5,12.5) lies about
    // 10.6 from it, inside.
    ctx.addRoundedRect({8, 8, 48, 48}, 12);
    ctx.fillPath();
    EXPECT_TRUE(pixelIs(ctx, {9, 9}, kClear)); // outside the corner arc
    // The same test mirrored at the bottom-right corner: the arc centre is (44,44) and the point
    // is about 14.8 away from it.
    EXPECT_TRUE(pixelIs(ctx, {54.5, 54.5}, kClear));
    EXPECT_TRUE(pixelIs(ctx, {12.5, 12.5}, kRed)); // inside the arc (centre 20,20)
    EXPECT_TRUE(pixelIs(ctx, {8.5, 32}, kRed));    // straight edge
    EXPECT_TRUE(pixelIs(ctx, {32, 32}, kRed));
    // Half a point left of the rect's left edge at x=8, so it stays clear, while (8.5,32) just
    // inside is red.
    EXPECT_TRUE(pixelIs(ctx, {7.5, 32}, kClear));
}

TEST_P(CairoContextTest, CapsuleFromArcToPointWithRadiusHalfTheHeight) {
    CairoContext ctx({64, 32}, scale());
    ctx.setFillColor(kBlue);
    ctx.addRoundedRect({0, 0, 64, 20}, 100); // the radius is limited to half the height
    ctx.fillPath();
    // With the radius clamped to 10, the left cap is a semicircle centred at (10,10), and (1.5,10)
    // lies 8.5 from that centre.
    EXPECT_TRUE(pixelIs(ctx, {1.5, 10}, kBlue));
    // The point (1,1) is about 12.7 from the cap centre (10,10), beyond the radius of 10.
    EXPECT_TRUE(pixelIs(ctx, {1, 1}, kClear));
    EXPECT_TRUE(pixelIs(ctx, {32, 0.5}, kBlue));
    // This point is about 12.7 from the right cap's centre (54,10), so the rounded corner leaves
    // it empty.
    EXPECT_TRUE(pixelIs(ctx, {63, 19}, kClear));
}

TEST_P(CairoContextTest, FillRulesDecideWhetherTheInnerRectIsAHole) {
    // Under non-zero the centre stays filled, which means both rects wind the same way. Under
    // even-odd, the overlap count of two makes the inner rect a hole.
    for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
        CairoContext ctx({64, 64}, scale());
        ctx.addRect({0, 0, 64, 64});
        ctx.addRect({16, 16, 32, 32});
        // The rule is first applied as a clip rule here, then below as a fill rule in a separate
        // context.
        ctx.clip(rule);
        ctx.setFillColor(kBlue);
        ctx.fillRect({0, 0, 64, 64});
        EXPECT_TRUE(pixelIs(ctx, {8, 8}, kBlue));
        EXPECT_TRUE(pixelIs(ctx, {32, 32}, rule == FillRule::EvenOdd ? kClear : kBlue));

        CairoContext fill({64, 64}, scale());
        fill.setFillColor(kGreen);
        fill.addRect({0, 0, 64, 64});
        fill.addRect({16, 16, 32, 32});
        fill.fillPath(rule);
        EXPECT_TRUE(pixelIs(fill, {32, 32}, rule == FillRule::EvenOdd ? kClear : kGreen));
    }
}

TEST_P(CairoContextTest, SaveRestoreBringsBackClipColourAndTransform) {
    CairoContext ctx({64, 64}, scale());
    ctx.setFillColor(kRed);
    // Only the red fill colour is set before the save. The clip, the translation and the blue
    // colour set after it must all be undone by the restore.
    ctx.saveGState();
    ctx.clipToRect({0, 0, 10, 10});
    ctx.translate(5, 5);
    ctx.setFillColor(kBlue);
    ctx.restoreGState();
    ctx.restoreGState(); // unbalanced: ignored
    // The extra restore must not pop past the base state: the CTM is still identity and the fill
    // colour is still red.
    EXPECT_TRUE(ctx.ctm().isIdentity());
    // This rect lies outside the 10x10 clip, so a clip that survived the restore would leave it
    // clear.
    ctx.fillRect({20, 20, 10, 10});
    EXPECT_TRUE(pixelIs(ctx, {25, 25}, kRed));
}

TEST_P(CairoContextTest, TransformsMoveShapes) {
    // Each transform is applied before a red 10x10 square is filled at the origin. inside must end
    // up red and outside must stay clear.
    struct Case {
        const char* name;
        std::function<void(Context&)> transform;
        Point inside;
        Point outside;
    };
    const Case cases[] = {
        {"translate", [](Context& c) { c.translate(30, 40); }, {35, 45}, {5, 5}},
        {"flip",
         [](Context& c) {
             // Translate, then flip y: the square's y range 0..10 maps to 64..54, so (5,59) is
             // red.
             c.translate(0, 64);
             c.scaleBy(1, -1);
         },
         {5, 59},
         {5, 5}},
        {"mirror",
         [](Context& c) {
             // Translate, then mirror x: the square's x range 0..10 maps to 64..54.
             c.translate(64, 0);
             c.scaleBy(-1, 1);
         },
         {59, 5},
         {5, 5}},
        {"quarter turn",
         [](Context& c) {
             // A rotation by π/2 sends (x,y) to (-y,x), and the translation then adds 64 to x. The
             // square lands on x 54..64 and y 0..10.
             c.translate(64, 0);
             c.rotate(M_PI / 2);
         },
         {59, 5},
         {5, 5}},
        {"half turn",
         [](Context& c) {
             // A half turn sends (x,y) to (-x,-y), and the translation then adds 64 to both. The
             // square lands on 54..64 in both directions.
             c.translate(64, 64);
             c.rotate(M_PI);
         },
         {59, 59},
         {5, 5}},
        {"concat",
         [](Context& c) { c.concat(AffineTransform::scaling(2, 2).translated(10, 0)); },
         {35, 15},
         {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context for each case, so one case's transform never carries into the next.
        CairoContext ctx({64, 64}, scale());
        c.transform(ctx);
        ctx.setFillColor(kRed);
        ctx.fillRect({0, 0, 10, 10});
        EXPECT_TRUE(pixelIs(ctx, c.inside, kRed));
        EXPECT_TRUE(pixelIs(ctx, c.outside, kClear));
    }
}

TEST_P(CairoContextTest, ArcsAndEllipses) {
    CairoContext ctx({64, 64}, scale());
    ctx.setFillColor(kRed);
    // A quarter wedge from 3 o'clock to 6 o'clock: increasing angles turn clockwise on screen.
    ctx.moveTo({32, 32});
    // The arc runs from angle 0 at (62,32) to π/2 at (32,62). Starting from the centre and closing
    // the path makes a lower-right wedge, so the upper-right and lower-left probes stay clear.
    ctx.addArc({32, 32}, 30, 0, M_PI / 2, ArcDirection::Increasing);
    ctx.closePath();
    ctx.fillPath();
    EXPECT_TRUE(pixelIs(ctx, {45, 45}, kRed));
    EXPECT_TRUE(pixelIs(ctx, {45, 19}, kClear));
    EXPECT_TRUE(pixelIs(ctx, {19, 45}, kClear));

    CairoContext ellipse({64, 64}, scale());
    ellipse.setFillColor(kBlue);
    // The ellipse has centre (32,32) and radii 32 and 16. For (4,18), (28/32)² + (14/16)² ≈ 1.53,
    // which is greater than 1, so the point is outside. For (2,32), (30/32)² ≈ 0.88, so it is
    // inside.
    ellipse.addEllipseInRect({0, 16, 64, 32});
    ellipse.fillPath();
    EXPECT_TRUE(pixelIs(ellipse, {32, 17}, kBlue));
    EXPECT_TRUE(pixelIs(ellipse, {2, 32}, kBlue));
    EXPECT_TRUE(pixelIs(ellipse, {4, 18}, kClear));
    EXPECT_TRUE(pixelIs(ellipse, {32, 10}, kClear));
}

TEST_P(CairoContextTest, StrokeWidthAndDash) {
    CairoContext ctx({64, 16}, scale());
    ctx.setStrokeColor(kBlack);
    ctx.setLineWidth(4);
    // The dash is 4 on, 4 off, with phase 0, from x=0: x 0..4 is drawn, 4..8 is a gap, 8..12 is
    // drawn again.
    ctx.setLineDash(0, {4, 4});
    ctx.strokeLine({0, 8}, {64, 8});
    EXPECT_TRUE(pixelIs(ctx, {2, 8}, kBlack));
    EXPECT_TRUE(pixelIs(ctx, {6, 8}, kClear));
    // A width of 4 centred on y=8 covers y 6..10, so 6.5 is inside and 4.5 is outside.
    EXPECT_TRUE(pixelIs(ctx, {10, 6.5}, kBlack));
    EXPECT_TRUE(pixelIs(ctx, {10, 4.5}, kClear));
    // An empty dash list turns dashing off, so x=6, which was a gap above, is now drawn.
    ctx.setLineDash(0, {});
    ctx.strokeLine({0, 14}, {64, 14});
    EXPECT_TRUE(pixelIs(ctx, {6, 14}, kBlack));
}

TEST_P(CairoContextTest, LinearGradientStopsAndHardStep) {
    CairoContext ctx({64, 64}, scale());
    // The gradient runs from black at y=0 to white at y=64. The red channel measures the grey
    // level: near 0 at the top, near 1 at the bottom and about 0.5 in the middle.
    ctx.drawLinearGradient(Gradient::make({kBlack, kWhite}), {0, 0}, {0, 64}, GradientNoExtend);
    EXPECT_LT(ctx.colorAt({10, 2}).red, 0.1);
    EXPECT_GT(ctx.colorAt({10, 62}).red, 0.9);
    EXPECT_NEAR(ctx.colorAt({10, 32}).red, 0.5, 0.03);

    CairoContext step({64, 64}, scale());
    // Two stops at 0.5 make a hard step at y=32, so y=30 is already pure red and y=34 pure blue,
    // within the default tolerance.
    step.drawLinearGradient(Gradient::make({kRed, kRed, kBlue, kBlue}, {0, 0.5, 0.5, 1}), {0, 0}, {0, 64},
                            GradientNoExtend);
    EXPECT_TRUE(pixelIs(step, {10, 30}, kRed));
    EXPECT_TRUE(pixelIs(step, {10, 34}, kBlue));
}

TEST_P(CairoContextTest, LinearGradientExtendsOnlyWhereAsked) {
    struct Case {
        // A bitmask of the gradient extend options, combined with |.
        unsigned options;
        Color before, after;
    };
    const Case cases[] = {
        {GradientNoExtend, kClear, kClear},
        {GradientDrawsBeforeStart, kRed, kClear},
        {GradientDrawsAfterEnd, kClear, kBlue},
        {GradientDrawsBeforeStart | GradientDrawsAfterEnd, kRed, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        CairoContext ctx({64, 64}, scale());
        // The gradient axis runs from y=16 to 48. The probe at y=8 lies before the start and the
        // one at y=56 after the end; each gets the end colour only when its option bit is set.
        ctx.drawLinearGradient(Gradient::make({kRed, kBlue}), {0, 16}, {0, 48}, c.options);
        EXPECT_TRUE(pixelIs(ctx, {30, 8}, c.before));
        EXPECT_TRUE(pixelIs(ctx, {30, 56}, c.after));
        // Along the axis itself, the gradient is opaque in every case.
        EXPECT_GT(ctx.colorAt({30, 32}).alpha, 0.99);
    }
}

TEST_P(CairoContextTest, GradientPaintsOnlyInsideTheClip) {
    CairoContext ctx({64, 64}, scale());
    ctx.addRoundedRect({10, 10, 44, 44}, 8);
    ctx.clip();
    // The gradient extends both ways, so without the clip it would paint every pixel.
    ctx.drawLinearGradient(Gradient::make({kRed, kBlue}), {0, 0}, {0, 64},
                           GradientDrawsBeforeStart | GradientDrawsAfterEnd);
    // x=5 lies left of the clip's edge at 10, so it must stay clear.
    EXPECT_TRUE(pixelIs(ctx, {5, 32}, kClear));
    EXPECT_GT(ctx.colorAt({32, 32}).alpha, 0.99);
}

TEST_P(CairoContextTest, RadialGradientIsDarkAtCentreAndExtendsAfter) {
    CairoContext ctx({64, 64}, scale());
    // The start circle has radius 0 and the end circle radius 32 at the same centre, so the colour
    // depends only on distance. At (32,48), 16 away, it is about half grey.
    ctx.drawRadialGradient(Gradient::make({kBlack, kWhite}), {32, 32}, 0, {32, 32}, 32,
                           GradientDrawsAfterEnd);
    EXPECT_LT(ctx.colorAt({32, 32}).red, 0.05);
    EXPECT_NEAR(ctx.colorAt({32, 48}).red, 0.5, 0.05);
    EXPECT_TRUE(pixelIs(ctx, {1, 1}, kWhite)); // beyond the end circle
    CairoContext none({64, 64}, scale());
    none.drawRadialGradient(Gradient::make({kBlack, kWhite}), {32, 32}, 0, {32, 32}, 32, GradientNoExtend);
    // The point (1,1), about 43.8 from the centre, stays clear without GradientDrawsAfterEnd.
    EXPECT_TRUE(pixelIs(none, {1, 1}, kClear));
}

TEST_P(CairoContextTest, ShadowFallsAtTheOffsetInPointsUnderTheShape) {
    CairoContext ctx({64, 64}, scale());
    // An offset of (10,10) with zero blur: the shadow of the 10..30 square covers 20..40 and is
    // hidden under the shape where the two overlap.
    ctx.setShadow({10, 10}, 0, kBlack);
    ctx.setFillColor(kRed);
    ctx.fillRect({10, 10, 20, 20});
    EXPECT_TRUE(pixelIs(ctx, {15, 15}, kRed));   // the shape is above its shadow
    EXPECT_TRUE(pixelIs(ctx, {35, 35}, kBlack)); // shadow only
    EXPECT_TRUE(pixelIs(ctx, {45, 45}, kClear));
    // Level with the shadow's x range but above its top at y=20, so clear.
    EXPECT_TRUE(pixelIs(ctx, {35, 5}, kClear));

    // The offset is not transformed by the CTM; blur softens the edge.
    CairoContext scaled({64, 64}, scale());
    scaled.scaleBy(2, 2);
    scaled.setShadow({10, 0}, 4, kBlack);
    scaled.setFillColor(kRed);
    scaled.fillRect({5, 5, 10, 10}); // 10..30 in points; shadow at 20..40
    // Tolerance 12 allows for the blur at x=35, 5 points inside the shadow's right edge at 40.
    EXPECT_TRUE(pixelIs(scaled, {35, 20}, kBlack, 12));
    // At the unblurred edge x=40, the blur gives partial coverage, so alpha must fall strictly
    // between 0.2 and 0.8.
    Color edge = scaled.colorAt({40, 20});
    EXPECT_GT(edge.alpha, 0.2);
    EXPECT_LT(edge.alpha, 0.8);
    EXPECT_TRUE(pixelIs(scaled, {50, 20}, kClear));
    // std::nullopt removes the shadow, so later fills draw only the shape.
    scaled.setShadow(std::nullopt);
    scaled.fillRect({22, 0, 5, 5}); // no shadow any more
    // Under the doubled CTM this rect covers 44..54 by 0..10 points. A shadow 10 points to the
    // right would reach (60,5).
    EXPECT_TRUE(pixelIs(scaled, {60, 5}, kClear));
}

TEST_P(CairoContextTest, GlobalAlphaFadesShapeAndShadowTogether)
{
    CairoContext ctx({64, 64}, scale());
    ctx.setAlpha(0.5);
    ctx.setShadow({10, 10}, 0, kBlack);
    ctx.setFillColor(kRed);
    ctx.fillRect({10, 10, 20, 20});
    EXPECT_TRUE(pixelIs(ctx, {25, 25}, Color(1, 0, 0, 0.5))); // the shape hides its shadow before fading
    // The shadow-only area is black at half alpha, so the shadow is faded by the same global
    // alpha.
    EXPECT_TRUE(pixelIs(ctx, {35, 35}, Color(0, 0, 0, 0.5)));
}

TEST_P(CairoContextTest, ShadowOfAShapeOutsideTheClipFallsInside) {
    // The inner-shadow idiom: clip to a rect, fill everything around it.
    CairoContext ctx({64, 64}, scale());
    ctx.clipToRect({16, 16, 32, 32});
    ctx.setShadow({0, 4}, 0, kBlack);
    ctx.setFillColor(kRed);
    // A rect far beyond the surface, with the clip rect as an even-odd hole: all of the shape's
    // own paint falls outside the clip, and only its shadow falls inside.
    ctx.addRect({-100, -100, 264, 264});
    ctx.addRect({16, 16, 32, 32});
    ctx.fillPath(FillRule::EvenOdd);
    EXPECT_TRUE(pixelIs(ctx, {32, 18}, kBlack)); // the top 4 points get the shadow
    // y=30 is 14 points below the clip's top edge, past the 4-point band of shadow, so it stays
    // clear.
    EXPECT_TRUE(pixelIs(ctx, {32, 30}, kClear));
    EXPECT_TRUE(pixelIs(ctx, {8, 8}, kClear)); // outside the clip nothing is drawn
}

TEST_P(CairoContextTest, ClearBlendModeKnocksOut) {
    CairoContext ctx({64, 64}, scale());
    ctx.setFillColor(kWhite);
    ctx.fillRect({0, 0, 64, 64});
    // In Clear mode the ellipse erases the white underneath it.
    ctx.setBlendMode(BlendMode::Clear);
    ctx.addEllipseInRect({16, 16, 32, 32});
    ctx.fillPath();
    EXPECT_TRUE(pixelIs(ctx, {32, 32}, kClear));
    EXPECT_TRUE(pixelIs(ctx, {4, 4}, kWhite));
    // Back in Normal mode, painting into the erased area works again.
    ctx.setBlendMode(BlendMode::Normal);
    ctx.setFillColor(kRed);
    ctx.fillRect({30, 30, 4, 4});
    EXPECT_TRUE(pixelIs(ctx, {32, 32}, kRed));
}

TEST_P(CairoContextTest, GlobalAlphaAppliesOncePerShape) {
    CairoContext ctx({64, 64}, scale());
    ctx.setAlpha(0.5);
    ctx.setStrokeColor(kBlue);
    ctx.setLineWidth(10);
    // Overlapping stroke segments: the overlap is not painted twice.
    ctx.moveTo({0, 32});
    ctx.addLineTo({60, 32});
    // The path doubles back from x=60 to 30 with a tiny y offset, so x 30..60 is covered twice.
    // (40,32) must still be blue at alpha 0.5, not 0.75 as compositing twice would give.
    ctx.addLineTo({30, 32.01});
    ctx.strokePath();
    EXPECT_TRUE(pixelIs(ctx, {40, 32}, Color(0, 0, 1, 0.5)));
    ctx.setFillColor(kRed);
    ctx.fillRect({0, 0, 10, 10});
    EXPECT_TRUE(pixelIs(ctx, {5, 5}, Color(1, 0, 0, 0.5)));
}

TEST_P(CairoContextTest, ClipToMaskUsesAlphaOrBrightness) {
    // Left column on, right column off, as alpha and as brightness.
    auto alphaMask = Image::create(2, 1, {0xFF000000u, 0x00000000u}, 1, Image::Orientation::Up, true);
    auto greyMask = Image::create(2, 1, {0xFFFFFFFFu, 0xFF000000u}, 1, Image::Orientation::Up, false);
    for (const auto& mask : {alphaMask, greyMask}) {
        CairoContext ctx({64, 64}, scale());
        // With interpolation off, the 2-pixel mask stretched over 64 points keeps sharp halves at
        // x=32, so x=10 and x=50 fall cleanly on either side.
        ctx.setInterpolationQuality(InterpolationQuality::None);
        // The mask is stretched over the top half only, so below y=32 the clip admits nothing.
        ctx.clipToMask({0, 0, 64, 32}, mask);
        ctx.setFillColor(kGreen);
        ctx.fillRect({0, 0, 64, 64});
        EXPECT_TRUE(pixelIs(ctx, {10, 10}, kGreen));
        EXPECT_TRUE(pixelIs(ctx, {50, 10}, kClear));
        EXPECT_TRUE(pixelIs(ctx, {10, 50}, kClear)); // outside the mask's rect
    }
}

TEST_P(CairoContextTest, AntialiasOffGivesHardEdges) {
    for (bool aa : {true, false}) {
        // The scale is fixed at 1 so that pixel column 8 is exactly x 8..9, which the rect's right
        // edge at 8.5 splits in half.
        CairoContext ctx({16, 16}, 1);
        ctx.setShouldAntialias(aa);
        ctx.setFillColor(kBlack);
        ctx.fillRect({0, 0, 8.5, 16});
        // With antialiasing the split column gets about half coverage. Without it, each pixel is
        // either fully in or fully out.
        double a = ctx.colorAtPixel(8, 4).alpha;
        if (aa)
            EXPECT_NEAR(a, 0.5, 0.02);
        else
            EXPECT_TRUE(a == 0 || a == 1) << a;
    }
}

TEST_P(CairoContextTest, ImagePatternTilesFromTheOrigin) {
    // A 2x2-point checker at the image's own scale 1.
    auto tile = Image::create(2, 2, {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u});
    CairoContext ctx({16, 16}, scale());
    ctx.setInterpolationQuality(InterpolationQuality::None);
    ctx.setFillPattern(tile);
    ctx.fillRect({0, 0, 16, 16});
    EXPECT_TRUE(pixelIs(ctx, {0.5, 0.5}, kRed));
    EXPECT_TRUE(pixelIs(ctx, {1.5, 0.5}, kBlue));
    // x=2.5 repeats (0.5,0.5) in the next tile. (3.5,1.5) is the second row's second column, which
    // is red.
    EXPECT_TRUE(pixelIs(ctx, {2.5, 0.5}, kRed));
    EXPECT_TRUE(pixelIs(ctx, {3.5, 1.5}, kRed));
}

TEST_P(CairoContextTest, StretchableImageKeepsCapsAndStretchesTheMiddle) {
    // 5x5: a red 2-pixel frame, green middle pixel.
    std::vector<uint32_t> px(25, 0xFFFF0000u);
    // Index 2*5+2 is the centre pixel (2,2), the only one that is not red.
    px[2 * 5 + 2] = 0xFF00FF00u;
    // Caps of 2 pixels on every side, so only the centre pixel is stretched.
    auto image = Image::create(5, 5, px)->stretchable(2, 2);
    ASSERT_TRUE(image->isStretchable());
    EXPECT_EQ(image->capInsets(), EdgeInsets(2, 2, 2, 2));
    CairoContext ctx({60, 30}, scale());
    // Drawn into 60x30 points, the corners and caps stay 2 points wide and the single green pixel
    // fills 2..58 by 2..28.
    ctx.drawImage(image, Rect{0, 0, 60, 30});
    EXPECT_TRUE(pixelIs(ctx, {1, 1}, kRed));
    EXPECT_TRUE(pixelIs(ctx, {58.5, 28.5}, kRed));
    EXPECT_TRUE(pixelIs(ctx, {1, 15}, kRed));    // left cap, stretched vertically
    EXPECT_TRUE(pixelIs(ctx, {30, 15}, kGreen)); // the middle
    EXPECT_TRUE(pixelIs(ctx, {3, 15}, kGreen));
    EXPECT_TRUE(pixelIs(ctx, {56.5, 15}, kGreen));
}

TEST_P(CairoContextTest, SnapshotRoundTripsThroughPNG) {
    CairoContext ctx({8, 8}, scale());
    // Half-transparent red over the left half only: column 0 carries alpha, while the last column
    // (pixel 7 at scale 1, 14 at scale 2) stays empty.
    ctx.setFillColor(Color(1, 0, 0, 0.5));
    ctx.fillRect({0, 0, 4, 8});
    ImagePtr snap = ctx.makeImage();
    EXPECT_EQ(snap->scale(), scale());
    EXPECT_EQ(snap->size(), Size(8, 8));
    // Decoding the PNG at the same scale must give back exactly the snapshot's first pixel,
    // including its half alpha.
    ImagePtr decoded = Image::decode(ctx.pngData(), scale()).valueOr(nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->hasAlpha());
    EXPECT_EQ(decoded->pixelAt(0, 0), snap->pixelAt(0, 0));
    EXPECT_EQ(decoded->pixelAt(int(7 * scale()), 0), 0u);

    testsupport::TempDir dir;
    ASSERT_TRUE(ctx.writePNG(dir / "out.png"));
    // The written file must hold as many bytes as pngData returns.
    EXPECT_EQ(testsupport::readFile(dir / "out.png").size(), ctx.pngData().size());
    // Writing into a directory that does not exist must fail with WriteFailed.
    EXPECT_EQ(testsupport::failureOf(ctx.writePNG(dir / "missing" / "out.png")).code,
              int(ImageErrorCode::WriteFailed));
}

TEST(CairoContextRobustness, BadInputsDrawNothingAndDoNotBreakTheContext) {
    CairoContext ctx({16, 16}, 1);
    ctx.saveGState();
    ctx.scaleBy(0, 1); // not invertible: nothing draws until restored
    ctx.fillRect({0, 0, 16, 16});
    ctx.restoreGState();
    // Nothing was drawn while the CTM was singular, and the restore brought back a working
    // transform.
    EXPECT_EQ(ctx.pixel(8, 8), 0u);
    // Each call from here to the stroke passes an invalid value: a negative dash, a NaN width, a
    // NaN point, a zero-width ellipse and a negative radius. The test only requires that the red
    // fill afterwards still lands.
    ctx.setLineDash(0, {-1, 2});
    ctx.setLineWidth(NAN);
    ctx.moveTo({NAN, 0});
    ctx.addEllipseInRect({0, 0, 0, 10});
    ctx.addArc({8, 8}, -3, 0, 1, ArcDirection::Increasing);
    ctx.strokePath();
    ctx.setFillColor(kRed);
    ctx.fillRect({0, 0, 16, 16});
    EXPECT_TRUE(pixelIs(ctx, {8, 8}, kRed));
}

} // namespace
