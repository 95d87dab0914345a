#include "platform/ui/View.h"

#include "platform/device/Screen.h"
#include "platform/foundation/Check.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/RenderCache.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ui {

namespace {

std::uint64_t gLastDrawingStamp = 0;

// A 3-D transform of the view's layer, or of its sublayers.
bool hasLayerTransforms(const View& view) {
    const Layer* layer = view.existingLayer();
    return layer && (!layer->transform().isIdentity() || !layer->sublayerTransform().isIdentity());
}

} // namespace

Rect contentRect(ContentMode mode, Size content, const Rect& b) {
    const double w = content.width, h = content.height;
    auto at = [&](double x, double y) { return Rect(x, y, w, h); };
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        if (w <= 0 || h <= 0) {
            return b;
        }
        const double sx = b.width() / w, sy = b.height() / h;
        const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const double nw = w * s, nh = h * s;
        return {b.x() + (b.width() - nw) / 2, b.y() + (b.height() - nh) / 2, nw, nh};
    }
    case ContentMode::Center:
        return at(b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2);
    case ContentMode::Top:
        return at(b.x() + (b.width() - w) / 2, b.y());
    case ContentMode::Bottom:
        return at(b.x() + (b.width() - w) / 2, b.maxY() - h);
    case ContentMode::Left:
        return at(b.x(), b.y() + (b.height() - h) / 2);
    case ContentMode::Right:
        return at(b.maxX() - w, b.y() + (b.height() - h) / 2);
    case ContentMode::TopLeft:
        return at(b.x(), b.y());
    case ContentMode::TopRight:
        return at(b.maxX() - w, b.y());
    case ContentMode::BottomLeft:
        return at(b.x(), b.maxY() - h);
    case ContentMode::BottomRight:
        return at(b.maxX() - w, b.maxY() - h);
    }
    return b;
}

Point Touch::locationInView(const View* v) const {
    auto w = window.lock();
    if (!v || !w) {
        return windowLocation;
    }
    return v->convertPointFromView(windowLocation, w.get());
}

Point Touch::previousLocationInView(const View* v) const {
    auto w = window.lock();
    if (!v || !w) {
        return previousWindowLocation;
    }
    return v->convertPointFromView(previousWindowLocation, w.get());
}

View::View() {
    FND_DCHECK_ON_MAIN_THREAD();
}

View::View(const Rect& frame) {
    FND_DCHECK_ON_MAIN_THREAD();
    const Rect f = frame.standardized();
    bounds_ = Rect(0, 0, f.width(), f.height());
    center_ = f.center();
}

View::~View() {
    if (layer_) {
        layer_->detachView();
    }
    for (auto& s : subviews_) {
        s->superview_ = nullptr;
    }
}

std::shared_ptr<View> View::superview() const {
    return superview_ ? superview_->weak_from_this().lock() : nullptr;
}

// --- geometry ---------------------------------------------------------------

std::shared_ptr<Layer> View::layer() {
    if (!layer_) {
        layer_ = makeLayer();
        if (!layer_) {
            layer_ = std::make_shared<Layer>();
        }
        layer_->attachView(this);
    }
    return layer_;
}

std::shared_ptr<Layer> View::makeLayer() const {
    return std::make_shared<Layer>();
}

Point View::anchorPoint() const {
    return layer_ ? layer_->anchorPoint() : Point(0.5, 0.5);
}

Rect View::frame() const {
    const Point a = anchorPoint();
    const Rect local(-bounds_.width() * a.x, -bounds_.height() * a.y, bounds_.width(), bounds_.height());
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& frame) {
    FND_DCHECK_ON_MAIN_THREAD();
    willChange(AnimatedProperty::Center);
    willChange(AnimatedProperty::Bounds);
    const Rect f = frame.standardized();
    const Point a = anchorPoint();
    const Point center(f.x() + f.width() * a.x, f.y() + f.height() * a.y);
    if (center != center_) {
        center_ = center;
        placeChanged();
    }
    if (transform_.isIdentity()) {
        setBoundsInternal(Rect(bounds_.origin, f.size));
    } else {
        // With a transform the frame is a bounding box: map the size back.
        const AffineTransform inv = transform_.inverted();
        const Size s = inv.applyToSize(f.size);
        setBoundsInternal(Rect(bounds_.origin, Size(std::fabs(s.width), std::fabs(s.height))));
    }
}

