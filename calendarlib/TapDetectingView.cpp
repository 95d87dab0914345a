#include "calendarlib/TapDetectingView.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace cw {

namespace {

gfx::Point midpoint(gfx::Point a, gfx::Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

} // namespace

TapDetectingView::TapDetectingView(const gfx::Rect& frame) : ui::View(frame) {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
}

TapDetectingView::~TapDetectingView() {
    cancelPendingSingleTap();
}

void TapDetectingView::cancelPendingSingleTap() {
    if (pendingSingleTap_ != 0) {
        fnd::RunLoop::main().cancelPerform(pendingSingleTap_);
        pendingSingleTap_ = 0;
    }
}

void TapDetectingView::handleSingleTap() {
    if (auto d = delegate()) {
        d->tapDetectingViewGotSingleTapAtPoint(*this, tapLocation_);
    }
}

void TapDetectingView::handleDoubleTap() {
    if (auto d = delegate()) {
        d->tapDetectingViewGotDoubleTapAtPoint(*this, tapLocation_);
    }
}

void TapDetectingView::handleTwoFingerTap() {
    if (auto d = delegate()) {
        d->tapDetectingViewGotTwoFingerTapAtPoint(*this, tapLocation_);
    }
}

void TapDetectingView::touchesBegan(const ui::TouchSet& touches) {
    cancelPendingSingleTap();
    touchesDown_ += static_cast<int>(touches.size());
    if (touchesDown_ > 1) {
        multipleTouches_ = true;
    }
    if (touchesDown_ > 2) {
        twoFingerTapIsPossible_ = false;
    }
}

void TapDetectingView::touchesEnded(const ui::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    auto keepAlive = shared_from_this();
    const int ending = static_cast<int>(touches.size());
    const bool allEnded = ending >= touchesDown_;

    if (!multipleTouches_) {
        const ui::Touch& touch = touches.front();
        tapLocation_ = touch.locationInView(this);
        if (touch.tapCount == 1) {
            std::weak_ptr<ui::View> weakSelf = weak_from_this();
            pendingSingleTap_ = fnd::RunLoop::main().performAfter(kSingleTapDelay, [weakSelf] {
                if (auto self = std::static_pointer_cast<TapDetectingView>(weakSelf.lock())) {
                    self->pendingSingleTap_ = 0;
                    self->handleSingleTap();
                }
            });
        } else if (touch.tapCount == 2) {
            handleDoubleTap();
        }
    } else if (twoFingerTapIsPossible_) {
        if (ending == 2 && allEnded) {
            if (touches[0].tapCount == 1 && touches[1].tapCount == 1) {
                tapLocation_ = midpoint(touches[0].locationInView(this), touches[1].locationInView(this));
                handleTwoFingerTap();
            }
        } else if (ending == 1 && !allEnded) {
            if (touches.front().tapCount == 1) {
                tapLocation_ = touches.front().locationInView(this);
            } else {
                twoFingerTapIsPossible_ = false;
            }
        } else if (ending == 1 && allEnded) {
            if (touches.front().tapCount == 1) {
                tapLocation_ = midpoint(tapLocation_, touches.front().locationInView(this));
                handleTwoFingerTap();
            }
        }
    }

    touchesDown_ = std::max(0, touchesDown_ - ending);
    if (allEnded) {
        allTouchesEnded();
    }
}

void TapDetectingView::touchesCancelled(const ui::TouchSet& touches) {
    touchesDown_ = std::max(0, touchesDown_ - static_cast<int>(touches.size()));
    allTouchesEnded();
}

void TapDetectingView::allTouchesEnded() {
    twoFingerTapIsPossible_ = true;
    multipleTouches_ = false;
}

} // namespace cw
