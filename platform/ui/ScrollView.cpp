#include "platform/ui/ScrollView.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace ui {

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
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
    setBounds(Rect(p, bounds().size));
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
    Point target = contentOffset();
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
        target = clamp(
            Point(settle(target.x, page.width, -velocity.x), settle(target.y, page.height, -velocity.y)));
    }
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
