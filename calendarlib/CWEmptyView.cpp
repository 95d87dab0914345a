#include "calendarlib/CWEmptyView.h"

#include "calendarlib/CWGlobal.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/ImageResources.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cw {

namespace {

const gfx::Color kBackgroundTop = gfx::Color::fromRGBA255(242, 244, 246);
const gfx::Color kBackgroundBottom = gfx::Color::fromRGBA255(225, 229, 235);
const gfx::Color kTextColor = gfx::Color::fromRGBA255(128, 136, 149);
const gfx::Color kSymbolTop = gfx::Color::fromRGBA255(174, 182, 195);
const gfx::Color kSymbolBottom = gfx::Color::fromRGBA255(197, 202, 211);

std::shared_ptr<ui::Label> makeLabel(const gfx::Font& font, const std::string& text) {
    auto label = std::make_shared<ui::Label>();
    label->setBackgroundColor(gfx::Color::clear());
    label->setFont(font);
    label->setTextColor(kTextColor);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setShadowColor(gfx::Color::white());
    label->setShadowOffset(gfx::Size(0, 1));
    label->setText(text);
    return label;
}

} // namespace

CWEmptyView::CWEmptyView(const gfx::Rect& frame) : CWEmptyView(frame, CWEmptyViewImageStar, "", "") {}

CWEmptyView::CWEmptyView(const gfx::Rect& frame, int emptyViewImage, const std::string& title,
                         const std::string& subtitle)
    : CWEmptyView(frame, predefinedImage(emptyViewImage), title, subtitle) {}

CWEmptyView::CWEmptyView(const gfx::Rect& frame, gfx::ImagePtr mask, const std::string& title,
                         const std::string& subtitle)
    : CWGradientView(frame) {
    setBackgroundColor(gfx::Color::white());
    setColors({kBackgroundTop, kBackgroundBottom});
    setStartPoint(gfx::Point(0, 0));
    setEndPoint(gfx::Point(0, 1));

    titleLabel_ = makeLabel(gfx::Font::boldSystem(18), title);
    subtitleLabel_ = makeLabel(gfx::Font::system(14), subtitle);

    imageView_ = std::make_shared<ui::ImageView>(maskedImageWithImage(mask));
    const gfx::Size size = imageView_->image() ? imageView_->image()->size() : gfx::Size();
    imageView_->setFrame(gfx::Rect(std::trunc(frame.width() / 2) - size.width / 2,
                                   std::trunc(frame.height() / 2) - size.height / 2, size.width,
                                   size.height));

    addSubview(imageView_);
    addSubview(subtitleLabel_);
    addSubview(titleLabel_);
}

void CWEmptyView::setImage(gfx::ImagePtr image) {
    gfx::ImagePtr masked = maskedImageWithImage(image);
    const gfx::Size size = masked ? masked->size() : gfx::Size();
    imageView_->setImage(std::move(masked));
    imageView_->setFrame(gfx::Rect(imageView_->frame().origin, size));
    setNeedsLayout();
}

void CWEmptyView::setEmptyImage(int emptyViewImage) {
    setImage(predefinedImage(emptyViewImage));
}

void CWEmptyView::layoutSubviews() {
    const gfx::Size b = bounds().size;
    const gfx::Size s = imageView_->frame().size;
    const double imageY = std::trunc(b.height / 2) - (s.height / 8 + s.height / 2);
    imageView_->setFrame(gfx::Rect(std::trunc(b.width / 2) - s.width / 2, imageY, s.width, s.height));
    const double titleY = std::trunc(std::max(3 * b.height / 4, s.height + std::trunc(imageY) + 4));
    titleLabel_->setFrame(gfx::Rect(0, titleY, b.width, 20));
    const gfx::Rect title = titleLabel_->frame();
    subtitleLabel_->setFrame(gfx::Rect(0, title.y() + title.height(), b.width, 16));
}

std::string CWEmptyView::predefinedImageName(int emptyViewImage) {
    static const std::array<const char*, 16> names = {
        "chatbubble",   "clock",  "compass", "eye",  "heart",     "movieclip", "note",       "photos",
        "pictureframe", "search", "sign",    "star", "stopwatch", "key",       "malePerson", "television"};
    if (emptyViewImage < 0 || emptyViewImage >= static_cast<int>(names.size())) {
        return "star";
    }
    return names[static_cast<std::size_t>(emptyViewImage)];
}

gfx::ImagePtr CWEmptyView::predefinedImage(int emptyViewImage) {
    // "name@2x.png" on a screen of scale 2 or more, "name.png" otherwise; the
    // bundle's drawn "name.svg" is rendered at that scale when the bitmap is missing.
    const double scale = std::trunc(dev::Screen::main().scale()) >= 2 ? 2 : 1;
    return gfx::loadImageResource(fnd::Bundle::main().path(),
                                  std::string(kCWEmptyImagesFolder) + predefinedImageName(emptyViewImage),
                                  scale);
}

gfx::ImagePtr CWEmptyView::maskedImageWithImage(const gfx::ImagePtr& image) {
    if (!image) {
        return nullptr;
    }
    const gfx::Size size = image->size();
    const double s = image->scale();
    const double w = size.width * s;
    const double h = size.height * s;
    gfx::CairoContext ctx(gfx::Size(w, (size.height + 2) * s), 1);
    // The picture itself, one point lower, casts the soft shadow and shows as
    // a dark rim under the grey shape drawn over it.
    ctx.setShadow(gfx::Size(1, 4), 4, gfx::Color::black(0.1));
    ctx.drawImage(image, gfx::Rect(0, s, w, h));
    ctx.setShadow(std::nullopt); // hidden under the opaque shape anyway
    drawMaskedGradientInRect(image, ctx, gfx::Rect(0, 0, w, h), {kSymbolTop, kSymbolBottom});
    return ctx.makeImage()->withScale(s);
}

void drawGradientInRect(gfx::Context& ctx, const gfx::Rect& rect, const std::vector<gfx::Color>& colors) {
    if (colors.empty()) {
        return;
    }
    const gfx::Gradient gradient = gfx::Gradient::make(colors);
    ctx.saveGState();
    ctx.clipToRect(rect);
    ctx.drawLinearGradient(gradient, gfx::Point(0, 0), gfx::Point(0, rect.height()),
                           gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
    ctx.restoreGState();
}

void drawMaskedGradientInRect(const gfx::ImagePtr& image, gfx::Context& ctx, const gfx::Rect& rect,
                              const std::vector<gfx::Color>& colors) {
    if (!image) {
        return;
    }
    ctx.saveGState();
    ctx.clipToMask(rect, image);
    drawGradientInRect(ctx, rect, colors);
    ctx.restoreGState();
}

} // namespace cw
