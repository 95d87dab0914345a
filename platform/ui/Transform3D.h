#pragma once

// A 4x4 homogeneous transform for layers, in the row-vector convention: a
// point (x, y, z, 1) is multiplied by the matrix from the left, so m41..m43
// translate and m34 = -1/d sets a perspective seen from the distance d.

#include "platform/graphics/Geometry.h"

#include <optional>

namespace ui {

struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static Transform3D identity() { return {}; }
    static Transform3D makeTranslation(double tx, double ty, double tz);
    static Transform3D makeScale(double sx, double sy, double sz);
    // Rotation by `angle` radians about the axis (x, y, z); a zero axis gives
    // the identity. About z, positive angles turn +x towards +y (clockwise on
    // screen), as the affine rotation does.
    static Transform3D makeRotation(double angle, double x, double y, double z);
    static Transform3D fromAffine(const gfx::AffineTransform& t);

    bool operator==(const Transform3D&) const = default;
    bool isIdentity() const { return *this == Transform3D{}; }

    // this followed by other: p -> other(this(p)).
    Transform3D concat(const Transform3D& other) const;
    // The new operation first, then this transform.
    Transform3D translated(double tx, double ty, double tz) const;
    Transform3D scaled(double sx, double sy, double sz) const;
    Transform3D rotated(double angle, double x, double y, double z) const;
    // The inverse; this transform unchanged when it is not invertible.
    Transform3D inverted() const;
    bool isInvertible() const;

    // Whether points of the z = 0 plane map without perspective, and that map.
    bool isAffine() const;
    gfx::AffineTransform affine() const;
    // Where a point of the z = 0 plane lands after the perspective divide;
    // empty when it lands at or behind the eye (w <= 0).
    std::optional<gfx::Point> project(const gfx::Point& p) const;
};

} // namespace ui
