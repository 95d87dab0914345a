/*
 * Implements the value types: rects whose edges are read through minX/maxX and minY/maxY, so a
 * negative size counts back from the origin; a null rect, marked by an infinite origin, that the
 * set operations pass through or return; affine transforms composed as row-vector matrix products;
 * and colours parsed from hex text and packed into premultiplied pixels. Every method returns a
 * new value and leaves its receiver unchanged.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace gfx {

namespace {
// Infinite origin coordinates mark the null rect, and isNull tests either one.
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// With origin.x 10 and width -4, minX is 6 and maxX is 10, and midX is 8 whichever sign the width
// has.
double Rect::minX() const {
    return std::min(origin.x, origin.x + size.width);
}
double Rect::maxX() const {
    return std::max(origin.x, origin.x + size.width);
}
double Rect::midX() const {
    return origin.x + size.width / 2;
}
double Rect::minY() const {
    return std::min(origin.y, origin.y + size.height);
}
double Rect::maxY() const {
    return std::max(origin.y, origin.y + size.height);
}
double Rect::midY() const {
    return origin.y + size.height / 2;
}

// The null rect is returned as it is, since its infinite origin has no edges to reorder.
Rect Rect::standardized() const {
    if (isNull())
        return *this;
    return {minX(), minY(), std::fabs(size.width), std::fabs(size.height)};
}

bool Rect::isNull() const {
    return std::isinf(origin.x) || std::isinf(origin.y);
}
Rect Rect::null() {
    return {kInf, kInf, 0, 0};
}
// Checks null first, so an infinite origin counts as empty, then tests the stored width and height
// for exactly zero.
bool Rect::isEmpty() const {
    return isNull() || size.width == 0 || size.height == 0;
}

// Works on the standardised rect; a width or height pushed below zero gives null, while exactly
// zero is kept as an empty rect. {0, 0, 10, 10} inset by 6, 0 has width -2 and is null.
Rect Rect::insetBy(double dx, double dy) const {
    if (isNull())
        return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0)
        return null();
    return r;
}

// Nothing is clamped, so insets wider than the rect leave a negative width or height rather than
// null.
Rect Rect::inset(const EdgeInsets& in) const {
    Rect r = standardized();
    return {r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
            r.size.height - in.top - in.bottom};
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull())
        return *this;
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

// A null rect acts as the empty set, so the other rect comes back standardised.
Rect Rect::unionWith(const Rect& o) const {
    if (isNull())
        return o.standardized();
    if (o.isNull())
        return standardized();
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Rects that only touch give a zero-width or zero-height rect, not null: {0, 0, 5, 5} with {5, 0,
// 5, 5} gives {5, 0, 0, 5}.
Rect Rect::intersection(const Rect& o) const {
    if (isNull() || o.isNull())
        return null();
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 < x0 || y1 < y0)
        return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

// Touching rects share an edge but no area, so their empty intersection makes this false.
bool Rect::intersects(const Rect& o) const {
    Rect i = intersection(o);
    return !i.isNull() && !i.isEmpty();
}

bool Rect::contains(const Point& p) const {
    return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    if (isNull() || r.isNull())
        return false;
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

// Rounds each edge outwards: {0.5, 1.2, 2, 1} has edges 0.5..2.5 and 1.2..2.2 and becomes {0, 1,
// 3, 2}.
Rect Rect::integral() const {
    if (isNull())
        return *this;
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string Rect::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", origin.x, origin.y, size.width, size.height);
    return buf;
}

AffineTransform AffineTransform::translation(double tx, double ty) {
    return {1, 0, 0, 1, tx, ty};
}
AffineTransform AffineTransform::scaling(double sx, double sy) {
    return {sx, 0, 0, sy, 0, 0};
}

AffineTransform AffineTransform::rotation(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    // Snap the exact quarter turns so that rotated images land on whole pixels.
    if (std::fabs(c) < 1e-15)
        c = 0;
    if (std::fabs(s) < 1e-15)
        s = 0;
    return {c, s, -s, c, 0, 0};
}

// This is the row-vector product this × other: the translation of this is carried through the
// linear part of other before the translation of other is added.
AffineTransform AffineTransform::concat(const AffineTransform& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

// The translation is on the left of the product, so it acts on points before this transform does.
AffineTransform AffineTransform::translated(double x, double y) const {
    return translation(x, y).concat(*this);
}
AffineTransform AffineTransform::scaled(double sx, double sy) const {
    return scaling(sx, sy).concat(*this);
}
AffineTransform AffineTransform::rotated(double angle) const {
    return rotation(angle).concat(*this);
}

bool AffineTransform::isInvertible() const {
    double det = a * d - b * c;
    return det != 0 && std::isfinite(det);
}

// Uses the determinant formula; translation(3, 4) has det 1 and inverts to tx = 0·4 − 1·3 = −3 and
// ty = −4.
AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det))
        return identity();
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Point AffineTransform::apply(const Point& p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

// Only the linear part applies, so a mirroring or turning transform can give negative components.
Size AffineTransform::applyToSize(const Size& s) const {
    return {a * s.width + c * s.height, b * s.width + d * s.height};
}

// All four corners are mapped, because after a rotation or shear any of them can be the extreme.
Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull())
        return r;
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                  apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Color Color::fromRGBA255(int r, int g, int b, double alpha) {
    return {r / 255.0, g / 255.0, b / 255.0, alpha};
}

// Each digit shifts four bits into v; with eight digits, alpha is the low byte. "#FF8000" gives
// 255, 128, 0 at alpha 1. Any other length, or a non-hex character, gives opaque black.
Color Color::fromHex(std::string_view hex) {
    if (!hex.empty() && hex[0] == '#')
        hex.remove_prefix(1);
    if (hex.size() != 6 && hex.size() != 8)
        return black();
    uint32_t v = 0;
    for (char ch : hex) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return black();
        v = v << 4 | uint32_t(d);
    }
    if (hex.size() == 6)
        return fromRGBA255(int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255));
    return fromRGBA255(int(v >> 24 & 255), int(v >> 16 & 255), int(v >> 8 & 255), (v & 255) / 255.0);
}

// Clamps alpha and each component to 0..1, scales the components by alpha, and rounds to bytes:
// red 1 at alpha 0.5 gives 127.5, rounded to 128 in both bytes, so the result is 0x80800000.
uint32_t Color::premultipliedARGB32() const {
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    double al = clamp(alpha);
    auto comp = [&](double v) { return uint32_t(std::lround(clamp(v) * al * 255)); };
    return uint32_t(std::lround(al * 255)) << 24 | comp(red) << 16 | comp(green) << 8 | comp(blue);
}

std::string Color::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "rgba(%g, %g, %g, %g)", red, green, blue, alpha);
    return buf;
}

} // namespace gfx
