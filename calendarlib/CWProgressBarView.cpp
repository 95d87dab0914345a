#include "calendarlib/CWProgressBarView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>

namespace cw {

namespace {

double clampedProgress(double p) {
    return std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
}

} // namespace

CWProgressBarView::CWProgressBarView(int style)
    : ui::View(style == Small ? gfx::Rect(0, 0, 210, 20) : gfx::Rect(0, 0, 180, 42)), style_(style) {
    setBackgroundColor(gfx::Color::clear());
}

void CWProgressBarView::setProgress(double progress, bool animated) {
    progress_ = clampedProgress(progress);
    if (animated) {
        updateProgress();
    } else {
        displayProgress_ = progress_;
        setNeedsDisplay();
    }
}

void CWProgressBarView::updateProgress() {
    if (progress_ <= displayProgress_) {
        displayProgress_ = progress_;
        return;
    }
    displayProgress_ += kStep;
    setNeedsDisplay();
    if (progress_ > displayProgress_) {
        std::weak_ptr<View> weak = weak_from_this();
        fnd::RunLoop::main().performAfter(kStepInterval, [weak] {
            if (auto self = std::static_pointer_cast<CWProgressBarView>(weak.lock())) {
                self->updateProgress();
            }
        });
    }
}

void CWProgressBarView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    if (style_ == Small) {
        drawRect(ctx, rect, 8, 2, 5, 3);
    } else {
        drawRect(ctx, rect, 17, 4, 11, 6);
    }
}

void CWProgressBarView::drawRect(gfx::Context& ctx, const gfx::Rect& rect, double borderRadius,
                                 double borderWidth, double barRadius, double barInset) {
    // A tiny progress still shows a bar long enough to see its rounded ends.
    double shown = displayProgress_;
    if (style_ == Small && shown > 0 && shown < 0.08) {
        shown = 0.08;
    } else if (style_ == Large && shown > 0 && shown < 0.17) {
        shown = 0.17;
    }
    const gfx::Rect frame = rect.insetBy(borderWidth, borderWidth);
    ctx.setStrokeColor(gfx::Color::white());
    ctx.setLineWidth(borderWidth);
    ctx.beginPath();
    ctx.addRoundedRect(frame, borderRadius);
    ctx.strokePath();

    gfx::Rect bar = frame.insetBy(barInset, barInset);
    bar.size.width *= std::min(shown, 1.0);
    if (bar.width() <= 0) {
        return;
    }
    ctx.setFillColor(gfx::Color::white());
    ctx.beginPath();
    ctx.addRoundedRect(bar, barRadius);
    ctx.fillPath();
}

} // namespace cw
