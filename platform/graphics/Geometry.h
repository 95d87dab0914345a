#pragma once

// Value types for the drawing layer and the view layer above it. Coordinates
// are points with the origin at the top left and y growing downwards.

#include <cstdint>
#include <string>
#include <string_view>

namespace gfx {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x, double y) : x(x), y(y) {}
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double top, double left, double bottom, double right)
        : top(top), left(left), bottom(bottom), right(right) {}
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }

    // Edges of the rect after standardising (a negative size counts from the other edge).
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    Point center() const { return {midX(), midY()}; }

    // The same rect with a non-negative width and height.
    Rect standardized() const;
    // Zero (or negative) width or height; the null rect is empty too.
    bool isEmpty() const;
    // The result of intersecting disjoint rects.
    bool isNull() const;
    static Rect null();

    // Shrinks by dx on the left and right and dy on the top and bottom (grows when negative).
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    Rect unionWith(const Rect& other) const;
    // Null when the rects do not overlap.
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open: the min edges are inside, the max edges are not.
    bool contains(const Point& p) const;
    bool contains(const Rect& r) const;
    // The smallest rect with whole-number edges that contains this one.
    Rect integral() const;

    std::string description() const;
};

// A 2-D affine map: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty);
    static AffineTransform scaling(double sx, double sy);
    // Positive angles (radians) turn +x towards +y, clockwise on screen.
    static AffineTransform rotation(double angle);

    bool operator==(const AffineTransform&) const = default;
    bool isIdentity() const { return *this == AffineTransform{}; }

    // These apply the new operation first, then this transform (like the
    // context's translate/scale/rotate, which work in the current user space).
    AffineTransform translated(double tx, double ty) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double angle) const;
    // this followed by other: p -> other(this(p)).
    AffineTransform concat(const AffineTransform& other) const;
    // The inverse; the identity when the transform is not invertible.
    AffineTransform inverted() const;
    bool isInvertible() const;

    Point apply(const Point& p) const;
    Size applyToSize(const Size& s) const;
    // The bounding box of the transformed rect.
    Rect apply(const Rect& r) const;
};

// An sRGB colour with straight (not premultiplied) alpha, each component 0..1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) {}
    bool operator==(const Color&) const = default;

    static Color fromRGBA255(int r, int g, int b, double alpha = 1);
    static constexpr Color white(double w = 1, double alpha = 1) { return {w, w, w, alpha}; }
    static constexpr Color black(double alpha = 1) { return {0, 0, 0, alpha}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    // "#RRGGBB", "RRGGBB", "#RRGGBBAA"; black when the text is not a colour.
    static Color fromHex(std::string_view hex);

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Premultiplied 0xAARRGGBB, as stored in image pixels.
    uint32_t premultipliedARGB32() const;
    std::string description() const;
};

} // namespace gfx
