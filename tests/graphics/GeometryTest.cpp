/*
 * Checks the value types the drawing code builds on. It covers Rect edges, standardising, set
 * operations, insets, rounding and containment. It also covers AffineTransform composition order,
 * inversion and the mapping of points and rects, and Color parsing, fallbacks and premultiplied
 * ARGB packing.
 */
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace gfx;

namespace {

TEST(GeometryTest, RectEdgesAndStandardising) {
    Rect r{10, 20, -4, 8}; // a negative width counts leftwards
    // minX and maxX come from the standardised rect: x 10 with width -4 spans 6..10.
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.midY(), 24);
    EXPECT_EQ(r.standardized(), Rect(6, 20, 4, 8));
    EXPECT_TRUE(Rect(1, 1, 0, 5).isEmpty());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_FALSE(Rect(0, 0, 1, 1).isEmpty());
}

TEST(GeometryTest, RectOperations) {
    Rect a{0, 0, 10, 10}, b{5, 5, 10, 10}, far{20, 20, 2, 2};
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    // Disjoint rects intersect to the null rect, and unionWith treats null as empty, returning the
    // other rect unchanged.
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_FALSE(a.intersects(far));
    EXPECT_EQ(a.unionWith(far), Rect(0, 0, 22, 22));
    EXPECT_EQ(Rect::null().unionWith(b), b);
    EXPECT_EQ(a.insetBy(2, 3), Rect(2, 3, 6, 4));
    // Insetting a 10-wide rect by 6 on each side leaves a negative width, which gives the null
    // rect.
    EXPECT_TRUE(a.insetBy(6, 0).isNull());
    EXPECT_EQ(a.insetBy(-1, -1), Rect(-1, -1, 12, 12));
    // The insets are top, left, bottom, right: left 2 and right 4 leave width 4; top 1 and bottom
    // 3 leave height 6.
    EXPECT_EQ(a.inset({1, 2, 3, 4}), Rect(2, 1, 4, 6));
    EXPECT_EQ(a.offsetBy(3, -2), Rect(3, -2, 10, 10));
    // integral rounds the origin down and the far edge up: maxY 4.1 becomes 5 from y=1, giving
    // height 4.
    EXPECT_EQ(Rect(0.5, 1.2, 2.1, 2.9).integral(), Rect(0, 1, 3, 4));
    EXPECT_TRUE(a.contains(Point{0, 0}));
    EXPECT_FALSE(a.contains(Point{10, 5})); // the max edge is outside
    EXPECT_TRUE(a.contains(Rect{2, 2, 8, 8}));
    EXPECT_FALSE(a.contains(b));
}

TEST(GeometryTest, AffineTransformComposesLikeTheContext) {
    // translate then scale: points are scaled first, then moved.
    AffineTransform t = AffineTransform::identity().translated(10, 20).scaled(2, 3);
    EXPECT_EQ(t.apply(Point{1, 1}), Point(12, 23));
    AffineTransform r = AffineTransform::rotation(M_PI / 2);
    EXPECT_EQ(r.apply(Point{1, 0}), Point(0, 1)); // +x turns to +y
    // concat applies the translation after t, so (12,23) moves by 1 to (13,24).
    AffineTransform both = t.concat(AffineTransform::translation(1, 1));
    EXPECT_EQ(both.apply(Point{1, 1}), Point(13, 24));
    Point p{3.5, -2};
    Point back = t.inverted().apply(t.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    EXPECT_FALSE(AffineTransform::scaling(0, 1).isInvertible());
    // Inverting a singular transform gives identity rather than failing.
    EXPECT_TRUE(AffineTransform::scaling(0, 1).inverted().isIdentity());
    // A rotation by π/2 maps the rect's corners to x -5..0 and y 0..10, and their bounding box is
    // returned.
    EXPECT_EQ(r.apply(Rect{0, 0, 10, 5}), Rect(-5, 0, 5, 10));
}

TEST(GeometryTest, Colours) {
    EXPECT_EQ(Color::fromHex("#FF8000"), Color::fromRGBA255(255, 128, 0));
    EXPECT_EQ(Color::fromHex("ff800080").alpha, 128 / 255.0);
    // Strings that are too short or not hex fall back to opaque black.
    EXPECT_EQ(Color::fromHex("#12"), Color::black());
    EXPECT_EQ(Color::fromHex("zzzzzz"), Color::black());
    // Red at alpha 0.5 premultiplies to 128, which is 0x80, in both the alpha byte and the red
    // byte.
    EXPECT_EQ(Color(1, 0, 0, 0.5).premultipliedARGB32(), 0x80800000u);
    EXPECT_EQ(Color::white(0.5, 1).premultipliedARGB32(), 0xFF808080u);
    EXPECT_EQ(Color::clear().alpha, 0);
}

} // namespace
