/*
 * Tests Image decoding, encoding, orientation, cropping and scaling. It also tests the resource
 * loader, which picks files by scale, renders SVG and keeps rendered SVG pixels in an on-disk
 * cache. Inputs are built in memory: quadrants gives a 32x16 picture with a known colour per
 * quarter, withExifOrientation inserts an orientation tag into a JPEG, makeGif writes small GIFs
 * through giflib, and nearest snaps lossy colours back to a quadrant colour. ImageResourcesTest
 * writes PNG and SVG files into a temporary directory and empties the in-memory resource cache
 * before each test.
 */
#include "platform/graphics/Image.h"

#include "GraphicsTestSupport.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/ImageResources.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <fstream>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <thread>

using namespace gfx;
using namespace gfxtest;

namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
};

// Packed ARGB values with alpha in the top byte, the form Image::create takes and pixelAt returns.
constexpr uint32_t kR = 0xFFFF0000u, kG = 0xFF00FF00u, kB = 0xFF0000FFu, kW = 0xFFFFFFFFu;

// 32x16 with four quadrants: red top left, green top right, blue bottom left, white bottom right.
ImagePtr quadrants() {
    std::vector<uint32_t> px(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            px[size_t(y * 32 + x)] = y < 8 ? (x < 16 ? kR : kG) : (x < 16 ? kB : kW);
    return Image::create(32, 16, px, 1, Image::Orientation::Up, false);
}

// A JPEG with an APP1 EXIF segment holding only the orientation tag.
std::vector<uint8_t> withExifOrientation(std::vector<uint8_t> jpeg, int orientation, bool littleEndian) {
    // Writes a 16-bit value in the byte order the TIFF header announces: 'II' for little-endian,
    // 'MM' for big-endian.
    auto u16 = [&](std::vector<uint8_t>& v, int x) {
        if (littleEndian) {
            v.push_back(uint8_t(x));
            v.push_back(uint8_t(x >> 8));
        } else {
            v.push_back(uint8_t(x >> 8));
            v.push_back(uint8_t(x));
        }
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        if (littleEndian)
            for (int i = 0; i < 4; ++i)
                v.push_back(uint8_t(x >> (8 * i)));
        else
            for (int i = 3; i >= 0; --i)
                v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> tiff = {uint8_t(littleEndian ? 'I' : 'M'), uint8_t(littleEndian ? 'I' : 'M')};
    // 42 is the TIFF magic number. 8 is the offset of the first directory, directly after this
    // 8-byte header.
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, 1);      // one entry
    u16(tiff, 0x0112); // orientation
    u16(tiff, 3);      // SHORT
    u32(tiff, 1);      // count
    u16(tiff, orientation);
    // A SHORT value fills the first two bytes of the 4-byte value field, and this pads the other
    // two.
    u16(tiff, 0);
    u32(tiff, 0); // no next IFD
    std::vector<uint8_t> app1 = {0xFF, 0xE1};
    // The segment length counts its own 2 length bytes, the 6-byte Exif header and the TIFF block,
    // but not the FF E1 marker.
    size_t length = 2 + 6 + tiff.size();
    app1.push_back(uint8_t(length >> 8));
    app1.push_back(uint8_t(length));
    const char exif[6] = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif, exif + 6);
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // Inserted right after the 2-byte start-of-image marker, which makes it the first segment of
    // the file.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// Uses squared RGB distance with alpha ignored; on a tie the earlier option is kept.
uint32_t nearest(const Color& c) {
    // Snap a lossy JPEG colour to the nearest of the four quadrant colours.
    const uint32_t options[] = {kR, kG, kB, kW};
    uint32_t best = 0;
    double bestDistance = 1e9;
    for (uint32_t o : options) {
        double d = std::pow(c.red - (o >> 16 & 255) / 255.0, 2) +
                   std::pow(c.green - (o >> 8 & 255) / 255.0, 2) + std::pow(c.blue - (o & 255) / 255.0, 2);
        if (d < bestDistance) {
            bestDistance = d;
            best = o;
        }
    }
    return best;
}

TEST_F(ImageTest, EveryExifOrientationShowsTheRightCornerUp) {
    struct Case {
        int exif;
        Image::Orientation orientation;
        uint32_t topLeft, topRight, bottomLeft, bottomRight;
    };
    using O = Image::Orientation;
    const Case cases[] = {
        {1, O::Up, kR, kG, kB, kW},
        {2, O::UpMirrored, kG, kR, kW, kB},
        {3, O::Down, kW, kB, kG, kR},
        {4, O::DownMirrored, kB, kW, kR, kG},
        {5, O::LeftMirrored, kR, kB, kG, kW},
        {6, O::Right, kB, kR, kW, kG},
        {7, O::RightMirrored, kW, kG, kB, kR},
        {8, O::Left, kG, kW, kR, kB},
    };
    std::vector<uint8_t> plain = quadrants()->jpegData(0.95);
    ASSERT_FALSE(plain.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exif);
        ImagePtr image =
            Image::decode(withExifOrientation(plain, c.exif, c.exif % 2 == 0), 2).valueOr(nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->orientation(), c.orientation);
        // Tags 5 to 8 swap width and height, giving 8x16 points.
        bool turned = c.exif >= 5;
        EXPECT_EQ(image->size(), turned ? Size(8, 16) : Size(16, 8));

        // Applied to the pixels...
        ImagePtr up = image->upright();
        int w = up->pixelWidth(), h = up->pixelHeight();
        EXPECT_EQ(nearest(up->colorAt(2, 2)), c.topLeft);
        EXPECT_EQ(nearest(up->colorAt(w - 3, 2)), c.topRight);
        EXPECT_EQ(nearest(up->colorAt(2, h - 3)), c.bottomLeft);
        EXPECT_EQ(nearest(up->colorAt(w - 3, h - 3)), c.bottomRight);

        // ...and when drawn as it is.
        CairoContext ctx(image->size(), 2);
        ctx.drawImage(image, Point{0, 0});
        Size s = image->size();
        EXPECT_EQ(nearest(ctx.colorAt({1, 1})), c.topLeft);
        EXPECT_EQ(nearest(ctx.colorAt({s.width - 1, 1})), c.topRight);
        EXPECT_EQ(nearest(ctx.colorAt({1, s.height - 1})), c.bottomLeft);
        EXPECT_EQ(nearest(ctx.colorAt({s.width - 1, s.height - 1})), c.bottomRight);
    }
}

