#include "platform/ui/ActivityIndicatorView.h"

#include "platform/graphics/Context.h"
#include "platform/ui/SystemLook.h"

#include <algorithm>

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
    look::drawSpinner(ctx, bounds().center(), r, c, animating_ ? look::turningSpinnerStep() : 0);
}

} // namespace ui
