#include "platform/ui/ActivityIndicatorView.h"

#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setFrame(Rect(Point(), sizeThatFits(Size())));
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle s) {
    style_ = s;
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(std::optional<Color> c) {
    color_ = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) {
        setHidden(true);
    }
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    setHidden(h && !animating_);
}

Size ActivityIndicatorView::sizeThatFits(const Size&) const {
    return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size(37, 37) : Size(20, 20);
}

void ActivityIndicatorView::drawRect(gfx::Context& ctx, const Rect&) {
    const Color c =
        color_.value_or(style_ == ActivityIndicatorViewStyle::Gray ? Color::white(0.5) : Color::white());
    // The spinner keeps its own size, in the middle of a larger frame.
    const Size size = sizeThatFits(Size());
    const double r = std::min({size.width, size.height, bounds().width(), bounds().height()}) / 2;
    const double spokeWidth = r * 0.25;
    const Rect spoke(r * 0.45, -spokeWidth / 2, r * 0.53, spokeWidth);
    const Point center = bounds().center();
    for (int i = 0; i < 12; ++i) {
        ctx.saveGState();
        ctx.translate(center.x, center.y);
        ctx.rotate(i * std::numbers::pi / 6);
        ctx.setFillColor(c.withAlpha(c.alpha * (0.25 + 0.75 * i / 11.0)));
        ctx.beginPath();
        ctx.addRoundedRect(spoke, spokeWidth / 2);
        ctx.fillPath();
        ctx.restoreGState();
    }
}

} // namespace ui