TEST_F(ImageTest, PngKeepsAlphaAndJpegQualityChangesSize) {
    // Pixels are premultiplied, so 0x80800000 is red at half alpha.
    std::vector<uint32_t> px = {0x80800000u, 0x00000000u, 0xFF00FF00u,
                                0xFF0000FFu}; // half-transparent red first
    ImagePtr image = Image::create(2, 2, px);
    ImagePtr back = Image::decode(image->pngData()).valueOr(nullptr);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->hasAlpha());
    // The half-alpha premultiplied pixel must come back unchanged from the PNG round trip.
    EXPECT_EQ(back->pixelAt(0, 0), px[0]);
    EXPECT_EQ(back->pixelAt(1, 0), 0u);
    EXPECT_EQ(back->pixelAt(1, 1), px[3]);

    // An opaque PNG is reported as such.
    ImagePtr opaque = Image::decode(quadrants()->pngData()).valueOr(nullptr);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasAlpha());

    ImagePtr big = quadrants();
    auto low = big->jpegData(0.1), high = big->jpegData(1.0);
    // The lower quality setting must produce fewer bytes.
    EXPECT_LT(low.size(), high.size());
    ImagePtr decoded = Image::decode(high).valueOr(nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->hasAlpha());
    EXPECT_EQ(decoded->orientation(), Image::Orientation::Up);
    // Tolerance 4 allows for JPEG loss at (4,4), well inside the red quadrant.
    EXPECT_TRUE(near(decoded->colorAt(4, 4), kRed, 4));
}

