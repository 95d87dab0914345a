#include "calendarlib/CWCoverflowView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace cw {

namespace {

// A double cut to its whole part and kept inside the int range.
int wholePart(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9)));
}

} // namespace

std::shared_ptr<CWCoverflowView> CWCoverflowView::create(const gfx::Rect& frame) {
    auto view = std::make_shared<CWCoverflowView>(CreationKey(), frame);
    view->load();
    return view;
}

CWCoverflowView::CWCoverflowView(CreationKey, const gfx::Rect& frame) : ui::ScrollView(frame) {}

CWCoverflowView::~CWCoverflowView() {
    if (pendingAdjust_) {
        fnd::RunLoop::main().cancelPerform(pendingAdjust_);
    }
}

void CWCoverflowView::load() {
    setBackgroundColor(gfx::Color::black());
    setNumberOfCovers(0);
    coverSpacing_ = 70;
    coverAngle_ = 1.4;
    setSpaceInFront(300);
    setShowsHorizontalScrollIndicator(false);
    setScrollDelegate(std::static_pointer_cast<CWCoverflowView>(shared_from_this()));
    yard_.clear();
    views_.clear();
    coverSize_ = gfx::Size(224, 224);
    spaceFromCurrent_ = coverSize_.width / 2.4;
    setupTransforms();
    ui::Transform3D perspective;
    perspective.m34 = -0.001;
    layer()->setSublayerTransform(perspective);
    currentIndex_ = -1;
    loaded_ = true;
}

// --- settings ----------------------------------------------------------------------

void CWCoverflowView::setNumberOfCovers(int n) {
    numberOfCovers_ = std::max(n, 0);
    setup();
}

void CWCoverflowView::setCoverSpacing(double spacing) {
    // Covers never run leftwards, and a spacing of 0 stacks them all at index 0.
    coverSpacing_ = std::isfinite(spacing) ? std::max(spacing, 0.0) : 0.0;
    setupTransforms();
    setup();
    layoutSubviews();
}

void CWCoverflowView::setSpaceInFront(double space) {
    spaceInFront_ = space;
    setupTransforms();
    setup();
    layoutSubviews();
}

void CWCoverflowView::setCoverAngle(double angle) {
    coverAngle_ = angle;
    setupTransforms();
    setup();
}

void CWCoverflowView::setCoverSize(const gfx::Size& size) {
    coverSize_ = size;
    spaceFromCurrent_ = size.width / 2.4;
    setupTransforms();
    setup();
}

void CWCoverflowView::setupTransforms() {
    leftTransform_ = ui::Transform3D::makeRotation(coverAngle_, 0, 1, 0)
                         .concat(ui::Transform3D::makeTranslation(-spaceFromCurrent_, 0, -spaceInFront_));
    rightTransform_ = ui::Transform3D::makeRotation(-coverAngle_, 0, 1, 0)
                          .concat(ui::Transform3D::makeTranslation(spaceFromCurrent_, 0, -spaceInFront_));
}

// --- set-up --------------------------------------------------------------------------

void CWCoverflowView::updateMetrics() {
    const gfx::Size size = bounds().size;
    margin_ = wholePart(size.width / 2);
    setContentSize(gfx::Size(2.0 * margin_ + (numberOfCovers_ - 1) * coverSpacing_, size.height));
    // With no spacing every cover sits at the same place: the window is the buffer alone.
    const double fit = coverSpacing_ > 0 ? (size.width - coverSize_.width) / coverSpacing_ : 0;
    coverBuffer_ = wholePart(fit) + 3;
}

void CWCoverflowView::setup() {
    currentIndex_ = -1;
    for (auto& view : views_) {
        view->removeFromSuperview();
    }
    yard_.clear();
    views_.clear();
    coverViews_.clear();
    if (numberOfCovers_ < 1) {
        setContentOffset(gfx::Point(0, 0));
        return;
    }
    coverViews_.assign(static_cast<std::size_t>(numberOfCovers_), nullptr);
    deck_ = {};
    updateMetrics();
    movingRight_ = true;
    currentIndex_ = 0;
    movingIndex_ = 0;
    setContentOffset(gfx::Point(0, 0));
    newrange();
    animateToIndex(0, false);
    boundSize_ = bounds().size;
}