void View::setBounds(const Rect& bounds) {
    FND_DCHECK_ON_MAIN_THREAD();
    setBoundsInternal(bounds.standardized());
}

void View::setBoundsInternal(const Rect& b) {
    willChange(AnimatedProperty::Bounds);
    const Rect old = bounds_;
    bounds_ = b;
    if (old.size != b.size) {
        placeChanged();
    }
    if (old != b) {
        drawingChanged();
    }
    if (old.size == b.size) {
        if (old.origin != b.origin) {
            setNeedsLayout();
        }
        return;
    }
    boundsSizeDidChange(old.size);
    if (autoresizesSubviews_) {
        auto subs = subviews_;
        for (auto& s : subs) {
            s->resizeWithOldSuperviewSize(old.size);
        }
    }
    setNeedsLayout();
    if (contentMode_ == ContentMode::Redraw) {
        setNeedsDisplay();
    }
}

void View::setCenter(const Point& center) {
    FND_DCHECK_ON_MAIN_THREAD();
    willChange(AnimatedProperty::Center);
    if (center != center_) {
        center_ = center;
        placeChanged();
    }
}

void View::setTransform(const AffineTransform& t) {
    FND_DCHECK_ON_MAIN_THREAD();
    willChange(AnimatedProperty::Transform);
    if (t != transform_) {
        transform_ = t;
        placeChanged();
    }
}

// Splits `delta` among the flexible parts of one axis in proportion to their
// current lengths (equally when they are all zero).
static void distribute(double delta, double values[3], const bool flexible[3], double out[3]) {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        out[i] = 0;
        if (flexible[i]) {
            sum += std::max(0.0, values[i]);
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (flexible[i]) {
            out[i] = sum > 0 ? delta * std::max(0.0, values[i]) / sum : delta / count;
        }
    }
}

void View::resizeWithOldSuperviewSize(const Size& oldSize) {
    View* sup = superview_;
    if (!sup || autoresizingMask_ == Autoresizing::None) {
        return;
    }
    const Size newSize = sup->bounds().size;
    const Rect f = frame();
    double dx[3] = {0, 0, 0}, dy[3] = {0, 0, 0};
    {
        double v[3] = {f.minX(), f.width(), oldSize.width - f.maxX()};
        const bool flex[3] = {(autoresizingMask_ & Autoresizing::FlexibleLeftMargin) != 0,
                              (autoresizingMask_ & Autoresizing::FlexibleWidth) != 0,
                              (autoresizingMask_ & Autoresizing::FlexibleRightMargin) != 0};
        distribute(newSize.width - oldSize.width, v, flex, dx);
    }
    {
        double v[3] = {f.minY(), f.height(), oldSize.height - f.maxY()};
        const bool flex[3] = {(autoresizingMask_ & Autoresizing::FlexibleTopMargin) != 0,
                              (autoresizingMask_ & Autoresizing::FlexibleHeight) != 0,
                              (autoresizingMask_ & Autoresizing::FlexibleBottomMargin) != 0};
        distribute(newSize.height - oldSize.height, v, flex, dy);
    }
    if (dx[0] == 0 && dx[1] == 0 && dy[0] == 0 && dy[1] == 0) {
        return;
    }
    setFrame(Rect(f.minX() + dx[0], f.minY() + dy[0], std::max(0.0, f.width() + dx[1]),
                  std::max(0.0, f.height() + dy[1])));
}

// --- animation ----------------------------------------------------------------

AnimatedValue View::modelValue(AnimatedProperty property) const {
    switch (property) {
    case AnimatedProperty::Center:
        return center_;
    case AnimatedProperty::Bounds:
        return bounds_;
    case AnimatedProperty::Transform:
        return transform_;
    case AnimatedProperty::Alpha:
        return alpha_;
    case AnimatedProperty::BackgroundColor:
        return backgroundColor_.value_or(Color::clear());
    case AnimatedProperty::Custom:
        break;
    }
    return 0.0;
}