// 4x3: white (or transparent) corner, red, green column, blue bottom row.
// Interlaced frames are written in pass order; an animation adds a black
// second frame that must not show.
std::vector<uint8_t> makeGif(bool transparentCorner, bool interlaced = false, bool animated = false) {
    std::vector<uint8_t> out;
    int error = 0;
    // The write callback appends every chunk to out through UserData, so the whole GIF is built in
    // memory.
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int len) {
            auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
            v->insert(v->end(), data, data + len);
            return len;
        },
        &error);
    // Palette indices: 0 red, 1 green, 2 blue, 3 white. The rows below index into this palette.
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 3, 2, 0, map);
    GraphicsControlBlock gcb{};
    // Index 3 is only used by the top-left pixel, so marking it transparent clears just that
    // corner.
    gcb.TransparentColor = transparentCorner ? 3 : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    // The graphics control extension is written before the first image descriptor, so it applies
    // to the first frame.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext);
    EGifPutImageDesc(gif, 0, 0, 4, 3, interlaced, nullptr);
    GifPixelType rows[3][4] = {{3, 0, 0, 1}, {0, 0, 0, 1}, {2, 2, 2, 2}};
    // For 3 interlaced rows the pass order is 0, 2, 1: row 0 opens pass 1, pass 2 has no row, row
    // 2 is in pass 3 and row 1 is in pass 4.
    const int order[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (int i : order[interlaced ? 1 : 0])
        EGifPutLine(gif, rows[i], 4);
    if (animated) {
        GifColorType black[2] = {{0, 0, 0}, {0, 0, 0}};
        ColorMapObject* local = GifMakeMapObject(2, black);
        // A second frame with its own all-black palette covers the whole picture, so any sign of
        // it in the decoded image is a failure.
        EGifPutImageDesc(gif, 0, 0, 4, 3, false, local);
        GifPixelType zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; ++i)
            EGifPutLine(gif, zero, 4);
        GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

TEST_F(ImageTest, GifFirstFrameWithTransparencyAndInterlacing) {
    struct Case {
        bool transparent, interlaced, animated;
    };
    for (const Case c : {Case{true, false, false}, Case{false, false, false}, Case{false, true, false},
                         Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.transparent) + std::to_string(c.interlaced) +
                     std::to_string(c.animated));
        bool transparent = c.transparent;
        ImagePtr image = Image::decode(makeGif(c.transparent, c.interlaced, c.animated)).valueOr(nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 4);
        EXPECT_EQ(image->pixelHeight(), 3);
        EXPECT_EQ(image->hasAlpha(), transparent);
        // The transparent white corner decodes as 0 (fully clear); otherwise it decodes as opaque
        // white.
        EXPECT_EQ(image->pixelAt(0, 0), transparent ? 0u : kW);
        EXPECT_EQ(image->pixelAt(1, 0), kR);
        EXPECT_EQ(image->pixelAt(3, 1), kG);
        EXPECT_EQ(image->pixelAt(2, 2), kB);
    }
}

TEST_F(ImageTest, BrokenDataGivesAnErrorNotAnImage) {
    std::vector<uint8_t> jpeg = quadrants()->jpegData(0.8);
    std::vector<uint8_t> png = quadrants()->pngData();
    std::vector<uint8_t> gif = makeGif(false);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        ImageErrorCode code;
    };
    const Case cases[] = {
        {"empty", {}, ImageErrorCode::UnsupportedFormat},
        {"text", {'h', 'e', 'l', 'l', 'o', '!', '!', '!'}, ImageErrorCode::UnsupportedFormat},
        {"cut jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40), ImageErrorCode::Corrupt},
        {"cut png", std::vector<uint8_t>(png.begin(), png.begin() + 30), ImageErrorCode::Corrupt},
        {"cut gif", std::vector<uint8_t>(gif.begin(), gif.begin() + 12), ImageErrorCode::Corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Error error = testsupport::failureOf(Image::decode(c.data, 1));
        EXPECT_EQ(error.domain, kImageErrorDomain);
        EXPECT_EQ(error.code, int(c.code));
    }
    // A header claiming a huge picture is refused before anything is allocated.
    std::vector<uint8_t> huge = png;
    // IHDR width and height live at bytes 16..23.
    for (int i = 16; i < 24; ++i)
        huge[size_t(i)] = i % 4 == 0 ? 0x00 : 0x7F;
    // Each 4-byte big-endian field becomes 0x007F7F7F, over eight million pixels per side, so
    // decoding must fail.
    EXPECT_FALSE(Image::decode(huge));
}

TEST_F(ImageTest, CropScaleAndSize) {
    // withScale(2) keeps the 32x16 pixels but halves the point size to 16x8.
    ImagePtr image = quadrants()->withScale(2);
    EXPECT_EQ(image->size(), Size(16, 8));
    // The crop rect is in pixels: x 16..32 by y 0..8 is exactly the green quadrant. The result
    // keeps scale 2.
    ImagePtr green = image->cropped({16, 0, 16, 8});
    ASSERT_TRUE(green);
    EXPECT_EQ(green->pixelWidth(), 16);
    EXPECT_EQ(green->scale(), 2);
    EXPECT_EQ(green->pixelAt(0, 0), kG);
    EXPECT_EQ(green->pixelAt(15, 7), kG);
    ImagePtr edge = image->cropped({30.5, 14.2, 10, 10}); // rounded out and clipped to the image
    ASSERT_TRUE(edge);
    // x 30.5..40.5 rounds out to 30..41 and is clipped to 30..32. y 14.2..24.2 becomes 14..25,
    // clipped to 14..16. The result is 2x2.
    EXPECT_EQ(edge->pixelWidth(), 2);
    EXPECT_EQ(edge->pixelHeight(), 2);
    // The rect lies wholly outside the 32x16 pixels, so there is no image.
    EXPECT_FALSE(image->cropped({40, 40, 5, 5}));
    EXPECT_FALSE(Image::create(2, 2, {1, 2, 3})); // wrong pixel count
}

class ImageResourcesTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        clearImageResourceCache();
        // Builds an opaque image of w×h pixels, all of one colour.
        auto solid = [](int w, int h, uint32_t c) {
            return Image::create(w, h, std::vector<uint32_t>(size_t(w * h), c));
        };
        // Button has a 1x file and an @2x file of the same point size in different colours, so the
        // colour shows which file was chosen.
        ASSERT_TRUE(testsupport::succeeded(solid(10, 6, kR)->writePNG(dir_ / "Button.png")));
        ASSERT_TRUE(testsupport::succeeded(solid(20, 12, kB)->writePNG(dir_ / "Button@2x.png")));
        // OnlyOne has no @2x file. heart has only an @2x file, in a nested folder.
        ASSERT_TRUE(testsupport::succeeded(solid(8, 8, kG)->writePNG(dir_ / "OnlyOne.png")));
        std::filesystem::create_directories(dir_ / "Images" / "empty");
        ASSERT_TRUE(
            testsupport::succeeded(solid(6, 6, kW)->writePNG(dir_ / "Images" / "empty" / "heart@2x.png")));
        // An SVG of 20x10 points whose left 10x10 half is red and whose right half is empty.
        testsupport::writeFile(
            dir_ / "Star.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
            "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/></svg>");
    }
    testsupport::TempDir dir_;
};

