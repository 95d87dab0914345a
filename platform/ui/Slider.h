#pragma once

// A horizontal slider: dragging the thumb (or tapping the track) sets the
// value between the minimum and maximum and sends ValueChanged, while
// dragging when continuous, otherwise when the touch ends.

#include "platform/ui/Control.h"

namespace ui {

class Slider : public Control {
public:
    static constexpr double kThumbRadius = 11;

    Slider();
    explicit Slider(const Rect& frame);

    double value() const { return value_; }
    // Clamped to the range; sends no action.
    void setValue(double v, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    // The value a touch at x (bounds coordinates) stands for.
    double valueForX(double x) const;
    // Where the thumb's centre is for a value.
    double xForValue(double v) const;

    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;
    Size sizeThatFits(const Size& size) const override { return {size.width, 23}; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "Slider"; }

private:
    void track(const Touch& touch);
    double value_ = 0;
    double min_ = 0;
    double max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
};

} // namespace ui
