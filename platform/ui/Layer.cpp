/*
 * Implements layers. A recorded Path can be measured and replayed onto a context. A Layer forwards
 * its geometry and appearance to the view it backs, or keeps them itself when plain. Added
 * sublayers are ordered among a view's subviews, and transitions are timed on the main run loop.
 * Setters call shownChanged so the nearest view redraws. Each transition is stored under its key
 * with a serial number, and finishAnimation ignores callbacks whose serial no longer matches, so a
 * completion runs at most once from this code.
 */
#include "platform/ui/Layer.h"

#include "platform/device/Screen.h"
#include "platform/foundation/Check.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace ui {

// --- Path ----------------------------------------------------------------------------

void Path::moveTo(Point p) {
    elements_.push_back({Kind::Move, p, {}});
}

void Path::addLineTo(Point p) {
    elements_.push_back({Kind::Line, p, {}});
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle,
                  gfx::ArcDirection direction) {
    elements_.push_back({Kind::Arc, center, {}, radius, startAngle, endAngle, direction});
}

void Path::addRect(const Rect& r) {
    elements_.push_back({Kind::Rect, {}, r});
}

void Path::addEllipseInRect(const Rect& r) {
    elements_.push_back({Kind::Ellipse, {}, r});
}

void Path::addRoundedRect(const Rect& r, double radius) {
    elements_.push_back({Kind::RoundedRect, {}, r, radius});
}

void Path::closePath() {
    elements_.push_back({Kind::Close, {}, {}});
}

// Starts from the null rect so the first union takes the element's box as is; an empty path
// returns the null rect.
Rect Path::boundingBox() const {
    Rect box = Rect::null();
    for (const auto& e : elements_) {
        switch (e.kind) {
        case Kind::Move:
        case Kind::Line:
            box = box.unionWith(Rect(e.point.x, e.point.y, 0, 0));
            break;
        case Kind::Arc:
            // An arc counts as its whole circle whatever its angles: centre (10, 10) and radius 5
            // add (5, 5, 10, 10).
            box = box.unionWith(Rect(e.point.x - e.radius, e.point.y - e.radius, 2 * e.radius, 2 * e.radius));
            break;
        case Kind::Rect:
        case Kind::Ellipse:
        case Kind::RoundedRect:
            // Standardized so a rect with a negative width or height still adds its true extent.
            box = box.unionWith(e.rect.standardized());
            break;
        case Kind::Close:
            break;
        }
    }
    return box;
}

void Path::addToContext(gfx::Context& ctx) const {
    for (const auto& e : elements_) {
        switch (e.kind) {
        case Kind::Move:
            ctx.moveTo(e.point);
            break;
        case Kind::Line:
            ctx.addLineTo(e.point);
            break;
        case Kind::Arc:
            ctx.addArc(e.point, e.radius, e.startAngle, e.endAngle, e.direction);
            break;
        case Kind::Rect:
            ctx.addRect(e.rect);
            break;
        case Kind::Ellipse:
            ctx.addEllipseInRect(e.rect);
            break;
        case Kind::RoundedRect:
            ctx.addRoundedRect(e.rect, e.radius);
            break;
        case Kind::Close:
            ctx.closePath();
            break;
        }
    }
}

// --- Layer -----------------------------------------------------------------------------

Layer::Layer() = default;

void Layer::shownChanged() {
    // A view's layer changes how the view is drawn and what reaches beyond
    // it (a shadow); a plain layer is drawn with the view it is in.
    if (view_) {
        view_->drawingChanged();
        view_->placeChanged();
        return;
    }
    // A plain layer walks up to the nearest layer that backs a view and asks only that view to
    // redraw; with none, nothing is notified.
    for (auto l = superlayer_.lock(); l; l = l->superlayer_.lock()) {
        if (l->view_) {
            l->view_->drawingChanged();
            return;
        }
    }
}

Layer::~Layer() {
    // Pending completions still run once, on the loop's next turn, as unfinished.
    for (auto& [key, running] : animations_) {
        // The timer is cancelled so its callback never reaches this layer; the completion is moved
        // into the posted task because the layer's storage goes with it.
        fnd::RunLoop::main().cancelPerform(running.performId);
        if (running.transition.completion) {
            fnd::RunLoop::main().post([fn = std::move(running.transition.completion)] { fn(false); });
        }
    }
    for (auto& s : sublayers_) {
        s->superlayer_.reset();
    }
}

