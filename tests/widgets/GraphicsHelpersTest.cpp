/*
 * Checks the drawing helpers used across the widgets: rounded-rectangle paths, photos cropped or
 * framed whatever their stored orientation, the stretchable screen-corner masks, the button
 * styles, minimum button widths and the deferred forced highlight. markerPhoto builds a stored
 * photo whose upright picture has a red top-left quadrant on blue. uprightPixel reads a pixel
 * after the orientation is applied. Tests that depend on the display scale configure the main
 * screen first, because the helpers size their output in points times that scale.
 */
#include "widgets/GraphicsHelpers.h"

#include "WidgetTestSupport.h"
#include "platform/device/Screen.h"
#include "platform/graphics/CairoContext.h"
#include "widgets/ButtonStyle.h"

#include <cmath>

using namespace morvaines;
using gfx::Color;
using gfx::Image;
using gfx::ImagePtr;
using gfx::Rect;
using gfx::Size;

namespace {

// Marker and background colours of markerPhoto; colorNear compares against them after scaling, so
// edge pixels are avoided.
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// A photo whose upright picture is W x H pixels with a red top-left
// quadrant on blue, stored so that `orientation` turns it upright.
ImagePtr markerPhoto(int w, int h, Image::Orientation orientation) {
    // Quarter-turn orientations, mirrored or not, store the picture on its side, so stored width
    // and height are swapped.
    bool swaps = orientation == Image::Orientation::Left || orientation == Image::Orientation::Right ||
                 orientation == Image::Orientation::LeftMirrored ||
                 orientation == Image::Orientation::RightMirrored;
    // Example: an upright 40 x 30 picture with Orientation::Left is stored 30 wide and 40 high.
    int sw = swaps ? h : w, sh = swaps ? w : h;
    // The probe's pixels are never read; it exists only to give the orientation transform for this
    // stored size and orientation.
    ImagePtr probe = Image::create(sw, sh, std::vector<uint32_t>(size_t(sw * sh)), 1, orientation);
    gfx::AffineTransform t = probe->orientationTransform();
    std::vector<uint32_t> pixels(size_t(sw * sh));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // Each stored pixel centre, offset by 0.5, is mapped into upright space so it falls
            // strictly inside one quadrant instead of on a boundary.
            gfx::Point up = t.apply(gfx::Point(x + 0.5, y + 0.5));
            // Floating halves keep odd sizes exact; for 40 x 30 a pixel is red when its upright
            // centre has x below 20 and y below 15.
            bool marker = up.x < w / 2.0 && up.y < h / 2.0;
            pixels[size_t(y * sw + x)] = (marker ? kRed : kBlue).premultipliedARGB32();
        }
    // Same size and orientation as the probe, so the transform used above matches the image
    // returned.
    return Image::create(sw, sh, std::move(pixels), 1, orientation);
}

// The colour of an upright pixel of an image (orientation applied).
Color uprightPixel(const ImagePtr& image, int x, int y) {
    // Reads from the upright copy, so coordinates are in the turned picture, not in stored pixels.
    ImagePtr up = image->upright();
    return up->colorAt(x, y);
}

} // namespace

// With radius 0 the corner pixel is filled. With radius 10 on a 20-high rectangle the ends become
// half circles, so the corners stay clear.
TEST_F(WidgetTest, RoundedRectPathPlainForZeroRadiusAndCapsuleForHalfSide) {
    gfx::CairoContext plain(Size(40, 20), 1);
    GraphicsHelpers::addRoundedRectToPath(plain, Rect(0, 0, 40, 20), 0, 10);
    plain.setFillColor(Color::black());
    plain.fillPath();
    EXPECT_TRUE(colorNear(plain.colorAtPixel(0, 0), Color::black()));

    gfx::CairoContext capsule(Size(40, 20), 1);
    GraphicsHelpers::addRoundedRectToPath(capsule, Rect(0, 0, 40, 20), 10, 10);
    capsule.setFillColor(Color::black());
    capsule.fillPath();
    EXPECT_TRUE(colorNear(capsule.colorAtPixel(0, 0), Color::clear()));
    EXPECT_TRUE(colorNear(capsule.colorAtPixel(1, 3), Color::clear()));
    // Edge pixels are only partly covered by antialiasing, hence the wider tolerance of 60.
    EXPECT_TRUE(colorNear(capsule.colorAtPixel(0, 10), Color::black(), 60)); // the round end's tip
    EXPECT_TRUE(colorNear(capsule.colorAtPixel(20, 0), Color::black(), 60)); // straight top edge
    EXPECT_TRUE(colorNear(capsule.colorAtPixel(20, 10), Color::black()));
}

