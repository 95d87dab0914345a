#pragma once

// Golden pictures: a fresh render compared with the committed one. Small
// differences of anti-aliasing (another version of Cairo, Pango or FreeType
// placing an edge a fraction of a pixel away) pass; a change of look fails
// with the fresh picture and a picture of the differences written beside the
// test's working folder. MORVAINES_WRITE_RENDERS=1 writes the fresh picture as
// the golden one instead: a deliberate change of look updates it in the same
// commit.

#include "platform/graphics/Image.h"

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>

namespace testsupport {

// How many pixels of two images of one size differ by more than `tolerance`
// (0..255 in some channel) once each is softened over 3x3 pixels, and, when
// asked, a picture of where (red over a faded copy of `actual`).
std::size_t softenedDifference(const gfx::Image& actual, const gfx::Image& expected, int tolerance,
                               gfx::ImagePtr* diffPicture = nullptr);

::testing::AssertionResult matchesGolden(const gfx::Image& actual, const std::filesystem::path& golden);

} // namespace testsupport
