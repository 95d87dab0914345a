#include "calendarlib/CWEmptyView.h"

#include "CalendarLibTestSupport.h"
#include "platform/device/Screen.h"
#include "platform/graphics/CairoContext.h"

#include <cmath>

using namespace cw;

namespace {

// A 10 x 20 point image: an opaque black square in its top half, clear below.
gfx::ImagePtr halfSquare(double scale = 1) {
    const int w = static_cast<int>(10 * scale), h = static_cast<int>(20 * scale);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(w * h), 0);
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w; ++x) {
            pixels[static_cast<std::size_t>(y * w + x)] = 0xFF000000;
        }
    }
    return gfx::Image::create(w, h, std::move(pixels), scale);
}

bool near(const gfx::Color& c, int r, int g, int b, double tolerance = 2.5 / 255) {
    return std::abs(c.red - r / 255.0) <= tolerance && std::abs(c.green - g / 255.0) <= tolerance &&
           std::abs(c.blue - b / 255.0) <= tolerance;
}

} // namespace

using CWEmptyViewTest = CalendarLibTest;

TEST_F(CWEmptyViewTest, PredefinedImagesByNumberAndScreenScale) {
    const std::pair<int, const char*> names[] = {
        {0, "chatbubble"},  {1, "clock"}, {2, "compass"},    {3, "eye"},          {4, "heart"},
        {5, "movieclip"},   {6, "note"},  {7, "photos"},     {8, "pictureframe"}, {9, "search"},
        {10, "sign"},       {11, "star"}, {12, "stopwatch"}, {13, "key"},         {14, "malePerson"},
        {15, "television"}, {16, "star"}, {-1, "star"},      {1000, "star"},
    };
    for (const auto& [type, name] : names) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CWEmptyView::predefinedImageName(type), name);
        auto image = CWEmptyView::predefinedImage(type);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), gfx::Size(100, 100));
        EXPECT_EQ(image->scale(), 1);
    }
    // All sixteen, embossed, for people to look at.
    auto sheet = std::make_shared<CWGradientView>(gfx::Rect(0, 0, 480, 480));
    sheet->setColors({gfx::Color::fromRGBA255(242, 244, 246), gfx::Color::fromRGBA255(225, 229, 235)});
    for (int type = 0; type < 16; ++type) {
        auto symbol = std::make_shared<ui::ImageView>(
            CWEmptyView::maskedImageWithImage(CWEmptyView::predefinedImage(type)));
        symbol->setFrame(gfx::Rect(10 + (type % 4) * 120, 10 + (type / 4) * 120, 100, 102));
        sheet->addSubview(symbol);
    }
    keepRender(*sheet, "empty-symbols.png", 1);

    dev::Screen::main().configure({320, 480}, 2);
    auto retina = CWEmptyView::predefinedImage(CWEmptyViewImageHeart);
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina->scale(), 2);
    EXPECT_EQ(retina->pixelWidth(), 200);
    EXPECT_EQ(retina->size(), gfx::Size(100, 100));
}

TEST_F(CWEmptyViewTest, LayoutFollowsTheViewHeightAndTheImage) {
    // A 60 x 98 picture makes a 60 x 100 embossed image.
    auto picture = gfx::Image::create(60, 98, std::vector<uint32_t>(60 * 98, 0xFF000000));
    struct Case {
        double height;
        double imageY;
        double titleY;
    } cases[] = {
        {480, 177.5, 360}, // three quarters of the height
        {200, 37.5, 150},
        {160, 17.5, 121}, // under the image: 100 + 17 + 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        auto view =
            std::make_shared<CWEmptyView>(gfx::Rect(0, 0, 320, c.height), picture, "Title", "Subtitle");
        view->layoutIfNeeded();
        EXPECT_EQ(view->imageView()->frame(), gfx::Rect(130, c.imageY, 60, 100));
        EXPECT_EQ(view->titleLabel()->frame(), gfx::Rect(0, c.titleY, 320, 20));
        EXPECT_EQ(view->subtitleLabel()->frame(), gfx::Rect(0, c.titleY + 20, 320, 16));
    }
    // Before the first layout the image sits in the middle.
    auto fresh = std::make_shared<CWEmptyView>(gfx::Rect(0, 0, 321, 481), picture, "", "");
    EXPECT_EQ(fresh->imageView()->frame(), gfx::Rect(130, 190, 60, 100));
}