TEST_F(WidgetTest, CroppedImageIsUprightInEveryOrientation) {
    // Scale 2: a 20 x 15 point result is 40 x 30 pixels, the same aspect as the photo, so nothing
    // is cut away.
    dev::Screen::main().configure(Size(320, 480), 2);
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        ImagePtr photo = markerPhoto(40, 30, Image::Orientation(o));
        // The last argument is 0, which in the rounded case below is where the corner radius 6
        // goes, so no corners are rounded here.
        ImagePtr out = GraphicsHelpers::croppedImage(photo, Size(20, 15), 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), Size(20, 15));
        EXPECT_EQ(out->pixelWidth(), 40);
        // The output always carries Up, so the photo's orientation has been baked into its pixels.
        EXPECT_EQ(out->orientation(), Image::Orientation::Up);
        // In the 40 x 30 pixel result, (5,5) lies in the red quadrant, (34,5) in the right half
        // and (5,25) in the bottom half.
        EXPECT_TRUE(colorNear(uprightPixel(out, 5, 5), kRed));
        EXPECT_TRUE(colorNear(uprightPixel(out, 34, 5), kBlue));
        EXPECT_TRUE(colorNear(uprightPixel(out, 5, 25), kBlue));
    }
}

TEST_F(WidgetTest, CroppedImageCutsWidePhotosEquallyAndScalesSmallOnesUp) {
    // 30 x 10 photo: 10 columns red, 10 blue, 10 red; cropped square keeps the blue middle.
    std::vector<uint32_t> px(300);
    // The columns are 0–9 red, 10–19 blue and 20–29 red.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            px[size_t(y * 30 + x)] = (x >= 10 && x < 20 ? kBlue : kRed).premultipliedARGB32();
    ImagePtr stripes = Image::create(30, 10, px);
    // Trace: the 10-pixel height is scaled up to 20, making the image 60 wide with blue at 20–39.
    // Cutting 20 from each side keeps exactly that blue band.
    ImagePtr square = GraphicsHelpers::croppedImage(stripes, Size(20, 20), 0);
    ASSERT_TRUE(square);
    // Pixel width equals point width here, so one pixel per point.
    EXPECT_EQ(square->pixelWidth(), 20);
    EXPECT_TRUE(colorNear(square->colorAt(1, 10), kBlue));
    EXPECT_TRUE(colorNear(square->colorAt(18, 10), kBlue));

    // Radius 6 clears the corner pixel while the centre keeps the photo.
    ImagePtr rounded = GraphicsHelpers::croppedImage(stripes, Size(20, 20), 6);
    EXPECT_TRUE(colorNear(rounded->colorAt(0, 0), Color::clear()));
    EXPECT_TRUE(colorNear(rounded->colorAt(10, 10), kBlue));
}

