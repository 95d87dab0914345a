#include "platform/ui/Transform3D.h"

#include <array>
#include <cmath>
#include <utility>

namespace ui {

namespace {

using Matrix = std::array<std::array<double, 4>, 4>;

Matrix toMatrix(const Transform3D& t) {
    return {{{t.m11, t.m12, t.m13, t.m14},
             {t.m21, t.m22, t.m23, t.m24},
             {t.m31, t.m32, t.m33, t.m34},
             {t.m41, t.m42, t.m43, t.m44}}};
}

Transform3D fromMatrix(const Matrix& m) {
    return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
            m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}

// Gauss-Jordan elimination with partial pivoting; empty when singular.
std::optional<Matrix> invert(Matrix a) {
    Matrix inv{};
    for (int i = 0; i < 4; ++i)
        inv[i][i] = 1;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-12)
            return std::nullopt;
        std::swap(a[col], a[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double d = a[col][col];
        for (int c = 0; c < 4; ++c) {
            a[col][c] /= d;
            inv[col][c] /= d;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0)
                continue;
            const double f = a[r][col];
            for (int c = 0; c < 4; ++c) {
                a[r][c] -= f * a[col][c];
                inv[r][c] -= f * inv[col][c];
            }
        }
    }
    return inv;
}

} // namespace

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::makeRotation(double angle, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0 || !std::isfinite(len))
        return {};
    x /= len;
    y /= len;
    z /= len;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Transform3D t;
    t.m11 = k * x * x + c;
    t.m12 = k * x * y + s * z;
    t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z;
    t.m22 = k * y * y + c;
    t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y;
    t.m32 = k * y * z - s * x;
    t.m33 = k * z * z + c;
    return t;
}

Transform3D Transform3D::fromAffine(const gfx::AffineTransform& a) {
    Transform3D t;
    t.m11 = a.a;
    t.m12 = a.b;
    t.m21 = a.c;
    t.m22 = a.d;
    t.m41 = a.tx;
    t.m42 = a.ty;
    return t;
}

Transform3D Transform3D::concat(const Transform3D& other) const {
    const Matrix a = toMatrix(*this), b = toMatrix(other);
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return fromMatrix(r);
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const {
    return makeTranslation(tx, ty, tz).concat(*this);
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
    return makeScale(sx, sy, sz).concat(*this);
}

Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
    return makeRotation(angle, x, y, z).concat(*this);
}

Transform3D Transform3D::inverted() const {
    auto inv = invert(toMatrix(*this));
    return inv ? fromMatrix(*inv) : *this;
}

bool Transform3D::isInvertible() const {
    return invert(toMatrix(*this)).has_value();
}

bool Transform3D::isAffine() const {
    return m14 == 0 && m24 == 0 && m44 == 1;
}

gfx::AffineTransform Transform3D::affine() const {
    return {m11, m12, m21, m22, m41, m42};
}

std::optional<gfx::Point> Transform3D::project(const gfx::Point& p) const {
    const double w = p.x * m14 + p.y * m24 + m44;
    if (!(w > 1e-9))
        return std::nullopt;
    return gfx::Point((p.x * m11 + p.y * m21 + m41) / w, (p.x * m12 + p.y * m22 + m42) / w);
}

} // namespace ui