TEST_F(ImageResourcesTest, PicksTheFileForTheScale) {
    struct Case {
        const char* name;
        double scale;
        uint32_t color;
        double imageScale;
        Size size;
    };
    // Each case gives the requested name and scale, then the expected first-pixel colour, image
    // scale and point size. When the exact scale is missing, the other file is used and keeps its
    // own scale: heart at scale 1 gives 6 pixels at scale 2, which is 3 points.
    const Case cases[] = {
        {"Button", 1, kR, 1, {10, 6}},
        {"Button", 2, kB, 2, {10, 6}},
        {"Button.png", 2, kB, 2, {10, 6}},
        {"OnlyOne", 2, kG, 1, {8, 8}},
        {"Images/empty/heart", 1, kW, 2, {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(c.scale));
        ImagePtr image = loadImageResource(dir_.path(), c.name, c.scale);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelAt(0, 0), c.color);
        EXPECT_EQ(image->scale(), c.imageScale);
        EXPECT_EQ(image->size(), c.size);
        // name() returns the name exactly as requested, including any extension.
        EXPECT_EQ(image->name(), c.name);
    }
    // The same request is served from the cache.
    EXPECT_EQ(loadImageResource(dir_.path(), "Button", 2), loadImageResource(dir_.path(), "Button", 2));
    EXPECT_FALSE(loadImageResource(dir_.path(), "Missing", 1));
}

TEST_F(ImageResourcesTest, SvgIsRenderedAtThePointSizeAndScale) {
    ImagePtr natural = loadImageResource(dir_.path(), "Star", 2);
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->size(), Size(20, 10));
    // The natural 20x10 points at scale 2 is 40 pixels wide. Pixel x=5 is in the red half and x=35
    // in the empty one.
    EXPECT_EQ(natural->pixelWidth(), 40);
    EXPECT_EQ(natural->pixelAt(5, 5), kR);
    EXPECT_EQ(natural->pixelAt(35, 5), 0u);
    // Asking for 40x20 points at scale 1 doubles the drawing, so red spans pixels 0..20 and x=25
    // is empty.
    ImagePtr sized = loadImageResource(dir_.path(), "Star", 1, Size{40, 20});
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->pixelWidth(), 40);
    EXPECT_EQ(sized->pixelAt(15, 15), kR);
    EXPECT_EQ(sized->pixelAt(25, 15), 0u);
}

