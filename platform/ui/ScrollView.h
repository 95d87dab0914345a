#pragma once

// A view that shows part of a larger content: the content offset is the
// bounds' origin. Drags (synthetic: dragBy) report to the delegate as the
// platform does, including paging to whole pages.

#include "platform/ui/View.h"

#include <memory>

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The target offset may be changed to where the scrolling should stop.
    virtual void scrollViewWillEndDragging(ScrollView&, Point velocity, Point* targetContentOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);

    Point contentOffset() const { return bounds().origin; }
    // Animated changes land at once; the delegate hears the animation end on the loop's next turn.
    void setContentOffset(const Point& p, bool animated = false);
    const Size& contentSize() const { return contentSize_; }
    void setContentSize(const Size& s);
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& i);
    // The offsets the content can rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls the least so that the rect (content coordinates) is visible.
    void scrollRectToVisible(const Rect& r, bool animated);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool e) { pagingEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

    // A whole drag: the content moves against the finger by `translation`
    // (clamped to the content), then the finger lifts with `velocity`
    // (points per second). With paging the offset settles on the page the
    // velocity points to. Deceleration ends on the loop's next turn.
    void dragBy(Point translation, Point velocity = {});

    std::string className() const override { return "ScrollView"; }

private:
    Point clamp(Point p) const;
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
};

} // namespace ui
