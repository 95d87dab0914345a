#pragma once

// Two texts side by side on one line, each in its own font and colour,
// under one shadow, optionally centred and optionally shrunk until the pair
// fits the drawn width.

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace morvaines {

class SplitLabel : public ui::View {
public:
    explicit SplitLabel(const gfx::Rect& frame = {});

    // Shrinking stops at this size even when the pair never fits.
    static constexpr double kMinimumShrinkPointSize = 1;

    const std::optional<std::string>& leftText() const { return leftText_; }
    void setLeftText(std::optional<std::string> text);
    const std::optional<std::string>& rightText() const { return rightText_; }
    void setRightText(std::optional<std::string> text);
    // The setters below only store: the change shows at the next redraw.
    const std::optional<gfx::Font>& leftFont() const { return leftFont_; }
    void setLeftFont(std::optional<gfx::Font> f) { leftFont_ = std::move(f); }
    const std::optional<gfx::Font>& rightFont() const { return rightFont_; }
    void setRightFont(std::optional<gfx::Font> f) { rightFont_ = std::move(f); }
    const std::optional<gfx::Color>& leftTextColor() const { return leftTextColor_; }
    void setLeftTextColor(std::optional<gfx::Color> c) { leftTextColor_ = c; }
    const std::optional<gfx::Color>& rightTextColor() const { return rightTextColor_; }
    void setRightTextColor(std::optional<gfx::Color> c) { rightTextColor_ = c; }
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> c) { shadowColor_ = c; }
    // 1 centres the pair; every other value draws it from the left edge.
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int a) { textAlignment_ = a; }
    bool shrinkToFit() const { return shrinkToFit_; }
    void setShrinkToFit(bool v) { shrinkToFit_ = v; }

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "SplitLabel"; }

private:
    std::optional<std::string> leftText_, rightText_;
    std::optional<gfx::Font> leftFont_, rightFont_;
    std::optional<gfx::Color> leftTextColor_, rightTextColor_, shadowColor_;
    int textAlignment_ = 0;
    bool shrinkToFit_ = false;
};

} // namespace morvaines