// A picture drawn from SVG is kept in the application's caches and read back
// by the next start (here: with the in-memory cache emptied), the same pixel
// for pixel; what it was drawn from is checked first, so a changed SVG, a
// damaged entry or other fonts never show a stale picture.
TEST_F(ImageResourcesTest, SvgPicturesAreKeptForTheNextStart) {
    // Pointing the application home into the temporary directory keeps the cache folder inside it.
    ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
    const auto folder = fnd::AppHome::caches() / "SVGPixels";
    testsupport::writeFile(dir_ / "Label.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='20'>"
                           "<rect width='60' height='20' fill='#00ff00'/>"
                           "<text x='2' y='15' font-family='DejaVu Sans' font-size='12'>Hi</text></svg>");
    // Lists the cache folder's files; a missing folder counts as no entries.
    auto entries = [&] {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                files.push_back(e.path());
        return files;
    };
    auto samePixels = [](const ImagePtr& a, const ImagePtr& b) {
        return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() &&
               a->scale() == b->scale() &&
               std::memcmp(a->pixels(), b->pixels(), size_t(a->pixelWidth()) * a->pixelHeight() * 4) == 0;
    };
    // The last pixel of the entry's file (the pixels end it) made another colour.
    auto plant = [](const std::filesystem::path& file) {
        std::string bytes = testsupport::readFile(file);
        // Copies kB's 4 bytes, in host byte order, over the file's final 4 bytes.
        std::memcpy(bytes.data() + bytes.size() - 4, &kB, 4);
        testsupport::writeFile(file, bytes);
    };
    auto lastPixel = [](const ImagePtr& image) {
        return image->pixelAt(image->pixelWidth() - 1, image->pixelHeight() - 1);
    };
    std::filesystem::path starEntry; // the red star's at scale 2
    // Star has no text and Label has some; both go through the same cache checks.
    for (const char* name : {"Star", "Label"}) {
        SCOPED_TRACE(name);
        const auto before = entries();
        clearImageResourceCache();
        const ImagePtr drawn = loadImageResource(dir_.path(), name, 2);
        ASSERT_TRUE(drawn);
        auto after = entries();
        // Drawing one name at scale 2 adds exactly one file, found by comparing the listing before
        // and after.
        ASSERT_EQ(after.size(), before.size() + 1) << "one entry written";
        std::filesystem::path file;
        for (const auto& f : after)
            if (std::find(before.begin(), before.end(), f) == before.end())
                file = f;
        if (std::string(name) == "Star")
            starEntry = file;
        clearImageResourceCache();
        const ImagePtr read = loadImageResource(dir_.path(), name, 2);
        // A different object with the same pixels, loaded after the memory cache was emptied.
        EXPECT_NE(read, drawn);
        EXPECT_TRUE(samePixels(read, drawn));
        EXPECT_EQ(read->name(), name);
        // The entry is what is shown: a pixel changed in it shows.
        plant(file);
        clearImageResourceCache();
        // The planted blue shows up, so the picture was read from the entry and not drawn again.
        EXPECT_EQ(lastPixel(loadImageResource(dir_.path(), name, 2)), kB);
        // Another scale is an entry of its own.
        clearImageResourceCache();
        // Scale 1 gives half the pixel width, so it did not reuse the scale-2 entry.
        EXPECT_EQ(loadImageResource(dir_.path(), name, 1)->pixelWidth(), drawn->pixelWidth() / 2);
        // A damaged entry is drawn again.
        testsupport::writeFile(file, testsupport::readFile(file).substr(0, 100));
        clearImageResourceCache();
        EXPECT_TRUE(samePixels(loadImageResource(dir_.path(), name, 2), drawn));
    }
    // The fonts' language is part of what text was drawn with.
    clearImageResourceCache();
    const ImagePtr labelDrawn = loadImageResource(dir_.path(), "Label", 2);
    // Every entry is planted, so a load that reused any of them would show blue in its last pixel.
    for (const auto& file : entries())
        plant(file);
    const char* language = std::getenv("LANGUAGE");
    const std::string saved = language ? language : "";
    ::setenv("LANGUAGE", "cs", 1);
    clearImageResourceCache();
    const ImagePtr otherLanguage = loadImageResource(dir_.path(), "Label", 2);
    if (language)
        ::setenv("LANGUAGE", saved.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
    EXPECT_TRUE(samePixels(otherLanguage, labelDrawn)) << "drawn again, not the planted entry";
    // A changed SVG is drawn anew, never from the entry of the old one, even
    // one found under the new one's file name.
    const auto oldEntries = entries();
    // Same file name, new content: a blue square instead of the red one.
    testsupport::writeFile(
        dir_ / "Star.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
        "<rect x='0' y='0' width='10' height='10' fill='#0000ff'/></svg>");
    clearImageResourceCache();
    EXPECT_EQ(loadImageResource(dir_.path(), "Star", 2)->pixelAt(5, 5), kB);
    std::filesystem::path blueEntry;
    for (const auto& f : entries())
        if (std::find(oldEntries.begin(), oldEntries.end(), f) == oldEntries.end())
            blueEntry = f;
    ASSERT_FALSE(blueEntry.empty());
    ASSERT_FALSE(starEntry.empty());
    // The red star's old entry is copied over the blue star's entry. The next load must still show
    // blue, so an entry is used only if it matches the current SVG.
    testsupport::writeFile(blueEntry, testsupport::readFile(starEntry));
    clearImageResourceCache();
    EXPECT_EQ(loadImageResource(dir_.path(), "Star", 2)->pixelAt(5, 5), kB);
}

// The renderer is loaded on first use, or ahead on a thread of its own:
// renders that start while it loads wait for it and all draw the same.
TEST_F(ImageResourcesTest, SvgRendersTheSameFromThreadsWhileItsRendererLoads) {
    const std::string text = testsupport::readFile(dir_.path() / "Star.svg");
    const std::vector<uint8_t> svg(text.begin(), text.end());
    // Starts loading the renderer ahead of time, so the four renders below may begin while it is
    // still loading.
    preloadSVGRenderer();
    std::vector<ImagePtr> drawn(4);
    std::vector<std::thread> threads;
    for (ImagePtr& image : drawn)
        threads.emplace_back([&svg, &image] { image = renderSVG(svg, Size{20, 10}, 2).valueOr(nullptr); });
    for (std::thread& thread : threads)
        thread.join();
    for (const ImagePtr& image : drawn) {
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixelWidth(), 40);
        EXPECT_EQ(image->pixelAt(5, 5), kR);
        EXPECT_EQ(image->pixelAt(35, 5), 0u);
    }
}

