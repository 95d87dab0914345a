#pragma once

// A view that shows part of a larger content: the content offset is the
// bounds' origin. A finger dragging across it (its pan recogniser) moves the
// content, stretching past the edges when it bounces; on lifting, the content
// glides to a stop (or settles on a whole page when paging) on the run loop's
// clock, and at once on a virtual clock. The wheel scrolls it on the desktop.
// Drags report to the delegate as the platform does.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>

namespace ui {

class ScrollView;
class PanGestureRecognizer;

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
    // Whether a drag moves the content along an axis where it fits (it
    // stretches and springs back).
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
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

    // The recogniser that follows a finger dragging the content.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // Whether the content can move along an axis (it is larger than the
    // view there, or it always bounces there).
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    // How fast a glide slows: the share of speed kept per millisecond.
    static constexpr double kDecelerationRate = 0.998;
    // How long settling on a page or springing back from beyond an edge takes.
    static constexpr double kSettleDuration = 0.3;

    bool scrollWheel(const Point& delta, const Point& location) override;

    // A whole drag: the content moves against the finger by `translation`
    // (clamped to the content), then the finger lifts with `velocity`
    // (points per second). With paging the offset settles on the page the
    // velocity points to. Deceleration ends on the loop's next turn.
    void dragBy(Point translation, Point velocity = {});

    std::string className() const override { return "ScrollView"; }

protected:
    void didMoveToWindow() override;

private:
    class ScrollPan;
    void handlePan(PanGestureRecognizer& pan);
    // Ends a drag: tells the delegate and glides or settles to the target.
    void endDragging(Point velocity);
    // Moves the content from where it is to `target` over `duration` seconds
    // of the loop's clock, slowing down as a glide does; at once on a virtual clock.
    void glide(Point target, double duration);
    void glideStep();
    void stopGliding();
    void finishGlide();
    // The offset a finger at `wanted` gives: past an edge it stretches less
    // (bouncing) or stops there.
    Point rubberBand(Point wanted) const;
    // The resting offset a lift with `velocity` leads to (paging or gliding).
    Point restingOffset(Point velocity) const;

    Point clamp(Point p) const;
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollsToTop_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point dragStart_; // the offset when the drag began

    // The glide in progress.
    struct Glide {
        Point from, to;
        double start = 0, duration = 0;
        std::shared_ptr<fnd::Timer> timer;
        std::uint64_t finishId = 0; // a virtual clock's one-step finish
    };
    Glide glide_;
};

} // namespace ui