AnimatedValue View::presentedValue(AnimatedProperty property, double time) const {
    if (animations_) {
        // The newest animation of the property that still runs.
        for (auto it = animations_->rbegin(); it != animations_->rend(); ++it) {
            if (it->property == property && it->key.empty()) {
                if (auto v = it->valueAt(time)) {
                    return *v;
                }
            }
        }
    }
    return modelValue(property);
}

void View::willChange(AnimatedProperty property) {
    if (recordingAnimations()) {
        recordAnimatedChange(*this, property, {}, presentedValue(property, fnd::RunLoop::main().time()));
    }
}

void View::addPresentationAnimation(PropertyAnimation animation) {
    if (!animations_) {
        animations_ = std::make_unique<std::vector<PropertyAnimation>>();
    }
    // The ones that ended and the one this replaces go.
    const double now = fnd::RunLoop::main().time();
    auto& list = *animations_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const PropertyAnimation& a) {
                                  return !a.valueAt(now) ||
                                         (a.property == animation.property && a.key == animation.key);
                              }),
               list.end());
    list.push_back(std::move(animation));
    drawingChanged();
    placeChanged();
}

void View::removePresentationAnimations() {
    animations_.reset();
    drawingChanged();
    placeChanged();
}

void View::animateValue(const std::string& key, double from, double to) {
    if (recordingAnimations()) {
        recordAnimatedChange(*this, AnimatedProperty::Custom, key, presentationValue(key, from), to);
    }
}

double View::presentationValue(const std::string& key, double modelValue) const {
    const auto time = Animations::presentationTime();
    if (animations_ && !animations_->empty()) {
        Animations::noteTimedDrawing();
    }
    if (!animations_ || !time) {
        return modelValue;
    }
    for (auto it = animations_->rbegin(); it != animations_->rend(); ++it) {
        if (it->property == AnimatedProperty::Custom && it->key == key) {
            if (auto v = it->valueAt(*time)) {
                return std::get<double>(*v);
            }
        }
    }
    return modelValue;
}

// --- appearance ---------------------------------------------------------------

void View::setAlpha(double a) {
    FND_DCHECK_ON_MAIN_THREAD();
    willChange(AnimatedProperty::Alpha);
    const double alpha = std::clamp(a, 0.0, 1.0);
    if (alpha != alpha_) {
        alpha_ = alpha;
        placeChanged();
    }
}

void View::setHidden(bool hidden) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (hidden_ == hidden) {
        return;
    }
    hidden_ = hidden;
    placeChanged();
    if (hidden && isFirstResponder()) {
        resignFirstResponder();
    }
}

void View::setBackgroundColor(std::optional<Color> color) {
    FND_DCHECK_ON_MAIN_THREAD();
    willChange(AnimatedProperty::BackgroundColor);
    backgroundColor_ = color;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (clips != clipsToBounds_) {
        clipsToBounds_ = clips;
        drawingChanged();
        placeChanged();
    }
}

void View::setContentMode(ContentMode mode) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (contentMode_ != mode) {
        contentMode_ = mode;
        setNeedsDisplay();
    }
}

std::shared_ptr<View> View::viewWithTag(long tag) {
    return findView(shared_from_this(), [tag](const View& v) { return v.tag() == tag; });
}

Rect View::accessibilityFrame() const {
    if (accessibilityFrame_) {
        return *accessibilityFrame_;
    }
    return transformToRootParent().apply(bounds_);
}

// --- hierarchy ----------------------------------------------------------------

std::shared_ptr<Window> View::window() const {
    if (auto self = dynamic_cast<const Window*>(this)) {
        return std::const_pointer_cast<Window>(
            std::static_pointer_cast<const Window>(self->weak_from_this().lock()));
    }
    return window_.lock();
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    FND_DCHECK_ON_MAIN_THREAD();
    insertAt(view, subviews_.size());
}

void View::replaceSubview(std::shared_ptr<View>& slot, std::shared_ptr<View> view,
                          std::optional<std::size_t> index) {
    if (slot) {
        slot->removeFromSuperview();
    }
    slot = std::move(view);
    if (!slot) {
        return;
    }
    if (index) {
        insertSubview(slot, *index);
    } else {
        addSubview(slot);
    }
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    FND_DCHECK_ON_MAIN_THREAD();
    insertAt(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    FND_DCHECK_ON_MAIN_THREAD();
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superview_ == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (cur - subviews_.begin() < static_cast<std::ptrdiff_t>(index)) {
            --index;
        }
    }
    insertAt(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    FND_DCHECK_ON_MAIN_THREAD();
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (cur - subviews_.begin() < static_cast<std::ptrdiff_t>(index)) {
            --index;
        }
    }
    insertAt(view, index);
}

