#pragma once

// A 40-point white circle filled like a pie from twelve o'clock as progress
// grows, or, in twirl mode, a quarter wedge that keeps turning. Animated
// progress only grows (0.02 every 0.015 s on the run loop's clock).

#include "platform/ui/View.h"

#include <cstdint>

namespace cw {

class CWProgressCircleView : public ui::View {
public:
    static constexpr double kSide = 40;
    static constexpr double kStep = 0.02;
    static constexpr double kStepInterval = 0.015;

    CWProgressCircleView();
    // Keeps the origin; the size is always 40 x 40.
    explicit CWProgressCircleView(const gfx::Rect& frame);
    ~CWProgressCircleView() override;

    double progress() const { return progress_; }
    double displayProgress() const { return displayProgress_; }
    // Leaves twirl mode; clamped to 0 ... 1.
    void setProgress(double progress) { setProgress(progress, false); }
    void setProgress(double progress, bool animated);
    bool isTwirling() const { return twirlMode_; }
    void setTwirlMode(bool twirl);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "CWProgressCircleView"; }

private:
    void updateProgress();
    void updateTwirl();
    // Schedules one step of the kind, cancelling the pending one.
    void scheduleStep(std::uint64_t& pending, void (CWProgressCircleView::*step)());

    bool twirlMode_ = false;
    double progress_ = 0;
    double displayProgress_ = 0;
    std::uint64_t pendingProgress_ = 0;
    std::uint64_t pendingTwirl_ = 0;
};

} // namespace cw
