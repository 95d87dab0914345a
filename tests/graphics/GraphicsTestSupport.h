/*
 * Shared helpers for the graphics tests. show formats a colour as 0..255 channels, and near
 * compares two colours in those steps. pixelIs samples a context at a point and adds the position
 * to any failure. The k constants name opaque red, green, blue, white, black and fully clear.
 */
#pragma once

#include "platform/graphics/CairoContext.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace gfxtest {

inline std::string show(const gfx::Color& c) {
    char buf[96];
    // Each channel is rounded to the nearest step in 0..255, the same steps near compares in.
    std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d)", int(std::lround(c.red * 255)),
                  int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)),
                  int(std::lround(c.alpha * 255)));
    return buf;
}

// Compares colours in 0..255 steps; colour channels only count where there is coverage.
inline ::testing::AssertionResult near(const gfx::Color& got, const gfx::Color& want, int tolerance = 3) {
    auto d = [](double a, double b) { return std::abs(std::lround(a * 255) - std::lround(b * 255)); };
    bool ok = d(got.alpha, want.alpha) <= tolerance;
    // Because kClear has alpha 0, it matches any pixel whose alpha is at most tolerance/255,
    // whatever its colour.
    if (want.alpha > 0.05)
        ok = ok && d(got.red, want.red) <= tolerance && d(got.green, want.green) <= tolerance &&
             d(got.blue, want.blue) <= tolerance;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(got) << " want " << show(want);
}

inline ::testing::AssertionResult pixelIs(const gfx::CairoContext& ctx, gfx::Point p, const gfx::Color& want,
                                          int tolerance = 3) {
    auto r = near(ctx.colorAt(p), want, tolerance);
    // Appends the probed point to the failure message so that a failing probe can be told apart
    // from the others.
    if (!r)
        r << " at " << p.x << "," << p.y;
    return r;
}

const gfx::Color kRed{1, 0, 0, 1};
const gfx::Color kGreen{0, 1, 0, 1};
const gfx::Color kBlue{0, 0, 1, 1};
const gfx::Color kWhite{1, 1, 1, 1};
const gfx::Color kBlack{0, 0, 0, 1};
const gfx::Color kClear{0, 0, 0, 0};

} // namespace gfxtest