TEST_F(CWEmptyViewTest, LabelsAndDefaults) {
    auto view = std::make_shared<CWEmptyView>(gfx::Rect(0, 0, 320, 480));
    EXPECT_EQ(view->titleLabel()->text(), "");
    EXPECT_EQ(view->subtitleLabel()->text(), "");
    ASSERT_TRUE(view->imageView()->image()); // the star
    EXPECT_EQ(view->imageView()->image()->size(), gfx::Size(100, 102));
    EXPECT_EQ(view->titleLabel()->font(), gfx::Font::boldSystem(18));
    EXPECT_EQ(view->subtitleLabel()->font(), gfx::Font::system(14));
    EXPECT_EQ(view->titleLabel()->textColor(), gfx::Color::fromRGBA255(128, 136, 149));
    EXPECT_EQ(view->titleLabel()->shadowOffset(), gfx::Size(0, 1));
    EXPECT_EQ(view->titleLabel()->textAlignment(), gfx::TextAlignment::Center);
    // Image view, subtitle, title from the back.
    ASSERT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews()[0], view->imageView());
    EXPECT_EQ(view->subviews()[2], view->titleLabel());

    // No picture: nothing shown.
    EXPECT_FALSE(CWEmptyView::maskedImageWithImage(nullptr));
    view->setImage(nullptr);
    EXPECT_FALSE(view->imageView()->image());
    view->setEmptyImage(CWEmptyViewImageKey);
    EXPECT_TRUE(view->imageView()->image());
}

TEST_F(CWEmptyViewTest, MaskedImageIsTheShapeInTheSymbolGradientOverItsShadow) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto masked = CWEmptyView::maskedImageWithImage(halfSquare(scale));
        ASSERT_TRUE(masked);
        EXPECT_EQ(masked->scale(), scale);
        EXPECT_EQ(masked->size(), gfx::Size(10, 22));
        const int s = static_cast<int>(scale);
        // The square: the first gradient colour at its top; the gradient spans
        // the whole picture, so the square's bottom is about half way.
        EXPECT_TRUE(near(masked->colorAt(5 * s, 0), 174, 182, 195, 3.0 / 255));
        gfx::Color lower = masked->colorAt(5 * s, 9 * s);
        EXPECT_TRUE(near(lower, 185, 191, 202, 2.0 / 255)) << lower.description();
        EXPECT_EQ(lower.alpha, 1);
        // The picture drawn a point lower shows as a dark rim under the shape,
        // its faint shadow below that; far below, nothing.
        gfx::Color rim = masked->colorAt(5 * s, 10 * s);
        EXPECT_LT(rim.red, 0.2);
        EXPECT_GT(rim.alpha, 0.9);
        gfx::Color shadow = masked->colorAt(5 * s, 12 * s);
        EXPECT_GT(shadow.alpha, 0.01);
        EXPECT_LT(shadow.alpha, 0.2);
        EXPECT_EQ(masked->colorAt(5 * s, 21 * s).alpha, 0);
    }
}

TEST_F(CWEmptyViewTest, DrawnGradientAndEmptyStateRender) {
    // The gradient runs from y 0 to the rectangle's height, clipped to the rectangle.
    gfx::CairoContext ctx({10, 100}, 1);
    drawGradientInRect(ctx, gfx::Rect(0, 50, 10, 50), {gfx::Color(1, 0, 0), gfx::Color(0, 0, 1)});
    EXPECT_EQ(ctx.colorAt({5, 20}).alpha, 0);             // outside the rectangle
    EXPECT_EQ(ctx.colorAt({5, 75}), gfx::Color(0, 0, 1)); // past the gradient's end, extended

    auto view = std::make_shared<CWEmptyView>(gfx::Rect(0, 0, 320, 480), CWEmptyViewImageSearch, "No Results",
                                              "Nothing matches your search.");
    auto image = ui::renderImage(*view, 1);
    EXPECT_TRUE(near(image->colorAt(2, 0), 242, 244, 246));
    EXPECT_TRUE(near(image->colorAt(2, 479), 225, 229, 235));
    // The magnifier's rim, grey from the symbol gradient, left of the middle.
    view->layoutIfNeeded();
    const gfx::Rect symbol = view->imageView()->frame();
    gfx::Color rim = image->colorAt(static_cast<int>(symbol.x() + 16), static_cast<int>(symbol.y() + 40));
    EXPECT_TRUE(near(rim, 185, 191, 202, 14.0 / 255)) << rim.description();
    // The bold title in the text grey somewhere on its line, white shadow under it.
    bool titleInk = false;
    for (int x = 100; x < 220 && !titleInk; ++x) {
        for (int y = 362; y < 378; ++y) {
            titleInk = titleInk || near(image->colorAt(x, y), 128, 136, 149, 6.0 / 255);
        }
    }
    EXPECT_TRUE(titleInk);
    keepRender(*view, "empty-state.png", 2);
}
