#include "widgets/KinlinkMatchButton.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "widgets/GraphicsHelpers.h"
#include "widgets/WidgetStyle.h"

#include <algorithm>

namespace morvaines {

using gfx::Color;
using gfx::Rect;
using gfx::Size;

KinlinkMatchButton::KinlinkMatchButton(const Rect& frame) : Button(frame, ui::ButtonType::Custom) {}

const gfx::Font& KinlinkMatchButton::font() {
    static const gfx::Font font("PTSans-Bold", 16);
    return font;
}

void KinlinkMatchButton::setInternalHighlight(bool on) {
    if (internalHighlight_ == on)
        return;
    internalHighlight_ = on;
    setNeedsDisplay();
}

void KinlinkMatchButton::setHighlighted(bool) {}

bool KinlinkMatchButton::nearButton(const ui::Touch& touch) const {
    gfx::Point p = touch.locationInView(this);
    return bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(p);
}

bool KinlinkMatchButton::beginTracking(const ui::Touch& touch) {
    setInternalHighlight(nearButton(touch));
    return Button::beginTracking(touch);
}

bool KinlinkMatchButton::continueTracking(const ui::Touch& touch) {
    setInternalHighlight(nearButton(touch));
    return Button::continueTracking(touch);
}

void KinlinkMatchButton::endTracking(const ui::Touch& touch) {
    setInternalHighlight(false);
    Button::endTracking(touch);
}

void KinlinkMatchButton::cancelTracking() {
    setInternalHighlight(false);
    Button::cancelTracking();
}

Size KinlinkMatchButton::sizeThatFits(const Size& size) const {
    double content =
        gfx::measureText(matchTitle_, font()).width + (matchIcon_ ? matchIcon_->size().width + 12 : 8);
    return Size(std::min(size.width, content), size.height);
}

void KinlinkMatchButton::drawRect(gfx::Context& ctx, const Rect& rect) {
    Rect r(rect.x(), rect.y() + 10, rect.width(), rect.height() - 20);
    Color fill = matched_ ? (internalHighlight_ ? Color::fromRGBA255(172, 133, 80, 0.5)
                                                : Color::fromRGBA255(214, 165, 100, 0.185))
                          : (internalHighlight_ ? Color::black(0.2) : Color::black(0.04));
    Color border = matched_ ? Color::fromRGBA255(172, 133, 80, 0.3) : Color::black(0.1);
    Color titleColor = matched_ ? Color::fromRGBA255(116, 85, 68) : Color(0.44, 0.47, 0.475);

    ctx.saveGState();
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, r, 6, 6);
    ctx.setFillColor(fill);
    ctx.fillPath();
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, r, 6, 6);
    ctx.clip();
    gfx::Gradient sheen{{{0, Color::white(1, 0.07)},
                         {0.5, Color::white(1, 0)},
                         {0.5, Color::black(0)},
                         {1, Color::black(0.07)}}};
    ctx.drawLinearGradient(sheen, {0, r.minY()}, {0, r.maxY()}, gfx::GradientNoExtend);
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, r, 6, 6);
    ctx.setStrokeColor(border);
    ctx.setLineWidth(2);
    ctx.strokePath();
    ctx.restoreGState();

    double x = 4;
    if (matchIcon_) {
        Size i = matchIcon_->size();
        ctx.drawImage(matchIcon_, Rect(4, r.y() + (r.height() - i.height) * 0.5, i.width, i.height));
        x = i.width + 8;
    }
    ctx.saveGState();
    ctx.setFillColor(titleColor);
    ctx.setShadow(Size(0, 1), 0, Color::white(1, 0.35));
    double th = gfx::measureText(matchTitle_, font()).height;
    ctx.drawText(matchTitle_, gfx::Point(x, r.y() + (r.height() - th) * 0.5), r.width() - x - 4, font(),
                 gfx::LineBreakMode::TailTruncation);
    ctx.restoreGState();
}

} // namespace morvaines
