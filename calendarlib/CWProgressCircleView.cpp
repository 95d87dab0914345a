#include "calendarlib/CWProgressCircleView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cw {

CWProgressCircleView::CWProgressCircleView() : CWProgressCircleView(gfx::Rect()) {}

CWProgressCircleView::CWProgressCircleView(const gfx::Rect& frame)
    : ui::View(gfx::Rect(frame.origin, gfx::Size(kSide, kSide))) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
}

CWProgressCircleView::~CWProgressCircleView() {
    auto& loop = fnd::RunLoop::main();
    for (auto id : {pendingProgress_, pendingTwirl_}) {
        if (id) {
            loop.cancelPerform(id);
        }
    }
}

void CWProgressCircleView::setProgress(double progress, bool animated) {
    twirlMode_ = false;
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    if (animated) {
        updateProgress();
    } else {
        displayProgress_ = progress_;
        setNeedsDisplay();
    }
}

void CWProgressCircleView::setTwirlMode(bool twirl) {
    if (twirl == twirlMode_) {
        return;
    }
    twirlMode_ = twirl;
    if (twirl) {
        displayProgress_ = 0;
        setNeedsDisplay();
        updateTwirl();
    } else {
        setProgress(progress_, false);
    }
}

void CWProgressCircleView::scheduleStep(std::uint64_t& pending, void (CWProgressCircleView::*step)()) {
    auto& loop = fnd::RunLoop::main();
    if (pending) {
        loop.cancelPerform(pending);
    }
    std::weak_ptr<View> weak = weak_from_this();
    std::uint64_t* slot = &pending;
    pending = loop.performAfter(kStepInterval, [weak, slot, step] {
        if (auto self = std::static_pointer_cast<CWProgressCircleView>(weak.lock())) {
            *slot = 0;
            (self.get()->*step)();
        }
    });
}

void CWProgressCircleView::updateProgress() {
    if (displayProgress_ >= progress_ || twirlMode_) {
        return;
    }
    displayProgress_ += kStep;
    setNeedsDisplay();
    if (progress_ > displayProgress_) {
        scheduleStep(pendingProgress_, &CWProgressCircleView::updateProgress);
    }
}

void CWProgressCircleView::updateTwirl() {
    if (!twirlMode_) {
        return;
    }
    displayProgress_ += kStep;
    setNeedsDisplay();
    scheduleStep(pendingTwirl_, &CWProgressCircleView::updateTwirl);
}

void CWProgressCircleView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    ctx.setStrokeColor(gfx::Color::white());
    ctx.setLineWidth(3);
    ctx.beginPath();
    ctx.addEllipseInRect(rect.insetBy(4, 4));
    ctx.strokePath();

    const double pi = std::numbers::pi;
    const gfx::Point centre(rect.width() / 2, rect.height() / 2);
    const double radius = rect.width() / 2 - 7;
    const double turned = displayProgress_ * 2 * pi - pi / 2;
    // Angles grow clockwise on screen: from twelve o'clock round to the progress.
    const double start = twirlMode_ ? turned : -pi / 2;
    const double end = twirlMode_ ? turned + pi / 2 : turned;
    if (end <= start) {
        return;
    }
    ctx.setFillColor(gfx::Color::white());
    ctx.beginPath();
    ctx.moveTo(centre);
    ctx.addArc(centre, radius, start, end, gfx::ArcDirection::Increasing);
    ctx.closePath();
    ctx.fillPath();
}

} // namespace cw
