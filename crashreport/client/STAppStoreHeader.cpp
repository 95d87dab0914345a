#include "crashreport/client/STAppStoreHeader.h"

#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/graphics/Context.h"

#include <string_view>
#include <vector>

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

void STAppStoreHeader::setMiddleHeaderLabel(const std::string& text, const std::string& wholeEnd) {
    setIfDifferent(middleHeaderLabel_, text, *this);
    const std::size_t kept = text.ends_with(wholeEnd) ? wholeEnd.size() : 0;
    if (kept != middleWholeEnd_) {
        middleWholeEnd_ = kept;
        setNeedsDisplay();
    }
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
    // The version may take a second line when the button leaves it too
    // little room; the date and size then follow below it.
    auto middle = [&] {
        return LaidOutText{layOutMiddle(columnWidth(kMiddleTop, 2 * kSmallLineHeight)),
                           ui::Point(kTextLeft, kMiddleTop)};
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

gfx::TextLayout STAppStoreHeader::layOutMiddle(double width) const {
    const ui::Size room(width, 2 * kSmallLineHeight);
    auto lay = [&](std::string_view text) {
        return gfx::TextLayout::box(text, gfx::Font::boldSystem(12), room,
                                    gfx::LineBreakMode::MiddleTruncation);
    };
    auto whole = lay(middleHeaderLabel_);
    if (middleWholeEnd_ == 0 || whole.displayedText() == middleHeaderLabel_)
        return whole;
    // The longest start of the name that leaves room for an ellipsis and the
    // whole end ("Version 1.3.0-beta.2 Relea… (1300045)"), found by halving
    // over the name's characters; without room for any, the end alone.
    const std::string_view text = middleHeaderLabel_;
    const std::string_view end = text.substr(text.size() - middleWholeEnd_);
    std::string_view name = text.substr(0, text.size() - middleWholeEnd_);
    const std::size_t spaced = name.find_last_not_of(' ') + 1;
    const std::string_view space = name.substr(spaced); // between the name and the end
    name = name.substr(0, spaced);
    std::vector<std::size_t> starts; // the byte where each character of the name begins
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    auto cut = [&](std::size_t characters) {
        std::string_view start = name.substr(0, starts[characters]);
        while (!start.empty() && start.back() == ' ')
            start.remove_suffix(1);
        return std::string(start) + "\u2026" + std::string(space) + std::string(end);
    };
    auto fits = [&](const std::string& shown) { return lay(shown).displayedText() == shown; };
    if (starts.empty() || !fits(cut(0)))
        return lay(end);
    std::size_t shown = 0, tooMany = starts.size();
    while (tooMany - shown > 1) {
        const std::size_t mid = shown + (tooMany - shown) / 2;
        (fits(cut(mid)) ? shown : tooMany) = mid;
    }
    return lay(cut(shown));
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