void Layer::detachView() {
    if (view_) {
        // Keep what the view showed, now as the layer's own.
        bounds_ = view_->bounds();
        position_ = view_->center();
        hidden_ = view_->isHidden();
        opacity_ = view_->alpha();
        backgroundColor_ = view_->backgroundColor();
        masksToBounds_ = view_->clipsToBounds();
    }
    // below_ only means something for a view's layer, so it is cleared once the layer stands
    // alone.
    view_ = nullptr;
    below_.clear();
}

Rect Layer::bounds() const {
    return view_ ? view_->bounds() : bounds_;
}

void Layer::setBounds(const Rect& r) {
    shownChanged();
    // A plain layer stores the bounds standardized: x 20 with width -10 becomes x 10 with width
    // 10.
    if (view_)
        view_->setBounds(r);
    else
        bounds_ = r.standardized();
}

Point Layer::position() const {
    return view_ ? view_->center() : position_;
}

void Layer::setPosition(const Point& p) {
    shownChanged();
    if (view_)
        view_->setCenter(p);
    else
        position_ = p;
}

// The position stays put, so the frame moves: bounds 100 wide at position x 50 give frame x 0 with
// anchor 0.5, and x 50 with anchor 0.
void Layer::setAnchorPoint(const Point& p) {
    anchorPoint_ = p;
    shownChanged();
}

Rect Layer::frame() const {
    if (view_)
        return view_->frame();
    // The origin is the position minus the anchor's share of the size; the bounds' origin plays no
    // part.
    return Rect(position_.x - anchorPoint_.x * bounds_.width(),
                position_.y - anchorPoint_.y * bounds_.height(), bounds_.width(), bounds_.height());
}

void Layer::setFrame(const Rect& r) {
    shownChanged();
    if (view_) {
        view_->setFrame(r);
        return;
    }
    const Rect f = r.standardized();
    // Only the size goes into the bounds, whose origin is kept. Frame (0, 0, 100, 40) with anchor
    // (0.5, 0.5) gives position (50, 20).
    bounds_ = Rect(bounds_.origin, f.size);
    position_ = Point(f.x() + anchorPoint_.x * f.width(), f.y() + anchorPoint_.y * f.height());
}

bool Layer::isHidden() const {
    return view_ ? view_->isHidden() : hidden_;
}

void Layer::setHidden(bool hidden) {
    shownChanged();
    if (view_)
        view_->setHidden(hidden);
    else
        hidden_ = hidden;
}

double Layer::opacity() const {
    return view_ ? view_->alpha() : opacity_;
}

void Layer::setOpacity(double opacity) {
    shownChanged();
    // Only a plain layer clamps here; a view's layer hands the value to setAlpha as given.
    if (view_)
        view_->setAlpha(opacity);
    else
        opacity_ = std::clamp(opacity, 0.0, 1.0);
}

std::optional<Color> Layer::backgroundColor() const {
    return view_ ? view_->backgroundColor() : backgroundColor_;
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    shownChanged();
    if (view_)
        view_->setBackgroundColor(color);
    else
        backgroundColor_ = color;
}

bool Layer::masksToBounds() const {
    return view_ ? view_->clipsToBounds() : masksToBounds_;
}

void Layer::setMasksToBounds(bool masks) {
    shownChanged();
    if (view_)
        view_->setClipsToBounds(masks);
    else
        masksToBounds_ = masks;
}

// --- sublayers -----------------------------------------------------------------------

