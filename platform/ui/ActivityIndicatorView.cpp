#include "platform/ui/ActivityIndicatorView.h"

#include "platform/graphics/Context.h"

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
    const Point center = bounds().center();
    const double r = std::min(bounds().width(), bounds().height()) / 2;
    ctx.setLineWidth(r / 4);
    for (int i = 0; i < 12; ++i) {
        const double a = i * std::numbers::pi / 6;
        ctx.setStrokeColor(c.withAlpha(c.alpha * (0.25 + 0.75 * i / 11.0)));
        ctx.strokeLine(Point(center.x + std::cos(a) * r * 0.5, center.y + std::sin(a) * r * 0.5),
                       Point(center.x + std::cos(a) * r * 0.95, center.y + std::sin(a) * r * 0.95));
    }
}

} // namespace ui
