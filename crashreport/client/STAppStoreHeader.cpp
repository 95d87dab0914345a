#include "crashreport/client/STAppStoreHeader.h"

#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/graphics/Context.h"

#include <cmath>
#include <optional>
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

void STAppStoreHeader::setMiddleHeaderLabel(const std::string& text, const std::string& wholeStart,
                                            const std::string& wholeEnd) {
    setIfDifferent(middleHeaderLabel_, text, *this);
    // Kept only where the text begins and ends with them, apart.
    std::size_t start = text.starts_with(wholeStart) ? wholeStart.size() : 0;
    const std::size_t end = text.ends_with(wholeEnd) ? wholeEnd.size() : 0;
    if (start + end > text.size())
        start = 0;
    if (start != middleWholeStart_ || end != middleWholeEnd_) {
        middleWholeStart_ = start;
        middleWholeEnd_ = end;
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

std::vector<ui::Rect> STAppStoreHeader::framesBeside(double top, double height) const {
    std::vector<ui::Rect> frames;
    for (const auto& view : subviews()) {
        const ui::Rect frame = view->frame();
        if (!view->isHidden() && view->alpha() > 0 && frame.maxY() > top && frame.y() < top + height)
            frames.push_back(frame);
    }
    return frames;
}

double STAppStoreHeader::columnWidth(double top, double height) const {
    // The column ends a margin before the view's right edge, or before the
    // first subview that stands beside the text, whichever comes first.
    double right = bounds().width() - kMargin;
    for (const ui::Rect& frame : framesBeside(top, height))
        right = std::min(right, frame.x() - kMargin);
    return std::max(0.0, right - kTextLeft);
}

std::vector<STAppStoreHeader::LaidOutText> STAppStoreHeader::layOutTexts() const {
    std::vector<LaidOutText> texts;
    // Whole lines that fit the height (at least one), the last one cut short
    // with an ellipsis when the text goes on.
    auto box = [&](const std::string& text, const gfx::Font& font, double top, double height, Line line) {
        texts.push_back(
            LaidOutText{gfx::TextLayout::box(text, font, ui::Size(columnWidth(top, height), height),
                                             gfx::LineBreakMode::TailTruncation),
                        ui::Point(kTextLeft, top), line});
    };
    if (!headerLabel_.empty())
        box(headerLabel_, gfx::Font::boldSystem(20), kMargin, 20, Line::Header);
    // The date and size follow below the version.
    double subTop = kSubTop;
    for (LaidOutText& middle : layOutMiddle()) {
        subTop = std::max(subTop, middle.bottom());
        texts.push_back(std::move(middle));
    }
    // Down to the header's usual bottom: room for a second line (and one
    // line however low the version has pushed it).
    if (!subHeaderLabel_.empty())
        box(subHeaderLabel_, gfx::Font::system(12), subTop, std::max(0.0, kHeight - subTop), Line::Sub);
    return texts;
}

namespace {

// Whether `layout` shows `shown` whole (nothing cut, no line dropped) with
// its first `start` and its last `end` bytes each on one line.
bool showsWhole(const gfx::TextLayout& layout, std::string_view shown, std::size_t start, std::size_t end) {
    if (layout.text() != shown || layout.displayedText() != shown)
        return false;
    std::size_t lineEnd = 0;
    for (const std::string& line : layout.lines()) {
        lineEnd += line.size();
        if ((lineEnd > 0 && lineEnd < start) || (lineEnd > shown.size() - end && lineEnd < shown.size()))
            return false;
    }
    return true;
}

} // namespace

std::vector<STAppStoreHeader::LaidOutText> STAppStoreHeader::layOutMiddle() const {
    if (middleHeaderLabel_.empty())
        return {};
    // The version may take a second line when the button leaves it too
    // little room; the date and size then follow below it.
    const double height = 2 * kSmallLineHeight;
    auto lay = [&](std::string_view text, double top) {
        return LaidOutText{gfx::TextLayout::box(text, gfx::Font::boldSystem(12),
                                                ui::Size(columnWidth(top, height), height),
                                                gfx::LineBreakMode::MiddleTruncation),
                           ui::Point(kTextLeft, top), Line::Middle};
    };
    const std::string_view text = middleHeaderLabel_;
    LaidOutText whole = lay(text, kMiddleTop);
    if ((middleWholeStart_ == 0 && middleWholeEnd_ == 0) ||
        showsWhole(whole.layout, text, middleWholeStart_, middleWholeEnd_)) {
        std::vector<LaidOutText> lines;
        lines.push_back(std::move(whole));
        return lines;
    }
    // The name between the start and the end, without the spaces that part
    // it from them: "Version| |1.3.0-beta.2 Release Candidate| |(1300045)".
    const std::size_t endAt = text.size() - middleWholeEnd_;
    const std::size_t nameAt = std::min(text.find_first_not_of(' ', middleWholeStart_), endAt);
    std::size_t nameEnd = endAt;
    while (nameEnd > nameAt && text[nameEnd - 1] == ' ')
        --nameEnd;
    const std::string_view name = text.substr(nameAt, nameEnd - nameAt);
    const std::string_view tail = text.substr(nameEnd); // the space before the end, and the end
    // The byte where each character of the name begins.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    // The start, the name's first `characters` characters and an ellipsis
    // (the name whole when it has no more), then `after`.
    auto cut = [&](std::size_t characters, std::string_view after) {
        const bool all = characters >= starts.size();
        std::string shown(text.substr(0, nameAt + (all ? name.size() : starts[characters])));
        while (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
        return shown + (all ? "" : "\u2026") + std::string(after);
    };
    // The most characters of the name that leave the start and `after`
    // whole in the version's lines, found by halving; none when not even the
    // ellipsis leaves room.
    auto longest = [&](std::string_view after) -> std::optional<std::size_t> {
        const std::size_t end = after.empty() ? 0 : middleWholeEnd_;
        auto fits = [&](std::size_t characters) {
            const std::string shown = cut(characters, after);
            return showsWhole(lay(shown, kMiddleTop).layout, shown, middleWholeStart_, end);
        };
        if (!fits(0))
            return std::nullopt;
        std::size_t shown = 0, tooMany = starts.size() + 1;
        while (tooMany - shown > 1) {
            const std::size_t mid = shown + (tooMany - shown) / 2;
            (fits(mid) ? shown : tooMany) = mid;
        }
        return shown;
    };
    std::vector<LaidOutText> lines;
    // The end after the start of the name: "Version 1.3.0-beta.2 Relea… (1300045)".
    if (const auto kept = longest(tail)) {
        lines.push_back(lay(cut(*kept, tail), kMiddleTop));
        return lines;
    }
    // No room for the end beside the name: the lines hold the start and the
    // name, and the end stands whole on a line of its own below them, below
    // what stands beside the version's lines when the column there is too
    // narrow for it. An end wider than any line shows there as it can.
    lines.push_back(lay(cut(longest("").value_or(0), ""), kMiddleTop));
    const std::string_view end = text.substr(endAt);
    if (end.empty())
        return lines;
    double top = lines.front().bottom();
    LaidOutText below = lay(end, top);
    if (!showsWhole(below.layout, end, 0, end.size())) {
        for (const ui::Rect& frame : framesBeside(kMiddleTop, height))
            top = std::max(top, frame.maxY());
        below = lay(end, top);
    }
    lines.push_back(std::move(below));
    return lines;
}

double STAppStoreHeader::fittingHeight() const {
    double height = kHeight;
    for (const LaidOutText& text : layOutTexts())
        height = std::max(height, std::ceil(text.bottom()));
    return height;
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
    // The name and the version stand out with a light shadow.
    ctx.setShadow(gfx::Size(1, 1), 0, ui::Color::white(1, 0.6));
    for (const LaidOutText& text : layOutTexts()) {
        if (text.line == Line::Sub)
            ctx.setShadow(std::nullopt);
        ctx.setFillColor(text.line == Line::Header ? ui::Color::black() : kTextGrey);
        ctx.drawTextLayout(text.layout, text.origin);
    }
    ctx.restoreGState();
}

} // namespace vigil