std::vector<Layer::Item> Layer::drawingOrder() const {
    std::vector<Item> order;
    // A plain layer draws its sublayers in list order; only a view's layer interleaves subviews.
    if (!view_) {
        for (auto& l : sublayers_)
            order.push_back({l.get(), nullptr});
        return order;
    }
    // A recorded subview counts only while it is alive and still a subview of this layer's view;
    // otherwise the layer draws above all subviews.
    auto belowOf = [&](const Layer* l) -> View* {
        auto it = below_.find(l);
        if (it == below_.end())
            return nullptr;
        auto v = it->second.lock();
        return v && v->superviewPointer() == view_ ? v.get() : nullptr;
    };
    // Each subview is preceded by the layers recorded below it, in list order; layers with no
    // valid subview come after every subview.
    for (auto& sub : view_->subviews()) {
        for (auto& l : sublayers_)
            if (belowOf(l.get()) == sub.get())
                order.push_back({l.get(), nullptr});
        order.push_back({nullptr, sub.get()});
    }
    for (auto& l : sublayers_)
        if (!belowOf(l.get()))
            order.push_back({l.get(), nullptr});
    return order;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // The largest size_t is clamped by insertAt to the end of the drawing order, so an added layer
    // draws above everything.
    insertSublayer(layer, static_cast<std::size_t>(-1));
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer)
        return;
    FND_CHECK(!layer->view_, "a view's layer moves with its view");
    // Walks from this layer up through its ancestors, so a layer can never become its own
    // descendant.
    for (auto l = shared_from_this(); l; l = l->superlayer())
        FND_CHECK(l != layer, "a layer cannot go inside itself");
    // The extra reference keeps the layer alive while removeFromSuperlayer drops the old parent's
    // owning pointer.
    auto keep = layer;
    layer->removeFromSuperlayer();
    insertAt(layer, index);
    shownChanged();
}

void Layer::insertAt(const std::shared_ptr<Layer>& layer, std::size_t index) {
    layer->superlayer_ = weak_from_this();
    // The order is read before the new layer joins, so `index` counts existing layers and
    // subviews; an index past the end becomes the end.
    auto order = drawingOrder();
    index = std::min(index, order.size());
    // The subview the new layer goes below, if any.
    View* below = nullptr;
    // The first subview at or after the index is the one recorded below it. With order [L1, V1,
    // V2], index 1 records V1; index 3 records none.
    for (std::size_t i = index; i < order.size() && !below; ++i)
        below = order[i].view;
    if (below)
        below_[layer.get()] = below->weak_from_this();
    // Keep the list in drawing order.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(index), Item{layer.get(), nullptr});
    // Rebuilds sublayers_ from the new drawing order, so the list keeps the same relative order as
    // drawing.
    std::vector<std::shared_ptr<Layer>> sorted;
    for (auto& item : order) {
        if (!item.layer)
            continue;
        if (item.layer == layer.get()) {
            sorted.push_back(layer);
            continue;
        }
        for (auto& l : sublayers_)
            if (l.get() == item.layer)
                sorted.push_back(l);
    }
    sublayers_ = std::move(sorted);
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent)
        return;
    // The parent redraws and drops both its owning pointer and its below-subview record for this
    // layer.
    parent->shownChanged();
    auto& subs = parent->sublayers_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](auto& l) { return l.get() == this; }),
               subs.end());
    parent->below_.erase(this);
}

// --- transitions ---------------------------------------------------------------------

namespace {
std::function<gfx::ImagePtr(const View&)>& snapshotProvider() {
    static std::function<gfx::ImagePtr(const View&)> provider;
    return provider;
}
} // namespace

void Layer::setSnapshotProvider(std::function<gfx::ImagePtr(const View&)> provider) {
    snapshotProvider() = std::move(provider);
}

std::vector<Layer::TransitionInFlight> Layer::transitionsInFlight() const {
    std::vector<TransitionInFlight> out;
    for (auto& [key, running] : animations_) {
        out.push_back(TransitionInFlight{&running.transition, running.start, running.before});
    }
    return out;
}

void Layer::addAnimation(Transition transition, const std::string& key) {
    // Reusing a key first ends the earlier transition, calling its completion with false.
    removeAnimation(key);
    auto& loop = fnd::RunLoop::main();
    Running running;
    running.serial = nextSerial_++;
    running.start = loop.time();
    // A before image is taken only for a view's layer with a provider installed and animations
    // enabled; otherwise it stays null.
    if (view_ && snapshotProvider() && Animations::enabled()) {
        // What the screen showed of the view so far: the transition's "before".
        running.before = snapshotProvider()(*view_);
        Animations::noteRunningUntil(running.start + std::max(0.0, transition.duration));
    }
    std::weak_ptr<Layer> weak = weak_from_this();
    // The weak pointer makes the callback do nothing once the layer is gone; key and serial let
    // finishAnimation skip it if the key now holds another transition.
    auto done = [weak, key, serial = running.serial] {
        if (auto self = weak.lock())
            self->finishAnimation(key, serial, true);
    };
    const double duration = std::max(0.0, transition.duration);
    running.transition = std::move(transition);
    if (!Animations::enabled()) {
        // A posted task cannot be cancelled: the serial tells a stale one.
        loop.post(std::move(done));
    } else {
        // The perform id lets removeAnimation and the destructor cancel the timer; posted tasks
        // keep id 0.
        running.performId = loop.performAfter(duration, std::move(done));
    }
    animations_[key] = std::move(running);
}

