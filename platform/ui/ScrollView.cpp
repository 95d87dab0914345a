#include "platform/ui/ScrollView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
// Below this speed (points per second) a glide has stopped.
constexpr double kStoppedSpeed = 8;

double loopNow() {
    return fnd::RunLoop::main().time();
}

// How far along a glide of `duration` seconds is at `t` (0..1): a speed that
// falls by the deceleration rate every millisecond, reaching the target at the end.
double glideProgress(double t, double duration) {
    if (duration <= 0 || t >= duration) {
        return 1;
    }
    const double k = std::log(ScrollView::kDecelerationRate) * 1000; // per second
    return (1 - std::exp(k * t)) / (1 - std::exp(k * duration));
}

} // namespace

// The scroll view's pan: it begins only along an axis the content can move.
class ScrollView::ScrollPan : public PanGestureRecognizer {
public:
    explicit ScrollPan(ScrollView* view) : view_(view) {}
    void touchesBegan(const TouchSet& touches) override {
        // A finger put down on gliding content stops it.
        if (view_->decelerating_) {
            view_->stopGliding();
            view_->finishGlide();
        }
        PanGestureRecognizer::touchesBegan(touches);
    }

protected:
    bool allowedToBegin() override {
        if (!view_->isScrollEnabled()) {
            return false;
        }
        const Point d = windowTranslation();
        const bool horizontal = std::fabs(d.x) > std::fabs(d.y);
        if (horizontal ? !view_->canScrollHorizontally() : !view_->canScrollVertically()) {
            return false;
        }
        return PanGestureRecognizer::allowedToBegin();
    }

private:
    ScrollView* view_; // the view owns its recogniser
};

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollPan>(this);
    pan_->addTarget([this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
    addGestureRecognizer(pan_);
}

bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

Point ScrollView::rubberBand(Point wanted) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    const Size size = bounds().size;
    const Point here = contentOffset();
    auto axis = [&](double v, double current, double min, double max, double length, bool movable) {
        if (!movable) {
            return current; // a drag across never moves it sideways
        }
        if (!bounces_ || length <= 0) {
            return std::clamp(v, min, max);
        }
        // Past an edge the content follows less and less.
        auto stretch = [&](double over) { return (1 - 1 / (over * 0.55 / length + 1)) * length; };
        if (v < min) {
            return min - stretch(min - v);
        }
        if (v > max) {
            return max + stretch(v - max);
        }
        return v;
    };
    return {axis(wanted.x, here.x, lo.x, hi.x, size.width, canScrollHorizontally()),
            axis(wanted.y, here.y, lo.y, hi.y, size.height, canScrollVertically())};
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    auto keep = shared_from_this();
    switch (pan.state()) {
    case GestureRecognizerState::Began:
        stopGliding();
        decelerating_ = false;
        dragging_ = true;
        // The content starts moving from here, without a jump by the tap's slop.
        pan.setTranslation(Point(), this);
        dragStart_ = contentOffset();
        if (auto d = scrollDelegate_.lock()) {
            d->scrollViewWillBeginDragging(*this);
        }
        break;
    case GestureRecognizerState::Changed: {
        const Point t = pan.translationInView(this);
        setContentOffset(rubberBand(Point(dragStart_.x - t.x, dragStart_.y - t.y)));
        break;
    }
    case GestureRecognizerState::Ended: {
        const Point v = pan.velocityInView(this);
        endDragging(Point(canScrollHorizontally() ? v.x : 0, canScrollVertically() ? v.y : 0));
        break;
    }
    case GestureRecognizerState::Cancelled:
        endDragging(Point());
        break;
    default:
        break;
    }
}

