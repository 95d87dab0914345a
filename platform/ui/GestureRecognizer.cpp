/*
 * The state machines of the gesture recognisers. The window feeds each one touchesBegan, Moved,
 * Ended and Cancelled; the base class keeps the latest touch set and asks the delegate, and each
 * subclass moves the state from Possible to Began, Changed and Ended, or to Failed, from what the
 * touches did. The targets' actions run through setState, never for Possible or Failed. Most
 * handlers act only from Possible, so a finished or failed recogniser does nothing until reset().
 * Pan and pinch measure in window coordinates and turn them into a view's on request, and long
 * press waits on a timer of the main run loop.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) {
        actions_.push_back(std::move(action));
    }
}

void GestureRecognizer::addTarget(Action action) {
    if (action) {
        actions_.push_back(std::move(action));
    }
}

// Turning a recogniser off mid-gesture ends it as Cancelled, so its targets see the gesture stop;
// one that is Possible or already finished keeps its state.
void GestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (!e && (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)) {
        setState(GestureRecognizerState::Cancelled);
    }
}

Point GestureRecognizer::locationInView(const View* v) const {
    // With no touches (before the first, or after reset) the location is the zero point.
    if (touches_.empty()) {
        return Point();
    }
    return touches_.front().locationInView(v);
}

bool GestureRecognizer::hasRecognized() const {
    return state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed ||
           state_ == GestureRecognizerState::Ended;
}

// With no delegate, or one that has gone, the gesture may always begin.
bool GestureRecognizer::allowedToBegin() {
    auto d = delegate_.lock();
    return !d || d->gestureRecognizerShouldBegin(*this);
}

void GestureRecognizer::setState(GestureRecognizerState s) {
    // The state is stored before the actions run, so they read the new one through state().
    state_ = s;
    if (s == GestureRecognizerState::Failed || s == GestureRecognizerState::Possible) {
        return;
    }
    // Holding a strong reference keeps the recogniser alive while an action detaches or drops it;
    // shared_from_this needs the recogniser to be owned by a shared_ptr. The actions are copied so
    // that an action calling addTarget does not disturb the loop.
    auto keep = shared_from_this();
    auto actions = actions_;
    for (auto& a : actions) {
        a(*this);
    }
}

void GestureRecognizer::touchesBegan(const TouchSet& touches) {
    // A delegate that refuses the first touch fails the recogniser quietly, with no actions, and
    // the touches are not stored.
    if (auto d = delegate_.lock(); d && !touches.empty() && !d->shouldReceiveTouch(*this, touches.front())) {
        state_ = GestureRecognizerState::Failed;
        return;
    }
    touches_ = touches;
}

void GestureRecognizer::touchesMoved(const TouchSet& touches) {
    touches_ = touches;
}

void GestureRecognizer::touchesEnded(const TouchSet& touches) {
    touches_ = touches;
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches) {
    touches_ = touches;
    // Cancelled touches end a running gesture as Cancelled, with its actions; one that had not
    // begun fails quietly.
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Cancelled);
    } else {
        state_ = GestureRecognizerState::Failed;
    }
}

void GestureRecognizer::reset() {
    // Set directly, so returning to Possible runs no actions.
    state_ = GestureRecognizerState::Possible;
    touches_.clear();
}

// --- tap -----------------------------------------------------------------------------

void TapGestureRecognizer::touchesMoved(const TouchSet& touches) {
    GestureRecognizer::touchesMoved(touches);
    // A touch that has moved too far to be a tap can no longer become one.
    if (state() == GestureRecognizerState::Possible && !touches.empty() && !touches.front().mayTap) {
        setState(GestureRecognizerState::Failed);
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches) {
    GestureRecognizer::touchesEnded(touches);
    if (state() != GestureRecognizerState::Possible || touches.empty()) {
        return;
    }
    if (!touches.front().mayTap) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // For a double tap (taps_ 2) the first lift has tapCount 1 and leaves the state Possible; the
    // second has 2 and ends the tap, or fails it if the delegate says no.
    if (touches.front().tapCount >= taps_ && allowedToBegin()) {
        setState(GestureRecognizerState::Ended);
    } else if (touches.front().tapCount >= taps_) {
        setState(GestureRecognizerState::Failed);
    }
}

// --- long press ------------------------------------------------------------------------

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    cancelTimer();
}

void LongPressGestureRecognizer::cancelTimer() {
    // A timer_ of 0 means no perform is pending.
    if (timer_) {
        fnd::RunLoop::main().cancelPerform(timer_);
        timer_ = 0;
    }
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (touches.empty() || state() != GestureRecognizerState::Possible) {
        return;
    }
    start_ = touches.front().windowLocation;
    // Only one timer is pending at a time. The closure holds a weak pointer so that it does not
    // keep the recogniser alive; the destructor also cancels it.
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = fnd::RunLoop::main().performAfter(minimumPressDuration_, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self) {
            return;
        }
        // Cleared first so that a later cancelTimer does not cancel a perform that has already
        // run.
        self->timer_ = 0;
        // The press begins only if the finger has neither moved too far nor lifted in the
        // meantime.
        if (self->state() == GestureRecognizerState::Possible) {
            self->setState(self->allowedToBegin() ? GestureRecognizerState::Began
                                                  : GestureRecognizerState::Failed);
        }
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (touches.empty()) {
        return;
    }
    if (state() == GestureRecognizerState::Possible) {
        const Point p = touches.front().windowLocation;
        // Measured from where the finger came down. Moving more than allowableMovement_ before the
        // timer fires fails the press and stops the timer.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_) {
            cancelTimer();
            setState(GestureRecognizerState::Failed);
        }
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches) {
    GestureRecognizer::touchesEnded(touches);
    // Lifting before the timer fires leaves the state Possible, so the press fails.
    cancelTimer();
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Ended);
    } else if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

void LongPressGestureRecognizer::reset() {
    // The timer is cancelled first, so a pending one cannot begin a press during the next touch
    // sequence.
    cancelTimer();
    GestureRecognizer::reset();
}

// --- pan ----------------------------------------------------------------------------------

static Point windowDeltaToView(const View* v, Point delta) {
    if (!v) {
        return delta;
    }
    // Only the linear part of the map applies to a movement.
    const AffineTransform t = v->transformToRootParent().inverted();
    // This is the inverse of the view-to-window transform, without tx and ty, because a difference
    // of two points does not move with the origin.
    return {t.a * delta.x + t.c * delta.y, t.b * delta.x + t.d * delta.y};
}

Point PanGestureRecognizer::translationInView(const View* v) const {
    return windowDeltaToView(v, lastWindow_ - startWindow_);
}

void PanGestureRecognizer::setTranslation(Point t, const View* v) {
    // Moves the start so that the current translation becomes `t`.
    const AffineTransform m = v ? v->transformToRootParent() : AffineTransform();
    const Point inWindow{m.a * t.x + m.c * t.y, m.b * t.x + m.d * t.y};
    startWindow_ = lastWindow_ - inWindow;
}

Point PanGestureRecognizer::velocityInView(const View* v) const {
    return windowDeltaToView(v, velocityWindow_);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (touches.empty() || state() != GestureRecognizerState::Possible) {
        return;
    }
    // All three points start equal, so the first move measures both translation and velocity from
    // where the finger came down.
    startWindow_ = lastWindow_ = previousWindow_ = touches.front().windowLocation;
    lastTime_ = previousTime_ = touches.front().timestamp;
    velocityWindow_ = Point();
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (touches.empty() || state() == GestureRecognizerState::Failed) {
        return;
    }
    previousWindow_ = lastWindow_;
    previousTime_ = lastTime_;
    lastWindow_ = touches.front().windowLocation;
    lastTime_ = touches.front().timestamp;
    const double dt = lastTime_ - previousTime_;
    // Moves closer together than a millisecond say nothing of the speed.
    if (dt >= 0.001) {
        // This is the speed over the latest move only: 6 points in 0.016 s gives 375 points per
        // second.
        velocityWindow_ =
            Point((lastWindow_.x - previousWindow_.x) / dt, (lastWindow_.y - previousWindow_.y) / dt);
    }
    // The pan stays Possible while the touch could still be a tap, and begins on the move that
    // ends that.
    if (state() == GestureRecognizerState::Possible) {
        if (!touches.front().mayTap) {
            setState(allowedToBegin() ? GestureRecognizerState::Began : GestureRecognizerState::Failed);
        }
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches) {
    GestureRecognizer::touchesEnded(touches);
    // With the last move at 1.00 and the lift at 1.15, the gap of 0.15 is over kRestingTime, so
    // the pan ends with no velocity.
    if (!touches.empty() && touches.front().timestamp - lastTime_ > kRestingTime) {
        velocityWindow_ = Point();
    }
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Ended);
    } else if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    velocityWindow_ = Point();
}

// --- pinch -----------------------------------------------------------------------------------

double PinchGestureRecognizer::spread(const TouchSet& touches) {
    // Fewer than two touches give 0, which touchesMoved reads as no starting spread yet.
    if (touches.size() < 2) {
        return 0;
    }
    const Point d = touches[1].windowLocation - touches[0].windowLocation;
    return std::hypot(d.x, d.y);
}

void PinchGestureRecognizer::setScale(double s) {
    // The next move measures from where the fingers are now.
    baseScale_ = scale_ = s;
    // If touches_ holds fewer than two touches, the start becomes 0 and the next move measures it
    // again.
    startSpread_ = spread(touches_);
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches) {
    GestureRecognizer::touchesBegan(touches);
    // A sequence that begins with one finger leaves startSpread_ at 0; the first two-finger move
    // then takes its spread as the start.
    if (state() == GestureRecognizerState::Possible && touches.size() >= 2) {
        startSpread_ = spread(touches);
        lastTime_ = touches.front().timestamp;
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (touches.size() < 2 || state() == GestureRecognizerState::Failed) {
        return;
    }
    const double now = spread(touches);
    if (startSpread_ <= 0) {
        startSpread_ = now;
        lastTime_ = touches.front().timestamp;
        return;
    }
    const double previous = scale_;
    // With baseScale_ 1, a starting spread of 100 and a spread of 150 now, the scale is 1.5. The
    // scale is updated even before the pinch begins.
    scale_ = baseScale_ * now / startSpread_;
    const double dt = touches.front().timestamp - lastTime_;
    if (dt >= 0.001) {
        velocity_ = (scale_ - previous) / dt;
    }
    lastTime_ = touches.front().timestamp;
    if (state() == GestureRecognizerState::Possible) {
        // With a starting spread of 100, a spread of 107 keeps the pinch Possible and 108 begins
        // it.
        if (std::fabs(now - startSpread_) >= kHysteresis) {
            setState(allowedToBegin() ? GestureRecognizerState::Began : GestureRecognizerState::Failed);
        }
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches) {
    GestureRecognizer::touchesEnded(touches);
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Ended);
    } else if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    // A starting spread of 0 makes the next sequence measure its own start.
    startSpread_ = 0;
    baseScale_ = scale_ = 1;
    velocity_ = 0;
}

// --- swipe -----------------------------------------------------------------------------------

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (!touches.empty()) {
        start_ = touches.front().windowLocation;
        startTime_ = touches.front().timestamp;
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches) {
    GestureRecognizer::touchesEnded(touches);
    if (touches.empty() || state() != GestureRecognizerState::Possible) {
        return;
    }
    const Point d = touches.front().windowLocation - start_;
    const double duration = touches.front().timestamp - startTime_;
    bool match = false;
    // Each direction in the mask is tried. With Right|Left, a movement of (-60,10) matches Left:
    // 60 is at least kMinimumDistance and 10 is within kMaximumDrift.
    if ((direction_ & SwipeDirection::Right) && d.x >= kMinimumDistance && std::fabs(d.y) <= kMaximumDrift) {
        match = true;
    }
    if ((direction_ & SwipeDirection::Left) && -d.x >= kMinimumDistance && std::fabs(d.y) <= kMaximumDrift) {
        match = true;
    }
    if ((direction_ & SwipeDirection::Down) && d.y >= kMinimumDistance && std::fabs(d.x) <= kMaximumDrift) {
        match = true;
    }
    if ((direction_ & SwipeDirection::Up) && -d.y >= kMinimumDistance && std::fabs(d.x) <= kMaximumDrift) {
        match = true;
    }
    // Only the lift decides a swipe: a matching movement that took longer than kMaximumDuration,
    // or that the delegate refuses, fails.
    if (match && duration <= kMaximumDuration && allowedToBegin()) {
        setState(GestureRecognizerState::Ended);
    } else {
        setState(GestureRecognizerState::Failed);
    }
}

} // namespace ui