void CWCoverflowView::boundsSizeDidChange(const gfx::Size&) {
    if (loaded_ && bounds().size != boundSize_) {
        adjustToBounds();
    }
}

void CWCoverflowView::adjustToBounds() {
    updateMetrics();
    if (numberOfCovers_ < 1) {
        return;
    }
    for (auto& view : views_) {
        view->layer()->setTransform(ui::Transform3D::identity());
        gfx::Rect f = view->frame();
        view->setFrame(gfx::Rect(f.x(), placedY(), f.width(), f.height()));
    }
    const double width = bounds().width();
    for (int i = std::max(deck_.location, 0); i < std::min(deck_.end(), numberOfCovers_); ++i) {
        if (auto& view = coverViews_[static_cast<std::size_t>(i)]) {
            gfx::Rect f = view->frame();
            view->setFrame(gfx::Rect(width / 2 - coverSize_.width / 2 + i * coverSpacing_, f.y(), f.width(),
                                     f.height()));
        }
    }
    newrange();
    animateToIndex(currentIndex_, false);
}

// --- the window of placed covers ----------------------------------------------------------

void CWCoverflowView::newrange() {
    const int c = currentIndex_;
    const int b = coverBuffer_;
    const int n = numberOfCovers_;
    const int lo = std::max(c - b, 0);
    const int hi = std::min(c + b, n);
    if (deck_.location == lo && deck_.length == hi - lo) {
        return;
    }
    if (movingRight_) {
        deplaceAlbums(deck_.location, std::min(lo, deck_.end()));
        placeAlbums(std::max(lo, deck_.end()), hi);
    } else {
        deplaceAlbums(std::max(hi, deck_.location), deck_.end());
        placeAlbums(lo, hi);
    }
    // A cover left behind beyond the new window (the last one placed at the
    // far end of a window that then moved back) goes to the yard too, so no
    // more than the window's covers stay placed.
    for (auto cover : std::vector<std::shared_ptr<ui::View>>(views_)) {
        const int slot = slotOf(cover.get());
        if (slot < lo || slot > hi) {
            deplaceAlbumAtIndex(slot);
        }
    }
    const int from = std::max(lo, 0);
    const int to = std::min(hi, n);
    deck_ = to > from ? CWIndexRange{from, to - from} : CWIndexRange{};
}

void CWCoverflowView::deplaceAlbums(int from, int to) {
    for (int i = from; i < to; ++i) {
        deplaceAlbumAtIndex(i);
    }
}

void CWCoverflowView::deplaceAlbumAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(coverViews_.size())) {
        return;
    }
    auto& slot = coverViews_[static_cast<std::size_t>(index)];
    if (!slot) {
        return;
    }
    std::shared_ptr<ui::View> cover = std::move(slot);
    slot = nullptr;
    cover->removeFromSuperview();
    views_.erase(std::remove(views_.begin(), views_.end(), cover), views_.end());
    yard_.push_back(std::move(cover));
}

void CWCoverflowView::placeAlbums(int from, int to) {
    if (from >= to) {
        return;
    }
    for (int i = from; i <= to; ++i) { // `to` itself too
        placeAlbumAtIndex(i);
    }
}

double CWCoverflowView::placedY() const {
    return bounds().height() / 2 - coverSize_.height / 2 - coverSize_.height / 16;
}

const ui::Transform3D& CWCoverflowView::transformForSlot(int slot, int front) const {
    static const ui::Transform3D identity;
    return slot < front ? leftTransform_ : slot > front ? rightTransform_ : identity;
}

void CWCoverflowView::placeAlbumAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(coverViews_.size()) ||
        coverViews_[static_cast<std::size_t>(index)]) {
        return;
    }
    auto source = dataSource_.lock();
    std::shared_ptr<ui::View> cover = source ? source->coverAtIndex(*this, index) : nullptr;
    if (!cover) {
        return;
    }
    cover->setTransform(gfx::AffineTransform::identity());
    coverViews_[static_cast<std::size_t>(index)] = cover;
    cover->layer()->removeAllAnimations();
    const gfx::Size size = cover->frame().size;
    cover->setFrame(gfx::Rect(bounds().width() / 2 - coverSize_.width / 2 + index * coverSpacing_, placedY(),
                              size.width, size.height));
    cover->layer()->setTransform(transformForSlot(index, movingIndex_));
    addSubview(cover);
    views_.push_back(std::move(cover));
}

