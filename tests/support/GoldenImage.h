#pragma once

// Golden pictures: a fresh render compared with the committed one, pixel for
// pixel. The renders are the same pixels from run to run and between the
// gcc and the clang sanitizer builds, so no difference is allowed: one word
// changed on a screen fails. A failure writes the fresh picture and a picture
// of the differences into the test's working folder.
// MORVAINES_WRITE_RENDERS=1 writes the fresh picture as the golden one
// instead: a deliberate change of look updates it in the same commit.

#include "platform/graphics/Image.h"

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace testsupport {

// How many pixels of two images differ (every pixel when their sizes do),
// and, when asked, a picture of where (red over a faded copy of `actual`).
std::size_t differingPixels(const gfx::Image& actual, const gfx::Image& expected,
                            gfx::ImagePtr* diffPicture = nullptr);

::testing::AssertionResult matchesGolden(const gfx::Image& actual, const std::filesystem::path& golden);

// Whether the folder of golden pictures holds no picture but those of
// `drawn` (file names): a picture nothing draws any more (its step renamed
// or gone) fails, named. MORVAINES_WRITE_RENDERS=1 removes such pictures
// instead, as it writes the fresh ones.
::testing::AssertionResult holdsOnlyGoldens(const std::filesystem::path& folder,
                                            const std::vector<std::filesystem::path>& drawn);

} // namespace testsupport
