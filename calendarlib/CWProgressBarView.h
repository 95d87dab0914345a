#pragma once

// A white rounded bar in a white rounded frame showing progress from 0 to
// 1, in a small (210 x 20) and a large (180 x 42) style. Animated changes
// grow the bar by 0.02 every 0.015 s on the run loop's clock; a tiny
// non-zero progress still shows a short bar.

#include "platform/ui/View.h"

namespace cw {

class CWProgressBarView : public ui::View {
public:
    enum Style : int { Small = 0, Large = 1 };

    static constexpr double kStep = 0.02;
    static constexpr double kStepInterval = 0.015;

    // Style 0 is small, any other value large.
    explicit CWProgressBarView(int style);

    int style() const { return style_; }
    double progress() const { return progress_; }
    // The value drawn now (it trails the progress during an animation).
    double displayProgress() const { return displayProgress_; }
    // Clamped to 0 ... 1.
    void setProgress(double progress) { setProgress(progress, false); }
    void setProgress(double progress, bool animated);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect, double borderRadius, double borderWidth,
                  double barRadius, double barInset);
    std::string className() const override { return "CWProgressBarView"; }

private:
    void updateProgress();

    int style_;
    double progress_ = 0;
    double displayProgress_ = 0;
};

} // namespace cw
