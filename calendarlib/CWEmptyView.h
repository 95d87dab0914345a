#pragma once

// The placeholder a list shows when it has nothing to show: a large grey
// embossed symbol in the middle of a light vertical gradient, with a bold
// title and a smaller subtitle under it. The symbol is one of the library's
// sixteen predefined pictures or any picture of the caller's, turned into a
// grey gradient shape with a soft drop shadow.

#include "calendarlib/CWGradientView.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <memory>
#include <string>
#include <vector>

namespace gfx {
class Context;
}

namespace cw {

// The predefined pictures (any other number gives the star).
enum CWEmptyViewImageType : int {
    CWEmptyViewImageChatBubble = 0,
    CWEmptyViewImageClock = 1,
    CWEmptyViewImageCompass = 2,
    CWEmptyViewImageEye = 3,
    CWEmptyViewImageHeart = 4,
    CWEmptyViewImageMovieClip = 5,
    CWEmptyViewImageNote = 6,
    CWEmptyViewImagePhotos = 7,
    CWEmptyViewImagePictureFrame = 8,
    CWEmptyViewImageSearch = 9,
    CWEmptyViewImageSign = 10,
    CWEmptyViewImageStar = 11,
    CWEmptyViewImageStopwatch = 12,
    CWEmptyViewImageKey = 13,
    CWEmptyViewImageMalePerson = 14,
    CWEmptyViewImageTelevision = 15,
};

// Where the predefined pictures live in the resources.
inline constexpr const char* kCWEmptyImagesFolder = "CalendarWidgetLibrary.bundle/Images/empty/";

class CWEmptyView : public CWGradientView {
public:
    // The star with empty texts.
    explicit CWEmptyView(const gfx::Rect& frame);
    CWEmptyView(const gfx::Rect& frame, int emptyViewImage, const std::string& title,
                const std::string& subtitle);
    CWEmptyView(const gfx::Rect& frame, gfx::ImagePtr mask, const std::string& title,
                const std::string& subtitle);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }

    // Shows any picture as the embossed symbol.
    void setImage(gfx::ImagePtr image);
    // Shows a predefined picture.
    void setEmptyImage(int emptyViewImage);

    // The file name of a predefined picture ("star" for unknown numbers).
    static std::string predefinedImageName(int emptyViewImage);
    // The predefined picture at the main screen's scale (the "@2x" picture
    // on a screen of scale 2 or more); null when it is missing.
    static gfx::ImagePtr predefinedImage(int emptyViewImage);
    // The picture's shape filled with the grey symbol gradient over a soft
    // shadow, two points taller than the picture; null for null.
    static gfx::ImagePtr maskedImageWithImage(const gfx::ImagePtr& image);

    void layoutSubviews() override;
    std::string className() const override { return "CWEmptyView"; }

private:
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> subtitleLabel_;
};

// --- drawing helpers ---------------------------------------------------------------
// A vertical gradient of the colours, evenly spaced, from y 0 down to the
// rectangle's height, clipped to the rectangle and extended beyond both ends.
void drawGradientInRect(gfx::Context& ctx, const gfx::Rect& rect, const std::vector<gfx::Color>& colors);
// The same gradient seen only through the image's shape (its alpha) drawn
// into the rectangle.
void drawMaskedGradientInRect(const gfx::ImagePtr& image, gfx::Context& ctx, const gfx::Rect& rect,
                              const std::vector<gfx::Color>& colors);

} // namespace cw