void Layer::finishAnimation(const std::string& key, std::uint64_t serial, bool finished) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial)
        return;
    // The completion is moved out and the entry erased before calling it, so a completion that
    // adds or removes animations sees the map already updated.
    auto completion = std::move(it->second.transition.completion);
    animations_.erase(it);
    if (completion)
        completion(finished);
}

const Transition* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.transition;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [key, running] : animations_)
        keys.push_back(key);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end())
        return;
    if (it->second.performId)
        fnd::RunLoop::main().cancelPerform(it->second.performId);
    finishAnimation(key, it->second.serial, false);
}

void Layer::removeAllAnimations() {
    // Iterates over a copy of the keys, since each removal erases from animations_ and may run
    // completions that change it.
    for (auto& key : animationKeys())
        removeAnimation(key);
}

// --- gradient and shape layers ---------------------------------------------------------------

void GradientLayer::drawContent(gfx::Context& ctx) const {
    if (colors_.empty())
        return;
    const Rect b = bounds();
    if (b.isEmpty())
        return;
    std::vector<Color> colors = colors_;
    // A single colour is doubled into a flat two-stop gradient.
    if (colors.size() == 1)
        colors.push_back(colors.front());
    std::vector<double> locations;
    // Locations are used only when their count matches the colours after doubling; otherwise an
    // empty list goes to Gradient::make.
    if (locations_.size() == colors.size())
        locations = locations_;
    const gfx::Gradient gradient = gfx::Gradient::make(colors, locations);
    // Maps unit coordinates into the bounds: bounds (10, 0, 200, 100) map (0.5, 1) to (110, 100).
    auto at = [&](const Point& unit) {
        return Point(b.x() + unit.x * b.width(), b.y() + unit.y * b.height());
    };
    const Point start = at(startPoint_), end = at(endPoint_);
    // Colours extend past both ends, and the clip keeps them inside the bounds.
    const unsigned options = gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd;
    ctx.saveGState();
    ctx.clipToRect(b);
    if (type_ == "radial") {
        // The radius is the start-to-end distance: start (0, 0) and end (3, 4) give 5. Any type
        // other than "radial" draws as axial.
        const double radius = std::hypot(end.x - start.x, end.y - start.y);
        ctx.drawRadialGradient(gradient, start, 0, start, radius, options);
    } else {
        ctx.drawLinearGradient(gradient, start, end, options);
    }
    ctx.restoreGState();
}

void ShapeLayer::drawContent(gfx::Context& ctx) const {
    if (!path_ || path_->isEmpty())
        return;
    ctx.saveGState();
    // Fill and stroke each begin a fresh path and replay the elements; a colour with zero alpha is
    // skipped.
    if (fillColor_ && fillColor_->alpha > 0) {
        ctx.setFillColor(*fillColor_);
        ctx.beginPath();
        path_->addToContext(ctx);
        ctx.fillPath(fillRule_);
    }
    // The stroke needs a visible colour and a positive width, and it is drawn over the fill.
    if (strokeColor_ && strokeColor_->alpha > 0 && lineWidth_ > 0) {
        ctx.setStrokeColor(*strokeColor_);
        ctx.setLineWidth(lineWidth_);
        ctx.beginPath();
        path_->addToContext(ctx);
        ctx.strokePath();
    }
    ctx.restoreGState();
}

void addFadeTransition(Layer& layer, double duration, const std::string& key) {
    // Only type, duration and timing are set; the subtype stays at its default and there is no
    // completion.
    Transition fade;
    fade.type = "fade";
    fade.duration = duration;
    fade.timingFunction = "easeInEaseOut";
    layer.addAnimation(std::move(fade), key);
}

} // namespace ui
