#include "calendarlib/CWOverlayView.h"

namespace cw {

CWOverlayView::CWOverlayView(const gfx::Rect& frame, Action action)
    : ui::View(frame), action_(std::move(action)) {}

void CWOverlayView::touchesEnded(const ui::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    point_ = touches.front().locationInView(this);
    if (action_) {
        // A copy: the action may replace or drop this view's action.
        Action action = action_;
        action();
    }
}

} // namespace cw