void View::insertAt(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) {
        return;
    }
    FND_CHECK(!isDescendantOf(view.get()), "a view cannot be added to itself or to one of its subviews");
    if (view->superview_ == this) {
        // A move within the same superview: no hooks.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())),
                         view);
        setNeedsDisplay();
        return;
    }
    auto newWindow = window();
    view->willMoveToSuperview(this);
    if (View* old = view->superview_) {
        old->willRemoveSubview(view.get());
        auto& subs = old->subviews_;
        subs.erase(std::find(subs.begin(), subs.end(), view));
    }
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())),
                     view);
    if (view->window_.lock() != newWindow) {
        view->propagateWindow(newWindow.get());
    }
    drawingChanged();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    FND_DCHECK_ON_MAIN_THREAD();
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) {
        subviews_.erase(it);
        subviews_.push_back(view);
        drawingChanged();
    }
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    FND_DCHECK_ON_MAIN_THREAD();
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) {
        subviews_.erase(it);
        subviews_.insert(subviews_.begin(), view);
        drawingChanged();
    }
}

void View::exchangeSubviews(std::size_t a, std::size_t b) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (a < subviews_.size() && b < subviews_.size()) {
        std::swap(subviews_[a], subviews_[b]);
        drawingChanged();
    }
}

void View::removeFromSuperview() {
    FND_DCHECK_ON_MAIN_THREAD();
    View* sup = superview_;
    if (!sup) {
        return;
    }
    auto self = sup->subviews_[static_cast<std::size_t>(
        std::find_if(sup->subviews_.begin(), sup->subviews_.end(),
                     [this](const auto& v) { return v.get() == this; }) -
        sup->subviews_.begin())]; // keep alive through the hooks
    willMoveToSuperview(nullptr);
    sup->willRemoveSubview(this);
    auto& subs = sup->subviews_;
    subs.erase(std::find(subs.begin(), subs.end(), self));
    superview_ = nullptr;
    sup->drawingChanged();
    if (window_.lock()) {
        propagateWindow(nullptr);
    }
    didMoveToSuperview();
}

void View::propagateWindow(Window* newWindow) {
    willMoveToWindow(newWindow);
    if (!newWindow) {
        if (auto old = window_.lock()) {
            if (auto fr = old->firstResponder(); fr && fr->isDescendantOf(this)) {
                // A view leaving the window stops being the first responder, refusing or not.
                fr->resignFirstResponder();
                if (old->firstResponder() == fr) {
                    old->clearFirstResponder();
                }
            }
        }
    }
    if (newWindow) {
        window_ = std::static_pointer_cast<Window>(newWindow->shared_from_this());
    } else {
        window_.reset();
        if (renderCache_) {
            // Off screen: what was kept of its drawing is not kept on.
            renderCache_.reset();
        }
    }
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) {
        s->propagateWindow(newWindow);
    }
    didMoveToWindow();
}

// --- layout and display -----------------------------------------------------------

void View::setNeedsLayout() {
    FND_DCHECK_ON_MAIN_THREAD();
    needsLayout_ = true;
    dev::Screen::main().setNeedsLayout();
    if (auto w = window()) {
        w->scheduleUpdate();
    }
}

void View::layoutIfNeeded() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
        for (ViewObserver* observer : std::vector<ViewObserver*>(observers_))
            observer->viewDidLayoutSubviews(*this);
    }
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) {
        s->layoutIfNeeded();
    }
}

void View::setNeedsDisplay() {
    FND_DCHECK_ON_MAIN_THREAD();
    needsDisplay_ = true;
    drawingChanged();
    for (ViewObserver* observer : std::vector<ViewObserver*>(observers_))
        observer->viewNeedsDisplay(*this);
}