TEST_F(ImageResourcesTest, NamesCannotLeaveTheBundle) {
    // A PNG one level above the bundle directory, reachable by "..".
    ASSERT_TRUE(Image::create(1, 1, {kR})->writePNG(dir_.path().parent_path() / "outside-the-bundle.png"));
    EXPECT_FALSE(loadImageResource(dir_.path(), "../outside-the-bundle", 1));
    // An absolute path is refused even though Button.png does exist at that location.
    EXPECT_FALSE(loadImageResource(dir_.path(), (dir_.path() / "Button").string(), 1));
    // Removed here because it lies outside the fixture's temporary directory.
    std::filesystem::remove(dir_.path().parent_path() / "outside-the-bundle.png");
}

TEST_F(ImageResourcesTest, FromFileReadsTheScaleFromTheName) {
    // The @2x suffix in the file name sets scale 2.
    ImagePtr two = Image::fromFile(dir_ / "Button@2x.png").valueOr(nullptr);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->scale(), 2);
    // A missing file reports NotFound.
    EXPECT_EQ(testsupport::failureOf(Image::fromFile(dir_ / "nothing.png")).code,
              int(ImageErrorCode::NotFound));
}

} // namespace

namespace {

TEST_F(ImageTest, LargeJpegDecodesReducedButNeverBelowTheAskedSize) {
    std::vector<uint8_t> jpeg = quadrants()->jpegData(0.9); // 32x16
    struct Case {
        int exif;
        Size minimum;
        int width, height; // stored pixels decoded
    };
    // A zero minimum means no reduction. Otherwise the result is the smallest listed reduction
    // that still meets the minimum: 10x5 allows 16x8, 10x10 needs all 16 rows, and 4x2 allows an
    // eighth. For tag 6 the minimum 5x10 is compared with the upright 8x16, which is stored as
    // 16x8.
    const Case cases[] = {
        {1, {0, 0}, 32, 16}, {1, {10, 5}, 16, 8}, {1, {10, 10}, 32, 16},
        {1, {4, 2}, 4, 2},   {6, {5, 10}, 16, 8}, // upright 8x16 from a turned picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum.width);
        // The tag is written big-endian here; tag 1 leaves the picture as stored.
        ImagePtr image = Image::decode(withExifOrientation(jpeg, c.exif, false), c.minimum).valueOr(nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        EXPECT_GE(image->orientedPixelSize().width, c.minimum.width);
        EXPECT_GE(image->orientedPixelSize().height, c.minimum.height);
        // The top-left pixel stays red at every reduction.
        EXPECT_EQ(nearest(image->colorAt(0, 0)), kR);
    }
}

} // namespace
