#pragma once

// A spinner shown while work goes on; hidden when stopped (by default).

#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle s);
    const std::optional<Color>& color() const { return color_; }
    void setColor(std::optional<Color> c);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);

    Size sizeThatFits(const Size&) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "ActivityIndicatorView"; }

private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

} // namespace ui
