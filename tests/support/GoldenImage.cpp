#include "tests/support/GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

namespace {

bool writeRequested() {
    const char* v = std::getenv("MORVAINES_WRITE_RENDERS");
    return v && std::string(v) == "1";
}

} // namespace

std::size_t differingPixels(const gfx::Image& actual, const gfx::Image& expected,
                            gfx::ImagePtr* diffPicture) {
    const int w = actual.pixelWidth(), h = actual.pixelHeight();
    if (w != expected.pixelWidth() || h != expected.pixelHeight()) {
        return std::size_t(std::max(w * h, expected.pixelWidth() * expected.pixelHeight()));
    }
    const uint32_t* a = actual.pixels();
    const uint32_t* b = expected.pixels();
    std::vector<uint32_t> diff(std::size_t(w) * std::size_t(h));
    std::size_t count = 0;
    for (std::size_t i = 0; i < diff.size(); ++i) {
        if (a[i] != b[i]) {
            ++count;
            diff[i] = 0xFFFF0000u;
        } else {
            // A faded grey copy of the fresh picture, for finding one's way.
            const uint32_t grey = (((a[i] >> 16) & 0xFF) + ((a[i] >> 8) & 0xFF) + (a[i] & 0xFF)) / 3;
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
    if (const std::size_t differing = differingPixels(actual, *expected, &diff)) {
        return ::testing::AssertionFailure()
               << golden.filename() << ": " << differing
               << " pixels differ; the fresh render and the differences are in " << keepFailure(diff);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult holdsOnlyGoldens(const std::filesystem::path& folder,
                                            const std::vector<std::filesystem::path>& drawn) {
    std::vector<std::filesystem::path> strays;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path name = it->path().filename();
        if (it->path().extension() == ".png" &&
            std::none_of(drawn.begin(), drawn.end(), [&name](const auto& d) { return d.filename() == name; }))
            strays.push_back(name);
    }
    if (ec)
        return ::testing::AssertionFailure() << "cannot read " << folder << ": " << ec.message();
    std::sort(strays.begin(), strays.end());
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (const std::filesystem::path& stray : strays) {
        if (writeRequested()) {
            std::filesystem::remove(folder / stray, ec);
            continue;
        }
        if (result)
            result = ::testing::AssertionFailure()
                     << folder
                     << " holds pictures that nothing draws (MORVAINES_WRITE_RENDERS=1 removes them):";
        result << " " << stray.string();
    }
    return result;
}

} // namespace testsupport
