#include "platform/ui/Switch.h"

#include "platform/graphics/Context.h"
#include "platform/ui/Animation.h"

namespace ui {

Switch::Switch() : Switch(Rect()) {}

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, kSize)) {
    setOpaque(false);
}

void Switch::setOn(bool on, bool animated) {
    if (on_ == on) {
        return;
    }
    if (animated) {
        // The knob slides across.
        animate(0.2, 0, AnimationOptions::CurveEaseOut,
                [&] { animateValue("knob", on_ ? 1 : 0, on ? 1 : 0); });
    }
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<Color> c) {
    onTintColor_ = c;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch& touch) {
    if (bounds().insetBy(-70, -70).contains(touch.locationInView(this))) {
        setOn(!on_, true);
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
}

void Switch::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds().insetBy(0.5, 0.5);
    const double r = b.height() / 2;
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.setFillColor(on_ ? onTintColor_.value_or(Color::fromRGBA255(0, 127, 234)) : Color::white(0.93));
    ctx.fillPath();
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.setStrokeColor(Color::white(0.6));
    ctx.setLineWidth(1);
    ctx.strokePath();
    const double knob = b.height();
    const double x = on_ ? b.maxX() - knob : b.minX();
    ctx.beginPath();
    ctx.addEllipseInRect(Rect(x, b.minY(), knob, knob));
    ctx.setFillColor(Color::white(0.98));
    ctx.fillPath();
}

} // namespace ui
