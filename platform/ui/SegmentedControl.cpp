#include "platform/ui/SegmentedControl.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/SystemLook.h"

#include <algorithm>
#include <cmath>

namespace ui {

SegmentedControl::SegmentedControl() : Control(Rect(0, 0, 0, 44)) {
    setOpaque(false);
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl() {
    for (const auto& t : titles) {
        segments_.push_back({t, nullptr, true});
    }
    sizeToFit();
}

void SegmentedControl::insertSegment(const std::string& title, int index, bool) {
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, numberOfSegments()));
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(at), Segment{title, nullptr, true});
    if (selected_ >= static_cast<int>(at)) {
        ++selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::insertSegment(gfx::ImagePtr image, int index, bool) {
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, numberOfSegments()));
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(at),
                     Segment{{}, std::move(image), true});
    if (selected_ >= static_cast<int>(at)) {
        ++selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) {
        return;
    }
    segments_.erase(segments_.begin() + index);
    if (selected_ == index) {
        selected_ = kNoSegment;
    } else if (selected_ > index) {
        --selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() ? segments_[static_cast<std::size_t>(index)].title : "";
}

void SegmentedControl::setTitle(const std::string& title, int index) {
    if (index >= 0 && index < numberOfSegments()) {
        segments_[static_cast<std::size_t>(index)].title = title;
        setNeedsDisplay();
    }
}

gfx::ImagePtr SegmentedControl::imageForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() ? segments_[static_cast<std::size_t>(index)].image
                                                    : nullptr;
}

void SegmentedControl::setImage(gfx::ImagePtr image, int index) {
    if (index >= 0 && index < numberOfSegments()) {
        segments_[static_cast<std::size_t>(index)].image = std::move(image);
        setNeedsDisplay();
    }
}

bool SegmentedControl::isEnabledForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() && segments_[static_cast<std::size_t>(index)].enabled;
}

void SegmentedControl::setEnabledForSegment(bool enabled, int index) {
    if (index >= 0 && index < numberOfSegments()) {
        segments_[static_cast<std::size_t>(index)].enabled = enabled;
        setNeedsDisplay();
    }
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle s) {
    style_ = s;
    setNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    setNeedsDisplay();
}

Rect SegmentedControl::rectForSegment(int index) const {
    const Rect b = bounds();
    const int n = std::max(1, numberOfSegments());
    const double w = b.width() / n;
    return Rect(b.x() + w * index, b.y(), w, b.height());
}

int SegmentedControl::segmentAtPoint(const Point& p) const {
    if (!bounds().contains(p) || segments_.empty()) {
        return kNoSegment;
    }
    const double w = bounds().width() / numberOfSegments();
    return std::clamp(static_cast<int>((p.x - bounds().x()) / w), 0, numberOfSegments() - 1);
}

void SegmentedControl::endTracking(const Touch& touch) {
    const int index = segmentAtPoint(touch.locationInView(this));
    if (index == kNoSegment || !isEnabledForSegment(index)) {
        return;
    }
    if (momentary_ || index != selected_) {
        // A momentary control shows the tapped segment to its actions only.
        selected_ = index;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEvent::ValueChanged);
        if (momentary_) {
            selected_ = kNoSegment;
        }
    }
}

Size SegmentedControl::sizeThatFits(const Size&) const {
    double widest = 0;
    for (const auto& s : segments_) {
        double w =
            s.image ? s.image->size().width : gfx::measureText(s.title, gfx::Font::boldSystem(13)).width;
        widest = std::max(widest, w);
    }
    const double h = style_ == SegmentedControlStyle::Bar ? 30 : 44;
    return Size(std::ceil(widest + 20) * numberOfSegments(), h);
}

void SegmentedControl::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    // The bar style takes the tint (a bar's blue-grey by default); the others are white and blue.
    const bool bar = style_ == SegmentedControlStyle::Bar;
    const Color barColor = tintColor_.value_or(look::defaultBarTint());
    const Color* tint = bar || tintColor_ ? &barColor : nullptr;
    const gfx::Font font = gfx::Font::boldSystem(bar ? 12 : 13);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Rect r = rectForSegment(i);
        const auto& seg = segments_[static_cast<std::size_t>(i)];
        const bool selected = i == selected_;
        look::drawSegmentBackground(ctx, b, r, selected, i == 0, i == numberOfSegments() - 1, tint);
        const double alpha = seg.enabled && isEnabled() ? 1 : 0.4;
        if (seg.image) {
            ctx.saveGState();
            ctx.setAlpha(alpha);
            ctx.drawImage(seg.image, contentRect(ContentMode::Center, seg.image->size(), r));
            ctx.restoreGState();
        } else if (!seg.title.empty()) {
            const bool light = selected || tint;
            const Rect text = r.insetBy(4, std::floor((r.height() - font.lineHeight()) / 2));
            ctx.setFillColor(
                (light ? Color::black(0.5) : Color::white()).withAlpha(alpha * (light ? 0.5 : 1)));
            ctx.drawText(seg.title, text.offsetBy(0, light ? -1 : 1), font,
                         gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
            ctx.setFillColor((light ? Color::white() : Color::fromRGBA255(62, 66, 76)).withAlpha(alpha));
            ctx.drawText(seg.title, text, font, gfx::LineBreakMode::TailTruncation,
                         gfx::TextAlignment::Center);
        }
    }
    ctx.saveGState();
    ctx.setStrokeColor(Color::fromRGBA255(128, 132, 142));
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.addRoundedRect(b.insetBy(0.5, 0.5), 8);
    ctx.strokePath();
    ctx.restoreGState();
}

} // namespace ui