Point ScrollView::restingOffset(Point velocity) const {
    const Point here = contentOffset();
    if (pagingEnabled_) {
        const Size page = bounds().size;
        // The page in the direction of the flick from where the content is, or the nearest one.
        auto settle = [](double offset, double pageLength, double v) {
            if (pageLength <= 0) {
                return offset;
            }
            const double pages = offset / pageLength;
            return (v > 0 ? std::ceil(pages) : v < 0 ? std::floor(pages) : std::round(pages)) * pageLength;
        };
        return clamp(
            Point(settle(here.x, page.width, -velocity.x), settle(here.y, page.height, -velocity.y)));
    }
    // A glide covers speed / -ln(rate) per second of speed before it stops.
    const double reach = -1 / (std::log(kDecelerationRate) * 1000);
    return clamp(Point(here.x - velocity.x * reach, here.y - velocity.y * reach));
}

void ScrollView::endDragging(Point velocity) {
    auto d = scrollDelegate_.lock();
    Point target = restingOffset(velocity);
    if (d) {
        d->scrollViewWillEndDragging(*this, velocity, &target);
    }
    target = clamp(target);
    dragging_ = false;
    const Point here = contentOffset();
    const bool decelerate = target != here;
    if (d) {
        d->scrollViewDidEndDragging(*this, decelerate);
    }
    if (!decelerate) {
        return;
    }
    decelerating_ = true;
    if (d) {
        d->scrollViewWillBeginDecelerating(*this);
    }
    double duration = kSettleDuration;
    const double speed = std::hypot(velocity.x, velocity.y);
    const bool beyond = clamp(here) != here;
    if (!pagingEnabled_ && !beyond && speed > kStoppedSpeed) {
        // As long as the speed takes to fall to a stop.
        duration = std::log(kStoppedSpeed / speed) / (std::log(kDecelerationRate) * 1000);
    }
    glide(target, duration);
}

void ScrollView::glide(Point target, double duration) {
    stopGliding();
    glide_.from = contentOffset();
    glide_.to = target;
    glide_.start = loopNow();
    glide_.duration = duration;
    std::weak_ptr<View> weak = weak_from_this();
    auto& loop = fnd::RunLoop::main();
    if (loop.isVirtualClock()) {
        // Tests see the glide's end on the loop's next turn.
        glide_.finishId = loop.performAfter(0, [weak] {
            if (auto v = std::static_pointer_cast<ScrollView>(weak.lock())) {
                v->glide_.finishId = 0;
                v->setContentOffset(v->glide_.to);
                v->finishGlide();
            }
        });
        return;
    }
    glide_.timer = loop.scheduleTimer(kFrameInterval, true, [weak](fnd::Timer&) {
        if (auto v = std::static_pointer_cast<ScrollView>(weak.lock())) {
            v->glideStep();
        }
    });
}

void ScrollView::glideStep() {
    const double p = glideProgress(loopNow() - glide_.start, glide_.duration);
    const Point at(glide_.from.x + (glide_.to.x - glide_.from.x) * p,
                   glide_.from.y + (glide_.to.y - glide_.from.y) * p);
    setContentOffset(p >= 1 ? glide_.to : at);
    if (p >= 1) {
        stopGliding();
        finishGlide();
    }
}

void ScrollView::stopGliding() {
    if (glide_.timer) {
        glide_.timer->invalidate();
        glide_.timer.reset();
    }
    if (glide_.finishId) {
        fnd::RunLoop::main().cancelPerform(glide_.finishId);
        glide_.finishId = 0;
    }
}