void View::drawingChanged() {
    const std::uint64_t stamp = ++gLastDrawingStamp;
    // The drawing of this subtree reaches no further than the nearest clip
    // at or above it, when nothing between that clip and the screen turns
    // in 3-D; it is not shown when the tree is hidden or in no window.
    View* clip = nullptr;
    bool flat = true, shown = true;
    View* root = this;
    for (View* v = this; v; v = v->superview_) {
        v->drawingStamp_ = stamp;
        if (!clip && v->clipsToBounds_) {
            clip = v;
        }
        if (clip && hasLayerTransforms(*v)) {
            flat = false;
        }
        shown = shown && !v->hidden_;
        root = v;
    }
    if (!shown || !dynamic_cast<Window*>(root)) {
        return;
    }
    auto& screen = dev::Screen::main();
    if (!clip || !flat) {
        screen.setNeedsDisplay();
        return;
    }
    screen.setNeedsDisplayInRect(clip->transformToRootParent().apply(clip->bounds()));
}

void View::placeChanged() {
    if (superview_) {
        superview_->drawingChanged();
    } else if (dynamic_cast<Window*>(this)) {
        dev::Screen::main().setNeedsDisplay();
    }
}

void View::setShouldRasterize(bool rasterize) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (rasterize != shouldRasterize_) {
        shouldRasterize_ = rasterize;
        if (!rasterize && renderCache_) {
            renderCache_->picture.reset();
        }
    }
}

RenderCache& View::renderCache() {
    if (!renderCache_) {
        renderCache_ = std::make_unique<RenderCache>();
    }
    return *renderCache_;
}

void View::setNeedsDisplayInRect(const Rect&) {
    FND_DCHECK_ON_MAIN_THREAD();
    setNeedsDisplay();
}

Size View::sizeThatFits(const Size&) const {
    return bounds_.size;
}

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds_.size);
    const Rect f = frame();
    setFrame(Rect(f.origin, s));
}

void View::displayInContext(gfx::Context& ctx) {
    FND_DCHECK_ON_MAIN_THREAD();
    needsDisplay_ = false;
    drawRect(ctx, bounds_);
    for (ViewObserver* observer : std::vector<ViewObserver*>(observers_))
        observer->viewDidDraw(*this);
}

void View::notifyDidReloadData() {
    for (ViewObserver* observer : std::vector<ViewObserver*>(observers_))
        observer->viewDidReloadData(*this);
}

void View::addObserver(ViewObserver* observer) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void View::removeObserver(ViewObserver* observer) {
    FND_DCHECK_ON_MAIN_THREAD();
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// --- coordinates --------------------------------------------------------------------

AffineTransform View::transformToSuperview() const {
    const Point a = anchorPoint();
    const double bcx = bounds_.x() + bounds_.width() * a.x;
    const double bcy = bounds_.y() + bounds_.height() * a.y;
    return AffineTransform::translation(-bcx, -bcy)
        .concat(transform_)
        .concat(AffineTransform::translation(center_.x, center_.y));
}

AffineTransform View::transformToRootParent() const {
    AffineTransform t;
    for (const View* v = this; v; v = v->superview_) {
        t = t.concat(v->transformToSuperview());
    }
    return t;
}

// The map from a view's bounds to the coordinates of `target` (null: the
// window's bounds, or the root's when detached).
static AffineTransform mapBetween(const View* from, const View* to) {
    if (!to) {
        auto w = from->window();
        if (w) {
            to = w.get();
        } else {
            const View* root = from;
            while (root->superviewPointer()) {
                root = root->superviewPointer();
            }
            to = root;
        }
    }
    if (from == to) {
        return {};
    }
    // Views in the same tree go up to their common root; its parent space (the
    // screen for windows) joins different trees.
    return from->transformToRootParent().concat(to->transformToRootParent().inverted());
}

Point View::convertPointToView(const Point& p, const View* view) const {
    return mapBetween(this, view).apply(p);
}

Point View::convertPointFromView(const Point& p, const View* view) const {
    if (!view) {
        auto w = window();
        view = w ? static_cast<const View*>(w.get()) : nullptr;
        if (!view) {
            const View* root = this;
            while (root->superviewPointer()) {
                root = root->superviewPointer();
            }
            view = root;
        }
    }
    return mapBetween(view, this).apply(p);
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
    return mapBetween(this, view).apply(r);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    if (!view) {
        auto w = window();
        if (w) {
            return mapBetween(w.get(), this).apply(r);
        }
        const View* root = this;
        while (root->superviewPointer()) {
            root = root->superviewPointer();
        }
        view = root;
    }
    return mapBetween(view, this).apply(r);
}

// --- hit testing --------------------------------------------------------------------

std::shared_ptr<View> View::hitTest(const Point& p) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) {
        return nullptr;
    }
    if (!pointInside(p)) {
        return nullptr;
    }
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& s = *it;
        const Point local = s->transformToSuperview().inverted().apply(p);
        if (auto hit = s->hitTest(local)) {
            return hit;
        }
    }
    return shared_from_this();
}

