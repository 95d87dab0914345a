#include "crashreport/client/STAppStoreHeader.h"

#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/graphics/Context.h"

namespace vigil {

namespace {

const ui::Color kLightGrey = ui::Color::fromRGBA255(200, 202, 204);
const ui::Color kDarkGrey = ui::Color::fromRGBA255(140, 141, 142);
const ui::Color kTextGrey = ui::Color::fromRGBA255(48, 48, 48);

void setIfDifferent(std::string& field, const std::string& text, ui::View& view) {
    if (field == text)
        return;
    field = text;
    view.setNeedsDisplay();
}

} // namespace

STAppStoreHeader::STAppStoreHeader(const ui::Rect& frame) : ui::View(frame) {
    setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    setBackgroundColor(kLightGrey);
}

void STAppStoreHeader::setHeaderLabel(const std::string& text) {
    setIfDifferent(headerLabel_, text, *this);
}

void STAppStoreHeader::setMiddleHeaderLabel(const std::string& text) {
    setIfDifferent(middleHeaderLabel_, text, *this);
}

void STAppStoreHeader::setSubHeaderLabel(const std::string& text) {
    setIfDifferent(subHeaderLabel_, text, *this);
}

void STAppStoreHeader::setIconImage(const gfx::ImagePtr& image) {
    if (image && image == iconImage_)
        return;
    iconImage_ = sdkImageWithRoundedCorners(sdkImageFittedToSize(image, kIconSize, kIconSize, true), 10, 0);
    reflectedImage_.reset();
    if (iconImage_)
        reflectedImage_ = sdkImageReflection(iconImage_, static_cast<int>(kReflectionHeight), 0.5, 0);
    setNeedsDisplay();
}

void STAppStoreHeader::boundsSizeDidChange(const ui::Size& oldSize) {
    ui::View::boundsSizeDidChange(oldSize);
    setNeedsDisplay();
}

double STAppStoreHeader::columnWidth(double top, double height) const {
    // The column ends a margin before the view's right edge, or before the
    // first subview that stands beside the text, whichever comes first.
    double right = bounds().width() - kMargin;
    for (const auto& view : subviews()) {
        const ui::Rect frame = view->frame();
        if (view->isHidden() || view->alpha() <= 0 || frame.maxY() <= top || frame.y() >= top + height)
            continue;
        right = std::min(right, frame.x() - kMargin);
    }
    return std::max(0.0, right - kTextLeft);
}

std::optional<STAppStoreHeader::LaidOutText> STAppStoreHeader::layOut(Line line) const {
    // Whole lines that fit the height (at least one), the last one cut short
    // with an ellipsis when the text goes on (at its end, or in its middle).
    auto box = [&](const std::string& text, const gfx::Font& font, double top, double height,
                   gfx::LineBreakMode mode = gfx::LineBreakMode::TailTruncation) {
        return LaidOutText{gfx::TextLayout::box(text, font, ui::Size(columnWidth(top, height), height), mode),
                           ui::Point(kTextLeft, top)};
    };
    const gfx::Font middleFont = gfx::Font::boldSystem(12);
    // The version may take a second line when the button leaves it too
    // little room; the date and size then follow below it. A version name
    // too long even for two lines is cut in its middle: the build number at
    // its end stays.
    auto middle = [&] {
        return box(middleHeaderLabel_, middleFont, kMiddleTop, 2 * kSmallLineHeight,
                   gfx::LineBreakMode::MiddleTruncation);
    };
    switch (line) {
    case Line::Header:
        if (headerLabel_.empty())
            return std::nullopt;
        return box(headerLabel_, gfx::Font::boldSystem(20), kMargin, 20);
    case Line::Middle:
        if (middleHeaderLabel_.empty())
            return std::nullopt;
        return middle();
    case Line::Sub: {
        if (subHeaderLabel_.empty())
            return std::nullopt;
        double top = kSubTop;
        if (!middleHeaderLabel_.empty()) {
            const LaidOutText above = middle();
            top = std::max(top, above.origin.y + above.layout.logicalRect().maxY());
        }
        // Down to the view's bottom: room for a second line.
        return box(subHeaderLabel_, gfx::Font::system(12), top, std::max(0.0, bounds().height() - top));
    }
    }
    return std::nullopt;
}

void STAppStoreHeader::drawRect(gfx::Context& ctx, const ui::Rect&) {
    const ui::Rect area = bounds();
    ctx.saveGState();
    ctx.clipToRect(area);
    ctx.drawLinearGradient(gfx::Gradient::make({kDarkGrey, kLightGrey}, {0, 1}), {area.center().x, area.y()},
                           {area.center().x, area.maxY() - kReflectionHeight}, gfx::GradientNoExtend);
    ctx.restoreGState();
    if (iconImage_)
        ctx.drawImage(iconImage_,
                      ui::Rect(kMargin, kMargin, iconImage_->size().width, iconImage_->size().height));
    if (reflectedImage_)
        ctx.drawImage(reflectedImage_, ui::Rect(kMargin, kMargin + kIconSize, reflectedImage_->size().width,
                                                reflectedImage_->size().height));
    ctx.saveGState();
    ctx.setShadow(gfx::Size(1, 1), 0, ui::Color::white(1, 0.6));
    if (const auto header = layOut(Line::Header)) {
        ctx.setFillColor(ui::Color::black());
        ctx.drawTextLayout(header->layout, header->origin);
    }
    if (const auto middle = layOut(Line::Middle)) {
        ctx.setFillColor(kTextGrey);
        ctx.drawTextLayout(middle->layout, middle->origin);
    }
    ctx.setShadow(std::nullopt);
    if (const auto subHeader = layOut(Line::Sub)) {
        ctx.setFillColor(kTextGrey);
        ctx.drawTextLayout(subHeader->layout, subHeader->origin);
    }
    ctx.restoreGState();
}

} // namespace vigil
