#pragma once

// An on/off switch (79x27): a tap toggles it and sends ValueChanged.

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr Size kSize{79, 27};
    Switch();
    explicit Switch(const Rect& frame); // the size is always kSize

    bool isOn() const { return on_; }
    // Programmatic changes send no action.
    void setOn(bool on, bool animated = false);
    const std::optional<Color>& onTintColor() const { return onTintColor_; }
    void setOnTintColor(std::optional<Color> c);

    void endTracking(const Touch& touch) override;
    Size sizeThatFits(const Size&) const override { return kSize; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "Switch"; }

private:
    bool on_ = false;
    std::optional<Color> onTintColor_;
};

} // namespace ui
