#include "platform/ui/Switch.h"

#include "platform/graphics/Context.h"
#include "platform/ui/Animation.h"
#include "platform/ui/SystemLook.h"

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
    // The knob's place on a display runs along with a slide in progress.
    const double position = presentationValue("knob", on_ ? 1 : 0);
    look::drawSwitch(ctx, bounds(), position, onTintColor_.value_or(Color::fromRGBA255(0, 127, 234)),
                     isEnabled());
}

} // namespace ui