TEST_F(WidgetTest, FramedImageHasTransparentCornersBorderAndTopShadow) {
    // Scale 2, so the 60-point frame is 120 pixels square.
    dev::Screen::main().configure(Size(320, 480), 2);
    // A plain white photo shows the inner shadow clearly.
    ImagePtr white = Image::create(8, 8, std::vector<uint32_t>(64, Color::white().premultipliedARGB32()));
    ImagePtr framed = GraphicsHelpers::framedImage(white, 60, 6, kRed);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->size(), Size(60, 60));
    EXPECT_EQ(framed->pixelWidth(), 120);
    EXPECT_EQ(framed->pixelHeight(), 120);
    // The four outermost pixels fall outside the rounded corners of radius 6.
    for (auto [x, y] : {std::pair{0, 0}, {119, 0}, {0, 119}, {119, 119}})
        EXPECT_LT(framed->colorAt(x, y).alpha, 0.05) << x << "," << y;
    // The border: 1 point (2 pixels) in the frame colour along each edge.
    // The sides also carry the 1-point inner shadow (black at 0.1) over the border.
    EXPECT_TRUE(colorNear(framed->colorAt(0, 60), Color(0.9, 0, 0), 4));
    EXPECT_TRUE(colorNear(framed->colorAt(119, 60), Color(0.9, 0, 0), 4));
    EXPECT_TRUE(colorNear(framed->colorAt(60, 119), kRed, 4));
    // Inner shadow: just inside the top border darker than just inside the bottom one.
    Color top = framed->colorAt(60, 2), bottom = framed->colorAt(60, 116);
    // y = 2 is the first pixel inside the 2-pixel top border, and 116 is its mirror above the
    // bottom border.
    EXPECT_LT(top.red, bottom.red - 0.05);
    EXPECT_TRUE(colorNear(bottom, Color::white(), 4));
    // A photo in any orientation shows upright inside the frame, corners clear.
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        // A 200 x 160 photo placed into a square frame; its red quadrant still covers the frame's
        // upper-left area, whatever the stored orientation.
        ImagePtr marked = GraphicsHelpers::framedImage(markerPhoto(200, 160, Image::Orientation(o)), 60, 6, kRed);
        EXPECT_EQ(marked->pixelWidth(), 120);
        EXPECT_LT(marked->colorAt(0, 0).alpha, 0.05);
        EXPECT_LT(marked->colorAt(119, 119).alpha, 0.05);
        // Tolerance 8 allows for resampling blur; the sampled points sit well inside their
        // quadrants.
        EXPECT_TRUE(colorNear(marked->colorAt(30, 30), kRed, 8));
        EXPECT_TRUE(colorNear(marked->colorAt(90, 30), kBlue, 8));
        EXPECT_TRUE(colorNear(marked->colorAt(90, 90), kBlue, 8));
    }
}

TEST_F(WidgetTest, ScreenMasksAreBlackOnlyInTheOuterCorners) {
    // Runs at both scales, because the masks are rendered in pixels of the current screen scale.
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        dev::Screen::main().configure(Size(320, 480), scale);
        ImagePtr top = GraphicsHelpers::topOfScreenMaskStretchableImage();
        ImagePtr bottom = GraphicsHelpers::bottomOfScreenMaskStretchableImage();
        ASSERT_TRUE(top && bottom);
        // 50 x 6 points with a left cap of 25, so only the centre column stretches when the mask
        // is drawn wider.
        EXPECT_EQ(top->size(), Size(50, 6));
        EXPECT_TRUE(top->isStretchable());
        EXPECT_EQ(top->capInsets().left, 25);
        // Pixel coordinates are point coordinates times s, e.g. 50 × 2 − 1 = 99 for the last
        // column at scale 2.
        int s = int(scale);
        EXPECT_TRUE(colorNear(top->colorAt(0, 0), Color::black()));
        EXPECT_TRUE(colorNear(top->colorAt(50 * s - 1, 0), Color::black()));
        EXPECT_LT(top->colorAt(0, 6 * s - 1).alpha, 0.3);
        // The stretched centre column is clear, so stretching adds no black.
        EXPECT_LT(top->colorAt(25 * s, 0).alpha, 0.01);
        EXPECT_TRUE(colorNear(bottom->colorAt(0, 6 * s - 1), Color::black()));
        EXPECT_LT(bottom->colorAt(0, 0).alpha, 0.3);

        // Stretched across the screen width, only the outer 6 points of each corner are black.
        gfx::CairoContext screen(Size(320, 6), scale);
        // Stretching to 320 points keeps each 25-point cap; the black lies only in the outer curve
        // of each corner.
        screen.drawImage(top, Rect(0, 0, 320, 6));
        EXPECT_TRUE(colorNear(screen.colorAt({0.2, 0.2}), Color::black()));
        EXPECT_TRUE(colorNear(screen.colorAt({319.8, 0.2}), Color::black()));
        EXPECT_LT(screen.colorAt({7, 0.5}).alpha, 0.01);
        EXPECT_LT(screen.colorAt({160, 0.5}).alpha, 0.01);
        EXPECT_LT(screen.colorAt({313, 0.5}).alpha, 0.01);
    }
}