std::shared_ptr<ui::View> CWCoverflowView::coverAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(coverViews_.size())) {
        return nullptr;
    }
    return coverViews_[static_cast<std::size_t>(index)];
}

std::shared_ptr<ui::View> CWCoverflowView::dequeueReusableCoverView() {
    if (yard_.empty()) {
        return nullptr;
    }
    std::shared_ptr<ui::View> cover = std::move(yard_.back());
    yard_.pop_back();
    cover->layer()->setTransform(ui::Transform3D::identity());
    cover->layer()->removeAllAnimations();
    return cover;
}

std::vector<std::shared_ptr<ui::View>> CWCoverflowView::visibleCovers() const {
    std::vector<std::shared_ptr<ui::View>> out;
    for (int i = std::max(deck_.location, 0); i < std::min(deck_.end(), static_cast<int>(coverViews_.size()));
         ++i) {
        out.push_back(coverViews_[static_cast<std::size_t>(i)]);
    }
    return out;
}

int CWCoverflowView::slotOf(const ui::View* view) const {
    for (std::size_t i = 0; i < coverViews_.size(); ++i) {
        if (coverViews_[i].get() == view) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// --- scrolling and turning ------------------------------------------------------------------

int CWCoverflowView::calculatedIndexWithContentOffset(const gfx::Point& offset) const {
    const int n = numberOfCovers_;
    const double travel = contentSize().width - bounds().width();
    // One cover (or none), or no room to scroll: the front cover is the first.
    if (n <= 1 || travel == 0 || !std::isfinite(travel)) {
        return 0;
    }
    const double v = offset.x / travel * n;
    const int half = n / 2;
    const double index = v + (1 - v / half) / 2;
    if (!std::isfinite(index)) {
        return 0;
    }
    return wholePart(std::clamp(index, 0.0, static_cast<double>(n - 1)));
}

void CWCoverflowView::layoutSubviews() {
    const gfx::Point offset = contentOffset();
    movingRight_ = offset.x > pos_;
    pos_ = wholePart(offset.x);
    const int index = calculatedIndexWithContentOffset(offset);
    currentIndex_ = index;
    newrange();
    if (!gliding_ || isDragging_) {
        if (index != movingIndex_) {
            movingIndex_ = index;
            animateToIndex(index, true);
        }
    } else {
        animateToIndex(movingIndex_, true);
    }
}

void CWCoverflowView::animateToIndex(int index, bool animated) {
    if (animated) {
        ui::beginAnimations(std::to_string(index));
        ui::setAnimationCurve(ui::AnimationOptions::CurveEaseInOut);
        ui::setAnimationDuration(kTurnDuration);
        ui::setAnimationBeginsFromCurrentState(true);
        std::weak_ptr<View> weak = weak_from_this();
        ui::setAnimationDidStop([weak](const std::string& name, bool finished, void*) {
            if (auto self = std::static_pointer_cast<CWCoverflowView>(weak.lock())) {
                self->animationDidStop(name, finished);
            }
        });
    }
    for (std::size_t slot = 0; slot < coverViews_.size(); ++slot) {
        if (const auto& cover = coverViews_[slot]) {
            cover->layer()->setTransform(transformForSlot(static_cast<int>(slot), index));
        }
    }
    if (animated) {
        ui::commitAnimations();
        return;
    }
    // Without an animation there is nothing to wait for: the front cover goes on top now.
    adjustViewHeirarchy();
    if (auto d = delegate_.lock()) {
        d->coverAtIndexWasBroughtToFront(*this, currentIndex_);
    }
}

void CWCoverflowView::animationDidStop(const std::string& name, bool finished) {
    if (!finished) {
        return;
    }
    auto& loop = fnd::RunLoop::main();
    if (pendingAdjust_) {
        loop.cancelPerform(pendingAdjust_);
    }
    std::weak_ptr<View> weak = weak_from_this();
    pendingAdjust_ = loop.performAfter(kTurnDuration, [weak] {
        if (auto self = std::static_pointer_cast<CWCoverflowView>(weak.lock())) {
            self->pendingAdjust_ = 0;
            self->adjustViewHeirarchy();
        }
    });
    int index = -1;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (error == std::errc() && end == name.data() + name.size() && index == movingIndex_) {
        // The glide of a fling is over once its turn is done.
        gliding_ = false;
        if (auto d = delegate_.lock()) {
            d->coverAtIndexWasBroughtToFront(*this, movingIndex_);
        }
    }
}

void CWCoverflowView::adjustViewHeirarchy() {
    const int c = currentIndex_;
    const int n = static_cast<int>(coverViews_.size());
    auto placed = [&](int i) { return i >= 0 && i < n ? coverViews_[static_cast<std::size_t>(i)] : nullptr; };
    if (c > 0) {
        for (int i = c - 1; i >= deck_.location + 1; --i) {
            if (auto cover = placed(i)) {
                sendSubviewToBack(cover);
            }
        }
    }
    if (c + 1 < numberOfCovers_ - 1) {
        for (int i = c + 1; i < deck_.end(); ++i) {
            if (auto cover = placed(i)) {
                sendSubviewToBack(cover);
            }
        }
    }
    if (auto cover = placed(c)) {
        bringSubviewToFront(cover);
    }
}

void CWCoverflowView::bringCoverAtIndexToFront(int index, bool animated) {
    if (index == currentIndex_ || index < 0 || index >= numberOfCovers_) {
        return;
    }
    currentIndex_ = index;
    movingIndex_ = index;
    snapToAlbum(animated);
    newrange();
    animateToIndex(index, animated);
}

void CWCoverflowView::snapToAlbum(bool animated) {
    double x = currentIndex_ * coverSpacing_;
    if (auto cover = coverAtIndex(currentIndex_)) {
        x = cover->center().x - bounds().width() / 2;
    }
    setContentOffset(gfx::Point(x, contentOffset().y), animated);
}

// --- dragging ----------------------------------------------------------------------------------

void CWCoverflowView::scrollViewWillBeginDragging(ui::ScrollView&) {
    isDragging_ = true;
    gliding_ = false;
    setNeedsLayout();
}

void CWCoverflowView::scrollViewWillEndDragging(ui::ScrollView&, gfx::Point velocity,
                                                gfx::Point* targetContentOffset) {
    const int index = calculatedIndexWithContentOffset(*targetContentOffset);
    *targetContentOffset = gfx::Point(index * coverSpacing_, 0);
    if (std::abs(velocity.x) >= kGlideVelocity) {
        isDragging_ = false;
        gliding_ = true;
        movingIndex_ = index;
    }
}

void CWCoverflowView::scrollViewDidEndDragging(ui::ScrollView&, bool) {
    isDragging_ = false;
}

// --- touches -------------------------------------------------------------------------------------

void CWCoverflowView::touchesBegan(const ui::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    const ui::Touch& touch = touches.front();
    auto view = touch.view.lock();
    if (view && view.get() != this && touch.locationInView(view.get()).y < coverSize_.height) {
        currentTouch_ = view;
    }
}

void CWCoverflowView::touchesEnded(const ui::TouchSet& touches) {
    auto touched = currentTouch_.lock();
    currentTouch_.reset();
    if (touches.empty() || !touched || touches.front().view.lock() != touched) {
        return;
    }
    const int slot = slotOf(touched.get());
    if (slot < 0) {
        return;
    }
    const int tapCount = touches.front().tapCount;
    if (tapCount != 0 && slot == currentIndex_) {
        if (auto d = delegate_.lock()) {
            d->coverAtIndexWasTappedInFront(*this, slot, tapCount);
        }
    } else {
        setContentOffset(gfx::Point(slot * coverSpacing_, 0), true);
    }
}

void CWCoverflowView::touchesCancelled(const ui::TouchSet&) {
    currentTouch_.reset();
}

} // namespace cw
