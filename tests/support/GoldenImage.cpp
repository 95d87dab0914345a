#include "tests/support/GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

namespace {

constexpr int kTolerance = 24;          // per channel, after softening
constexpr double kAllowedShare = 0.005; // of the pixels

bool writeRequested() {
    const char* v = std::getenv("MORVAINES_WRITE_RENDERS");
    return v && std::string(v) == "1";
}

// The image's channels (a, r, g, b) averaged over 3x3 pixels.
std::vector<int> softened(const gfx::Image& image) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    std::vector<int> out(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0}, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
                        continue;
                    }
                    const uint32_t p = image.pixelAt(sx, sy);
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += int((p >> (24 - 8 * c)) & 0xFF);
                    }
                    ++n;
                }
            }
            for (int c = 0; c < 4; ++c) {
                out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] = sum[c] / n;
            }
        }
    }
    return out;
}

} // namespace

std::size_t softenedDifference(const gfx::Image& actual, const gfx::Image& expected, int tolerance,
                               gfx::ImagePtr* diffPicture) {
    const int w = actual.pixelWidth(), h = actual.pixelHeight();
    if (w != expected.pixelWidth() || h != expected.pixelHeight()) {
        return std::size_t(std::max(w * h, expected.pixelWidth() * expected.pixelHeight()));
    }
    const auto a = softened(actual), b = softened(expected);
    std::vector<uint32_t> diff(std::size_t(w) * std::size_t(h));
    std::size_t count = 0;
    for (std::size_t i = 0; i < diff.size(); ++i) {
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            worst = std::max(worst, std::abs(a[i * 4 + c] - b[i * 4 + c]));
        }
        if (worst > tolerance) {
            ++count;
            diff[i] = 0xFFFF0000u;
        } else {
            // A faded grey copy of the fresh picture, for finding one's way.
            const uint32_t p = actual.pixels()[i];
            const uint32_t grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            const uint32_t faded = 160 + grey * 95 / 255;
            diff[i] = 0xFF000000u | (faded << 16) | (faded << 8) | faded;
        }
    }
    if (diffPicture) {
        *diffPicture =
            gfx::Image::create(w, h, std::move(diff), actual.scale(), gfx::Image::Orientation::Up, false);
    }
    return count;
}

::testing::AssertionResult matchesGolden(const gfx::Image& actual, const std::filesystem::path& golden) {
    if (writeRequested()) {
        std::filesystem::create_directories(golden.parent_path());
        if (auto written = actual.writePNG(golden); !written) {
            return ::testing::AssertionFailure()
                   << "could not write " << golden << ": " << written.error().localizedDescription();
        }
        return ::testing::AssertionSuccess();
    }
    auto read = gfx::Image::fromFile(golden);
    const std::string stem = golden.stem().string();
    auto keepFailure = [&](const gfx::ImagePtr& diff) {
        std::string where = std::filesystem::current_path() / (stem + ".actual.png");
        (void)actual.writePNG(where);
        if (diff) {
            (void)diff->writePNG(std::filesystem::current_path() / (stem + ".diff.png"));
            where += " and " + (std::filesystem::current_path() / (stem + ".diff.png")).string();
        }
        return where;
    };
    if (!read) {
        return ::testing::AssertionFailure()
               << "no golden picture " << golden << " (" << read.error().localizedDescription()
               << "); the fresh one is in " << keepFailure(nullptr)
               << "; MORVAINES_WRITE_RENDERS=1 writes it";
    }
    const gfx::ImagePtr& expected = *read;
    if (expected->pixelWidth() != actual.pixelWidth() || expected->pixelHeight() != actual.pixelHeight()) {
        return ::testing::AssertionFailure()
               << golden.filename() << " is " << expected->pixelWidth() << "x" << expected->pixelHeight()
               << " pixels, the fresh render " << actual.pixelWidth() << "x" << actual.pixelHeight()
               << "; it is in " << keepFailure(nullptr);
    }
    gfx::ImagePtr diff;
    const std::size_t differing = softenedDifference(actual, *expected, kTolerance, &diff);
    const auto allowed = std::size_t(double(actual.pixelWidth()) * actual.pixelHeight() * kAllowedShare);
    if (differing > allowed) {
        return ::testing::AssertionFailure()
               << golden.filename() << ": " << differing << " pixels differ (at most " << allowed
               << " may); the fresh render and the differences are in " << keepFailure(diff);
    }
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
