/*
 * Draws progress as a rounded track with a rounded fill over its left part. The setters store a
 * value and ask for a redraw. drawRect reads those values and uses default colors for any tint
 * that is unset.
 */
#include "platform/ui/ProgressView.h"

#include "platform/graphics/Context.h"

#include <algorithm>

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style) : style_(style) {
    setOpaque(false);
    // The width starts at 150. The height is 11 for Bar and 9 for Default, matching what
    // sizeThatFits reports.
    setFrame(Rect(0, 0, 150, style == ProgressViewStyle::Bar ? 11 : 9));
}

// A redraw is requested only when the clamped value changes. For example, setProgress(1.7)
// followed by setProgress(2) stores 1 and redraws once.
void ProgressView::setProgress(double p, bool) {
    const double clamped = std::clamp(p, 0.0, 1.0);
    if (clamped != progress_) {
        progress_ = clamped;
        setNeedsDisplay();
    }
}

void ProgressView::setProgressTintColor(std::optional<Color> c) {
    progressTint_ = c;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(std::optional<Color> c) {
    trackTint_ = c;
    setNeedsDisplay();
}

Size ProgressView::sizeThatFits(const Size& size) const {
    return {size.width, style_ == ProgressViewStyle::Bar ? 11.0 : 9.0};
}

void ProgressView::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    // Half the height as the corner radius makes both ends semicircles.
    const double r = b.height() / 2;
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.setFillColor(trackTint_.value_or(Color::white(0.85)));
    ctx.fillPath();
    if (progress_ > 0) {
        ctx.beginPath();
        // The fill is never narrower than it is tall, so its rounded ends stay whole. For example,
        // width 150, height 9 and progress 0.02 gives 3, which is widened to 9.
        ctx.addRoundedRect(Rect(b.x(), b.y(), std::max(b.height(), b.width() * progress_), b.height()), r);
        ctx.setFillColor(progressTint_.value_or(Color::fromRGBA255(0, 127, 234)));
        ctx.fillPath();
    }
}

} // namespace ui
