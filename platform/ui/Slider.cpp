#include "platform/ui/Slider.h"

#include "platform/graphics/Context.h"

#include <algorithm>

namespace ui {

Slider::Slider() : Slider(Rect()) {}

Slider::Slider(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

void Slider::setValue(double v, bool) {
    const double clamped = std::clamp(v, min_, std::max(min_, max_));
    if (clamped != value_) {
        value_ = clamped;
        setNeedsDisplay();
    }
}

void Slider::setMinimumValue(double v) {
    min_ = v;
    if (max_ < min_) {
        max_ = min_;
    }
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) {
        min_ = max_;
    }
    setValue(value_);
}

double Slider::valueForX(double x) const {
    const double left = bounds().minX() + kThumbRadius;
    const double width = std::max(1.0, bounds().width() - 2 * kThumbRadius);
    const double t = std::clamp((x - left) / width, 0.0, 1.0);
    return min_ + t * (max_ - min_);
}

double Slider::xForValue(double v) const {
    const double left = bounds().minX() + kThumbRadius;
    const double width = std::max(0.0, bounds().width() - 2 * kThumbRadius);
    const double t = max_ > min_ ? (v - min_) / (max_ - min_) : 0;
    return left + t * width;
}

void Slider::track(const Touch& touch) {
    const double before = value_;
    setValue(valueForX(touch.locationInView(this).x));
    if (value_ != before) {
        changedWhileTracking_ = true;
        if (continuous_) {
            sendActionsForControlEvents(ControlEvent::ValueChanged);
        }
    }
}

bool Slider::beginTracking(const Touch& touch) {
    changedWhileTracking_ = false;
    track(touch);
    return true;
}

bool Slider::continueTracking(const Touch& touch) {
    track(touch);
    return true;
}

void Slider::endTracking(const Touch& touch) {
    track(touch);
    if (!continuous_ && changedWhileTracking_) {
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
}

void Slider::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    const double mid = b.midY();
    const double x = xForValue(value_);
    ctx.setFillColor(Color::fromRGBA255(0, 127, 234));
    ctx.fillRect(Rect(b.minX() + kThumbRadius, mid - 2, x - b.minX() - kThumbRadius, 4));
    ctx.setFillColor(Color::white(0.8));
    ctx.fillRect(Rect(x, mid - 2, b.maxX() - kThumbRadius - x, 4));
    ctx.beginPath();
    ctx.addEllipseInRect(Rect(x - kThumbRadius, mid - kThumbRadius, 2 * kThumbRadius, 2 * kThumbRadius));
    ctx.setFillColor(Color::white(0.97));
    ctx.fillPath();
}

} // namespace ui