void ScrollView::finishGlide() {
    if (!decelerating_) {
        return;
    }
    decelerating_ = false;
    auto keep = shared_from_this();
    if (auto d = scrollDelegate_.lock()) {
        d->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::didMoveToWindow() {
    if (!window() && decelerating_) {
        stopGliding();
        setContentOffset(glide_.to);
        finishGlide();
    }
}

bool ScrollView::scrollWheel(const Point& delta, const Point&) {
    if (!scrollEnabled_ || dragging_) {
        return false;
    }
    const Point here = decelerating_ ? glide_.to : contentOffset();
    Point target;
    if (pagingEnabled_) {
        // A turn moves a whole page.
        const Size page = bounds().size;
        auto step = [](double offset, double pageLength, double d) {
            if (pageLength <= 0 || d == 0) {
                return offset;
            }
            return (std::round(offset / pageLength) + (d > 0 ? 1 : -1)) * pageLength;
        };
        target = clamp(Point(step(here.x, page.width, delta.x), step(here.y, page.height, delta.y)));
    } else {
        target = clamp(Point(here.x + delta.x, here.y + delta.y));
    }
    if (target == here) {
        return false; // at the edge: an outer scroll view may take it
    }
    if (pagingEnabled_) {
        decelerating_ = true;
        glide(target, kSettleDuration);
    } else {
        stopGliding();
        decelerating_ = false;
        setContentOffset(target);
    }
    return true;
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
    const Size b = bounds().size;
    return {std::max(-contentInset_.left, contentSize_.width + contentInset_.right - b.width),
            std::max(-contentInset_.top, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamp(Point p) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::setContentOffset(const Point& p, bool animated) {
    const bool moved = p != contentOffset();
    if (animated) {
        // The offset is there at once; the screen shows the content moving.
        ui::animate(0.3, [&] { setBounds(Rect(p, bounds().size)); });
    } else {
        setBounds(Rect(p, bounds().size));
    }
    auto self = shared_from_this();
    if (moved) {
        if (auto d = scrollDelegate_.lock()) {
            d->scrollViewDidScroll(*this);
        }
    }
    if (animated) {
        std::weak_ptr<View> weak = self;
        fnd::RunLoop::main().post([weak] {
            if (auto v = std::static_pointer_cast<ScrollView>(weak.lock())) {
                if (auto d = v->scrollDelegate_.lock()) {
                    d->scrollViewDidEndScrollingAnimation(*v);
                }
            }
        });
    }
}

void ScrollView::setContentSize(const Size& s) {
    // Unchanged, nothing needs laying out again (a text view sets its
    // content size while it lays itself out).
    if (s == contentSize_)
        return;
    contentSize_ = s;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& i) {
    contentInset_ = i;
    setNeedsLayout();
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    const Rect b = bounds();
    Point p = b.origin;
    if (r.minY() < b.minY()) {
        p.y = r.minY();
    } else if (r.maxY() > b.maxY()) {
        p.y = std::min(r.minY(), r.maxY() - b.height());
    }
    if (r.minX() < b.minX()) {
        p.x = r.minX();
    } else if (r.maxX() > b.maxX()) {
        p.x = std::min(r.minX(), r.maxX() - b.width());
    }
    setContentOffset(clamp(p), animated);
}

void ScrollView::dragBy(Point translation, Point velocity) {
    if (!scrollEnabled_) {
        return;
    }
    auto self = shared_from_this();
    auto d = scrollDelegate_.lock();
    dragging_ = true;
    if (d) {
        d->scrollViewWillBeginDragging(*this);
    }
    const Point start = contentOffset();
    setContentOffset(clamp(Point(start.x - translation.x, start.y - translation.y)));
    // A synthetic drag glides only onto a page.
    Point target = pagingEnabled_ ? restingOffset(velocity) : contentOffset();
    if (d) {
        d->scrollViewWillEndDragging(*this, velocity, &target);
    }
    target = clamp(target);
    dragging_ = false;
    const bool decelerate = target != contentOffset();
    if (d) {
        d->scrollViewDidEndDragging(*this, decelerate);
    }
    if (decelerate) {
        decelerating_ = true;
        if (d) {
            d->scrollViewWillBeginDecelerating(*this);
        }
        std::weak_ptr<View> weak = self;
        fnd::RunLoop::main().post([weak, target] {
            auto v = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!v) {
                return;
            }
            v->setContentOffset(target);
            v->decelerating_ = false;
            if (auto dd = v->scrollDelegate_.lock()) {
                dd->scrollViewDidEndDecelerating(*v);
            }
        });
    }
}

} // namespace ui
