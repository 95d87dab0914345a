#include "widgets/BadgeView.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "widgets/GraphicsHelpers.h"

namespace morvaines {

using gfx::Color;
using gfx::Rect;

BadgeView::BadgeView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(false);
}

void BadgeView::setBadgeString(std::optional<std::string> text) {
    // A current nil always counts as different.
    if (badgeString_ && text && *badgeString_ == *text)
        return;
    badgeString_ = std::move(text);
    setNeedsDisplay();
}

void BadgeView::drawRect(gfx::Context& ctx, const Rect& rect) {
    if (!badgeString_ || badgeString_->empty())
        return;
    const std::string& text = *badgeString_;
    double w = rect.width(), h = rect.height();
    gfx::Font font("PTSans-Bold", h - 16);
    double t = gfx::measureText(text, font).width;
    double W = t + 6, H = h - 10;
    Rect outer((w - W) / 2, 1, W, H);
    Rect inner((w - W + 1) / 2, 1.5, W - 1, H - 1);

    // Shadow layer.
    ctx.saveGState();
    ctx.setShadow(gfx::Size(0, 2), 3, Color::black(0.4));
    ctx.setFillColor(Color::black(0.25));
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, outer, H / 6 + 0.5, H / 6 + 0.5);
    ctx.fillPath();
    ctx.restoreGState();

    // Body, slightly darkened.
    double radius = (H - 1) / 6;
    ctx.saveGState();
    ctx.setFillColor(Color::fromHex("FF2525"));
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, inner, radius, radius);
    ctx.fillPath();
    ctx.setFillColor(Color::black(0.1));
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, inner, radius, radius);
    ctx.fillPath();
    ctx.restoreGState();

    // Gloss.
    ctx.saveGState();
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, inner, radius, radius);
    ctx.clip();
    gfx::Gradient gloss{
        {{0, Color::white(1, 0.4)}, {0.75, Color::white(1, 0.2)}, {1, Color::white(1, 0.125)}}};
    ctx.drawLinearGradient(gloss, {0, 1.5}, {0, (H - 1) + 1.5}, gfx::GradientNoExtend);
    ctx.restoreGState();

    // Text.
    ctx.saveGState();
    ctx.setFillColor(Color::white());
    ctx.setStrokeColor(Color::white());
    ctx.setShadow(gfx::Size(0, 1), 0, Color::black(0.35));
    ctx.drawText(text, inner, font, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    ctx.restoreGState();
}

} // namespace morvaines