TEST_F(WidgetTest, ButtonStylesSetFontShadowInsetsAndPictures) {
    // Each case gives a style number, an optional title, the expected content insets and the
    // expected background picture names, or null for none.
    struct Case {
        int style;
        const char* title;
        gfx::EdgeInsets content;
        const char* normal;
        const char* pressed;
    };
    // Style 5 gets a wider left inset only with a title. Styles 9 and −1 get the shared font and
    // shadow but no pictures.
    const Case cases[] = {
        {0, "Done", {0, 7, 0, 7}, "Button_Settings.png", "Button_SettingsPressed.png"},
        {5, "Back", {0, 12, 0, 7}, "Button_BackButtonItem.png", "Button_BackButtonItemPressed.png"},
        {5, nullptr, {0, 0, 0, 0}, "Button_BackButtonItem.png", "Button_BackButtonItemPressed.png"},
        {8,
         "OK",
         {0, 7, 0, 7},
         "Button_PopoverDoneButtonItem.png",
         "Button_PopoverDoneButtonItemPressed.png"},
        {9, "Odd", {0, 7, 0, 7}, nullptr, nullptr},
        {-1, nullptr, {0, 0, 0, 0}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ui::Button button;
        if (c.title)
            button.setTitle(std::string(c.title));
        setMorvainesButtonStyle(button, c.style);
        // Font, shadow and title insets are set for every case, including the styles that have no
        // pictures.
        EXPECT_EQ(button.titleLabel()->font(), gfx::Font("PTSans-NarrowBold", 16));
        EXPECT_EQ(button.titleShadowColorForState(ui::ControlState::Normal), Color::black(0.5));
        EXPECT_EQ(button.titleLabel()->shadowOffset(), Size(0, -1));
        EXPECT_EQ(button.contentEdgeInsets(), c.content);
        EXPECT_EQ(button.titleEdgeInsets(), gfx::EdgeInsets(0, 0, 1, 0));
        ImagePtr normal = button.backgroundImageForState(ui::ControlState::Normal);
        ImagePtr pressed = button.backgroundImageForState(ui::ControlState::Highlighted);
        if (c.normal) {
            ASSERT_TRUE(normal && pressed);
            EXPECT_EQ(normal->name(), c.normal);
            EXPECT_EQ(pressed->name(), c.pressed);
            // Both pictures are stretchable with a 12-point left cap and no top cap.
            EXPECT_EQ(normal->capInsets().left, 12);
            EXPECT_EQ(normal->capInsets().top, 0);
        } else {
            EXPECT_FALSE(normal);
            EXPECT_FALSE(pressed);
        }
    }
    // Every style has both of its pictures.
    for (int style = 0; style <= 8; ++style) {
        ui::Button button;
        setMorvainesButtonStyle(button, style);
        EXPECT_TRUE(button.backgroundImageForState(ui::ControlState::Normal)) << style;
        EXPECT_TRUE(button.backgroundImageForState(ui::ControlState::Highlighted)) << style;
    }
}

TEST_F(WidgetTest, SizeToFitForMorvainesKeepsTitledButtonsAtLeast48Wide) {
    ui::Button titled(Rect(100, 10, 10, 10));
    titled.setTitle(std::string("OK"));
    setMorvainesButtonStyle(titled, ButtonStyleButtonItem);
    // A titled button narrower than 48 points after fitting is widened to 48.
    sizeToFitForMorvaines(titled);
    EXPECT_EQ(titled.frame().width(), 48);

    ui::Button icon(Rect(0, 0, 10, 10));
    setMorvainesButtonStyle(icon, ButtonStyleSettings);
    icon.sizeToFit();
    double fitted = icon.frame().width();
    // An untitled button keeps its plain sizeToFit width, here under 48, so the minimum only
    // applies to buttons with a title.
    sizeToFitForMorvaines(icon);
    EXPECT_EQ(icon.frame().width(), fitted);
    EXPECT_LT(fitted, 48);
}

TEST_F(WidgetTest, ForcedHighlightWaitsForTheNextMainQueuePass) {
    auto button = std::make_shared<ui::Button>();
    forceHighlightAfterTouchUp(button);
    // The highlight is scheduled on the main queue rather than applied at once.
    EXPECT_FALSE(button->isHighlighted());
    runUntilIdle();
    // One drain of the queue sets both the highlighted and the selected state.
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_TRUE(button->isSelected());
}
