#pragma once

// A horizontally scrolling row of covers in perspective: the cover in front
// faces the viewer, the covers left and right of it are turned away and
// pushed back. Only a window of covers around the front one is placed (the
// data source is asked for those alone); covers that leave the window are
// kept for reuse. A drag snaps to whole covers, a fling glides to its target
// cover, a tap on a side cover brings it to the front. The delegate hears
// which cover came to the front and of taps on the front cover.
//
// The scroll offset drives everything: each layout pass (one per scroll
// step) works out the cover under the offset and turns the covers toward it
// with a 0.3 s animation on the run loop's clock.

#include "platform/ui/ScrollView.h"
#include "platform/ui/Transform3D.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cw {

class CWCoverflowView;

class CWCoverflowViewDataSource {
public:
    virtual ~CWCoverflowViewDataSource() = default;
    // The cover for an index; it may be one from dequeueReusableCoverView().
    virtual std::shared_ptr<ui::View> coverAtIndex(CWCoverflowView& view, int index) = 0;
};

class CWCoverflowViewDelegate {
public:
    virtual ~CWCoverflowViewDelegate() = default;
    virtual void coverAtIndexWasBroughtToFront(CWCoverflowView& view, int index) = 0;
    virtual void coverAtIndexWasTappedInFront(CWCoverflowView& view, int index, int tapCount) {}
};

// A range of indexes: [location, location + length).
struct CWIndexRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool operator==(const CWIndexRange&) const = default;
};

class CWCoverflowView : public ui::ScrollView, public ui::ScrollViewDelegate {
    struct CreationKey {};

public:
    static std::shared_ptr<CWCoverflowView> create(const gfx::Rect& frame);
    CWCoverflowView(CreationKey, const gfx::Rect& frame);
    ~CWCoverflowView() override;

    // Swipes released at this horizontal speed or faster glide to their
    // target cover (2 points a millisecond, in the scroll view's points per second).
    static constexpr double kGlideVelocity = 2000;
    // How long a turn of the covers takes.
    static constexpr double kTurnDuration = 0.3;

    void setDataSource(std::weak_ptr<CWCoverflowViewDataSource> d) { dataSource_ = std::move(d); }
    std::shared_ptr<CWCoverflowViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setCoverflowDelegate(std::weak_ptr<CWCoverflowViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<CWCoverflowViewDelegate> coverflowDelegate() const { return delegate_.lock(); }

    // Changing any of these rebuilds the view (placed covers and the reuse yard are dropped).
    int numberOfCovers() const { return numberOfCovers_; }
    void setNumberOfCovers(int n);
    const gfx::Size& coverSize() const { return coverSize_; }
    void setCoverSize(const gfx::Size& size);
    // Horizontal distance between neighbouring covers (negative counts as 0).
    double coverSpacing() const { return coverSpacing_; }
    void setCoverSpacing(double spacing);
    // Rotation of the side covers about the vertical axis, in radians.
    double coverAngle() const { return coverAngle_; }
    void setCoverAngle(double angle);
    // How far the side covers are pushed back.
    double spaceInFront() const { return spaceInFront_; }
    void setSpaceInFront(double space);

    // The index the view is moving to; setting it brings that cover to the
    // front at once (indexes outside the covers are ignored).
    int currentIndex() const { return movingIndex_; }
    void setCurrentIndex(int index) { bringCoverAtIndexToFront(index, false); }
    void bringCoverAtIndexToFront(int index, bool animated);

    // The placed cover at an index; null when out of range or not placed.
    std::shared_ptr<ui::View> coverAtIndex(int index) const;
    // A cover from the reuse yard (transform and animations reset); null when there is none.
    std::shared_ptr<ui::View> dequeueReusableCoverView();
    // The slots of the window of placed covers (null where a cover is not placed).
    std::vector<std::shared_ptr<ui::View>> visibleCovers() const;
    CWIndexRange visibleRange() const { return deck_; }

    // The index under a content offset, clamped to the covers (0 with one cover or none).
    int calculatedIndexWithContentOffset(const gfx::Point& offset) const;

    // State, for tests and subclasses.
    int indexUnderOffset() const { return currentIndex_; } // -1 before the first set-up
    int coverBuffer() const { return coverBuffer_; }
    int margin() const { return margin_; }
    double spaceFromCurrent() const { return spaceFromCurrent_; }
    const ui::Transform3D& leftTransform() const { return leftTransform_; }
    const ui::Transform3D& rightTransform() const { return rightTransform_; }
    bool isGliding() const { return gliding_; }

    void layoutSubviews() override;
    void touchesBegan(const ui::TouchSet& touches) override;
    void touchesEnded(const ui::TouchSet& touches) override;
    void touchesCancelled(const ui::TouchSet& touches) override;

    // Its own scroll delegate.
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewWillEndDragging(ui::ScrollView&, gfx::Point velocity,
                                   gfx::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;

    std::string className() const override { return "CWCoverflowView"; }

protected:
    void boundsSizeDidChange(const gfx::Size& oldSize) override;

private:
    friend class CalendarLibTestApi; // tests read the covers kept for reuse
    void load();
    void setupTransforms();
    void setup();
    void adjustToBounds();
    void updateMetrics();
    void newrange();
    void placeAlbums(int from, int to);
    void placeAlbumAtIndex(int index);
    void deplaceAlbums(int from, int to);
    void deplaceAlbumAtIndex(int index);
    void animateToIndex(int index, bool animated);
    void animationDidStop(const std::string& name, bool finished);
    void adjustViewHeirarchy();
    void snapToAlbum(bool animated);
    const ui::Transform3D& transformForSlot(int slot, int front) const;
    int slotOf(const ui::View* view) const;
    double placedY() const;

    std::weak_ptr<CWCoverflowViewDataSource> dataSource_;
    std::weak_ptr<CWCoverflowViewDelegate> delegate_;
    int numberOfCovers_ = 0;
    gfx::Size coverSize_{224, 224};
    double coverSpacing_ = 70;
    double coverAngle_ = 1.4;
    double spaceInFront_ = 300;

    std::vector<std::shared_ptr<ui::View>> coverViews_; // one slot per cover
    std::vector<std::shared_ptr<ui::View>> views_;      // placed covers, in placing order
    std::vector<std::shared_ptr<ui::View>> yard_;       // covers kept for reuse
    CWIndexRange deck_;
    int coverBuffer_ = 0;
    int margin_ = 0;
    int currentIndex_ = -1;
    int movingIndex_ = 0;
    double spaceFromCurrent_ = 224 / 2.4;
    ui::Transform3D leftTransform_;
    ui::Transform3D rightTransform_;
    gfx::Size boundSize_;
    int pos_ = 0;
    bool movingRight_ = false;
    bool isDragging_ = false;
    bool gliding_ = false;
    std::weak_ptr<ui::View> currentTouch_;
    std::uint64_t pendingAdjust_ = 0;
    bool loaded_ = false;
};

} // namespace cw