bool View::pointInside(const Point& p) const {
    return bounds_.contains(p);
}

void View::forwardTouches(const TouchSet& touches, void (View::*fn)(const TouchSet&)) {
    if (superview_) {
        (superview_->*fn)(touches);
    }
}

// --- gesture recognisers ---------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (!g ||
        std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), g) != gestureRecognizers_.end()) {
        return;
    }
    if (auto old = g->view()) {
        old->removeGestureRecognizer(g);
    }
    g->attach(weak_from_this());
    gestureRecognizers_.push_back(g);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    FND_DCHECK_ON_MAIN_THREAD();
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), g);
    if (it != gestureRecognizers_.end()) {
        (*it)->attach({});
        gestureRecognizers_.erase(it);
    }
}

// --- responders ----------------------------------------------------------------------

bool View::becomeFirstResponder() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (!canBecomeFirstResponder()) {
        return false;
    }
    auto w = window();
    if (!w) {
        return false;
    }
    return w->setFirstResponder(shared_from_this());
}

bool View::resignFirstResponder() {
    FND_DCHECK_ON_MAIN_THREAD();
    auto w = window();
    if (w && w->firstResponder().get() == this) {
        w->clearFirstResponder();
    }
    return true;
}

bool View::isFirstResponder() const {
    auto w = window();
    return w && w->firstResponder().get() == this;
}

std::shared_ptr<ViewController> View::nextViewController() const {
    for (const View* v = this; v; v = v->superview_) {
        if (auto vc = v->viewController_.lock()) {
            return vc;
        }
    }
    return nullptr;
}

bool View::endEditing(bool force) {
    FND_DCHECK_ON_MAIN_THREAD();
    auto w = window();
    if (!w) {
        return true;
    }
    auto fr = w->firstResponder();
    if (fr && fr->isDescendantOf(this)) {
        return fr->resignFirstResponder() || force;
    }
    return true;
}

std::string View::treeDescription(int indent) const {
    std::ostringstream out;
    out << std::string(static_cast<std::size_t>(indent) * 2, ' ') << className()
        << " frame=" << frame().description();
    if (tag_ != 0) {
        out << " tag=" << tag_;
    }
    if (hidden_) {
        out << " hidden";
    }
    if (!accessibilityLabel_.empty()) {
        out << " label=\"" << accessibilityLabel_ << "\"";
    }
    out << "\n";
    for (auto& s : subviews_) {
        out << s->treeDescription(indent + 1);
    }
    return out.str();
}

void forEachView(const std::shared_ptr<View>& root,
                 const std::function<void(const std::shared_ptr<View>&)>& fn) {
    if (!root) {
        return;
    }
    fn(root);
    for (auto& s : std::vector<std::shared_ptr<View>>(root->subviews())) {
        forEachView(s, fn);
    }
}

std::shared_ptr<View> findView(const std::shared_ptr<View>& root,
                               const std::function<bool(const View&)>& pred) {
    if (!root) {
        return nullptr;
    }
    if (pred(*root)) {
        return root;
    }
    for (auto& s : root->subviews()) {
        if (auto found = findView(s, pred)) {
            return found;
        }
    }
    return nullptr;
}

bool isVisibleInTree(const View& view) {
    for (const View* v = &view; v; v = v->superviewPointer()) {
        if (v->isHidden() || v->alpha() < 0.01) {
            return false;
        }
    }
    return true;
}

} // namespace ui
