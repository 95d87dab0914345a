/*
 * Declares a view whose style fixes its height and whose optional tints fall back to defaults when
 * empty. It draws itself from the stored progress and tints.
 */
#pragma once

// A bar showing how far a task has got (0..1).

#include "platform/ui/View.h"

namespace ui {

// Bar draws 11 points tall and Default draws 9.
enum class ProgressViewStyle { Default = 0, Bar = 1 };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);

    ProgressViewStyle progressViewStyle() const { return style_; }
    double progress() const { return progress_; }
    // Clamped to 0..1.
    void setProgress(double p, bool animated = false);
    const std::optional<Color>& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c);
    const std::optional<Color>& trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> c);

    Size sizeThatFits(const Size& size) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "ProgressView"; }

private:
    ProgressViewStyle style_;
    // setProgress keeps this within 0..1. It starts at 0, so a new view fills nothing.
    double progress_ = 0;
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
};

} // namespace ui
