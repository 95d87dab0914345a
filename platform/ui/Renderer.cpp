#include "platform/ui/Renderer.h"

#include "platform/device/Screen.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/RenderCache.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace ui {

namespace {

// The affine map that best fits (least squares) four source points to their images.
gfx::AffineTransform fitAffine(const Point (&src)[4], const Point (&dst)[4]) {
    // Normal equations for rows [x y 1]: the same 3x3 matrix for both outputs.
    double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0;
    double ux = 0, uy = 0, u = 0, vx = 0, vy = 0, v = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = src[i].x, y = src[i].y;
        sxx += x * x;
        sxy += x * y;
        sx += x;
        syy += y * y;
        sy += y;
        ux += x * dst[i].x;
        uy += y * dst[i].x;
        u += dst[i].x;
        vx += x * dst[i].y;
        vy += y * dst[i].y;
        v += dst[i].y;
    }
    using M3 = double[3][3];
    const M3 m = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, 4}};
    auto det3 = [](const M3& a) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double det = det3(m);
    if (std::fabs(det) < 1e-12) {
        return gfx::AffineTransform{0, 0, 0, 0, dst[0].x, dst[0].y};
    }
    // Cramer's rule.
    auto solve = [&](double r0, double r1, double r2, double out[3]) {
        const double rhs[3] = {r0, r1, r2};
        for (int col = 0; col < 3; ++col) {
            M3 a;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    a[i][j] = j == col ? rhs[i] : m[i][j];
            out[col] = det3(a) / det;
        }
    };
    double p[3], q[3];
    solve(ux, uy, u, p);
    solve(vx, vy, v, q);
    return gfx::AffineTransform{p[0], q[0], p[1], q[1], p[2], q[2]};
}

// What a layer's bounds coordinates map to in its parent's drawing space: the
// exact affine map, or the fit of its projected corners; empty when a corner
// falls at or behind the eye.
std::optional<AffineTransform> drawingTransform(const Transform3D& m, const Rect& bounds) {
    if (m.isAffine()) {
        return m.affine();
    }
    const Point src[4] = {{bounds.minX(), bounds.minY()},
                          {bounds.maxX(), bounds.minY()},
                          {bounds.maxX(), bounds.maxY()},
                          {bounds.minX(), bounds.maxY()}};
    Point dst[4];
    for (int i = 0; i < 4; ++i) {
        auto p = m.project(src[i]);
        if (!p) {
            return std::nullopt;
        }
        dst[i] = *p;
    }
    return fitAffine(src, dst);
}

Point anchorIn(const Rect& b, const Point& unit) {
    return Point(b.x() + unit.x * b.width(), b.y() + unit.y * b.height());
}

// The parent's sublayer transform, taken about its anchor point.
Transform3D sublayerTransformOf(const Layer* parent) {
    if (!parent || parent->sublayerTransform().isIdentity()) {
        return {};
    }
    const Point a = anchorIn(parent->bounds(), parent->anchorPoint());
    return Transform3D::makeTranslation(-a.x, -a.y, 0)
        .concat(parent->sublayerTransform())
        .concat(Transform3D::makeTranslation(a.x, a.y, 0));
}

double clampedRadius(const Layer& layer, const Rect& b) {
    return std::clamp(layer.cornerRadius(), 0.0, std::max(0.0, std::min(b.width(), b.height()) / 2));
}

void addOutline(gfx::Context& ctx, const Rect& b, double radius) {
    ctx.beginPath();
    if (radius > 0) {
        ctx.addRoundedRect(b, radius);
    } else {
        ctx.addRect(b);
    }
}

// Paints only the shadow of a shape: the shape is filled with the shadow on
// and itself clipped away, so what it covers stays as it was.
void drawLayerShadow(const Layer& layer, const Rect& b, double radius, gfx::Context& ctx) {
    const Color c = layer.shadowColor();
    const double alpha = c.alpha * std::clamp(layer.shadowOpacity(), 0.0, 1.0);
    if (alpha <= 0) {
        return;
    }
    auto addShape = [&] {
        if (layer.shadowPath()) {
            layer.shadowPath()->addToContext(ctx);
        } else if (radius > 0) {
            ctx.addRoundedRect(b, radius);
        } else {
            ctx.addRect(b);
        }
    };
    const Rect shape = layer.shadowPath() ? layer.shadowPath()->boundingBox() : b;
    if (shape.isNull()) {
        return;
    }
    // How far the shadow reaches (base-space points), in user space whatever the scale.
    const double reach = std::fabs(layer.shadowOffset().width) + std::fabs(layer.shadowOffset().height) +
                         4 * std::max(0.0, layer.shadowRadius()) + 4;
    const Size userReach = ctx.ctm().inverted().applyToSize(Size(reach, reach));
    const double grow = std::fabs(userReach.width) + std::fabs(userReach.height) + reach;
    ctx.saveGState();
    ctx.beginPath();
    ctx.addRect(shape.insetBy(-grow, -grow));
    addShape();
    ctx.clip(gfx::FillRule::EvenOdd);
    ctx.setShadow(
        gfx::Shadow{layer.shadowOffset(), 2 * std::max(0.0, layer.shadowRadius()), c.withAlpha(alpha)});
    ctx.setFillColor(Color::black());
    ctx.beginPath();
    addShape();
    ctx.fillPath();
    ctx.restoreGState();
}

void drawBorder(const Layer& layer, const Rect& b, double radius, gfx::Context& ctx) {
    const double w = std::min(layer.borderWidth(), std::min(b.width(), b.height()) / 2);
    if (!(w > 0) || layer.borderColor().alpha <= 0) {
        return;
    }
    ctx.saveGState();
    ctx.setStrokeColor(layer.borderColor());
    ctx.setLineWidth(w);
    addOutline(ctx, b.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2));
    ctx.strokePath();
    ctx.restoreGState();
}

// The body of a layer in its bounds coordinates, under a state the caller
// saved: shadow, (rounded) background, content, then `inside` (drawRect,
// subviews and sublayers), the border on top. Masking clips all but the shadow.
void drawLayerBody(Layer& layer, gfx::Context& ctx, double alpha, const std::function<void()>& inside) {
    ctx.setAlpha(alpha);
    const Rect b = layer.bounds();
    const double radius = clampedRadius(layer, b);
    if (layer.shadowOpacity() > 0) {
        drawLayerShadow(layer, b, radius, ctx);
    }
    const bool masks = layer.masksToBounds();
    if (masks) {
        addOutline(ctx, b, radius);
        ctx.clip();
    }
    if (auto bg = layer.backgroundColor(); bg && bg->alpha > 0) {
        ctx.saveGState();
        ctx.setFillColor(*bg);
        if (radius > 0 && !masks) {
            addOutline(ctx, b, radius);
            ctx.fillPath();
        } else {
            ctx.fillRect(b);
        }
        ctx.restoreGState();
    }
    ctx.saveGState();
    if (radius > 0 && dynamic_cast<GradientLayer*>(&layer)) {
        // A gradient is the layer's fill: rounded like the background.
        addOutline(ctx, b, radius);
        ctx.clip();
    }
    layer.drawContent(ctx);
    ctx.restoreGState();
    inside();
    drawBorder(layer, b, radius, ctx);
}

void renderLayer(Layer& layer, const Layer* parent, gfx::Context& ctx, double inheritedAlpha) {
    if (layer.isHidden() || layer.opacity() < 0.01) {
        return;
    }
    const Rect b = layer.bounds();
    const Point a = anchorIn(b, layer.anchorPoint());
    const Point pos = layer.position();
    const Transform3D m = Transform3D::makeTranslation(-a.x, -a.y, 0)
                              .concat(layer.transform())
                              .concat(Transform3D::makeTranslation(pos.x, pos.y, 0))
                              .concat(sublayerTransformOf(parent));
    const auto t = drawingTransform(m, b);
    if (!t) {
        return;
    }
    ctx.saveGState();
    ctx.concat(*t);
    const double alpha = inheritedAlpha * layer.opacity();
    drawLayerBody(layer, ctx, alpha, [&] {
        for (auto& sub : std::vector<std::shared_ptr<Layer>>(layer.sublayers())) {
            renderLayer(*sub, &layer, ctx, alpha);
        }
    });
    ctx.restoreGState();
}

// What a view shows while presentation animations run (a display drawing
// at its clock's time), else its model values.
struct Shown {
    Point center;
    Rect bounds;
    AffineTransform transform;
    double alpha;
    std::optional<Color> background;
    bool presented = false;
};

Shown shownState(const View& view) {
    const auto time = Animations::presentationTime();
    if (view.hasPresentationAnimations()) {
        Animations::noteTimedDrawing();
    }
    if (!time || !view.hasPresentationAnimations()) {
        return Shown{view.center(), view.bounds(),          view.transform(),
                     view.alpha(),  view.backgroundColor(), false};
    }
    auto value = [&](AnimatedProperty p) { return view.presentedValue(p, *time); };
    Shown s;
    s.center = std::get<Point>(value(AnimatedProperty::Center));
    s.bounds = std::get<Rect>(value(AnimatedProperty::Bounds));
    s.transform = std::get<AffineTransform>(value(AnimatedProperty::Transform));
    s.alpha = std::get<double>(value(AnimatedProperty::Alpha));
    const Color bg = std::get<Color>(value(AnimatedProperty::BackgroundColor));
    s.background = view.backgroundColor() || bg.alpha > 0 ? std::optional<Color>(bg) : std::nullopt;
    s.presented = true;
    return s;
}

// The map from a view's bounds to its superview for what is shown: a bounds
// size on its way stretches the content drawn at the model size.
AffineTransform shownTransformToSuperview(const View& view, const Shown& s) {
    if (!s.presented) {
        return view.transformToSuperview();
    }
    const Rect model = view.bounds();
    const Layer* layer = view.existingLayer();
    const Point a = layer ? layer->anchorPoint() : Point(0.5, 0.5);
    const double sx = model.width() > 0 ? s.bounds.width() / model.width() : 1;
    const double sy = model.height() > 0 ? s.bounds.height() / model.height() : 1;
    return AffineTransform::translation(-(s.bounds.x() + model.width() * a.x),
                                        -(s.bounds.y() + model.height() * a.y))
        .concat(AffineTransform::scaling(sx, sy))
        .concat(s.transform)
        .concat(AffineTransform::translation(s.center.x, s.center.y));
}

// The view's map to its superview's drawing space, with the layer's 3-D
// transform and the superview's sublayer transform when there are any.
std::optional<AffineTransform> viewDrawingTransform(const View& view, const Shown& shown) {
    const Layer* layer = view.existingLayer();
    const View* parent = view.superviewPointer();
    const Layer* parentLayer = parent ? parent->existingLayer() : nullptr;
    const bool own3D = layer && !layer->transform().isIdentity();
    const bool parent3D = parentLayer && !parentLayer->sublayerTransform().isIdentity();
    if (!own3D && !parent3D) {
        return shownTransformToSuperview(view, shown);
    }
    const Rect b = view.bounds();
    const Point a = anchorIn(b, layer ? layer->anchorPoint() : Point(0.5, 0.5));
    Transform3D m = Transform3D::makeTranslation(-a.x, -a.y, 0);
    if (own3D) {
        m = m.concat(layer->transform());
    }
    m = m.concat(Transform3D::fromAffine(view.transform()))
            .concat(Transform3D::makeTranslation(view.center().x, view.center().y, 0))
            .concat(sublayerTransformOf(parentLayer));
    return drawingTransform(m, b);
}

} // namespace

static void drawContent(View& view, gfx::Context& ctx, double alpha, const std::optional<Color>& background) {
    if (Layer* layer = view.existingLayer()) {
        auto keep = layer->shared_from_this();
        drawLayerBody(*layer, ctx, alpha, [&] {
            ctx.saveGState();
            view.displayInContext(ctx);
            ctx.restoreGState();
            for (const auto& item : layer->drawingOrder()) {
                if (item.view) {
                    auto sub = item.view->shared_from_this();
                    renderSubtree(*sub, ctx, alpha);
                } else if (item.layer) {
                    auto sub = item.layer->shared_from_this();
                    renderLayer(*sub, layer, ctx, alpha);
                }
            }
        });
        return;
    }
    ctx.setAlpha(alpha);
    if (view.clipsToBounds()) {
        ctx.clipToRect(view.bounds());
    }
    if (background && background->alpha > 0) {
        ctx.saveGState();
        ctx.setFillColor(*background);
        ctx.fillRect(view.bounds());
        ctx.restoreGState();
    }
    ctx.saveGState();
    view.displayInContext(ctx);
    ctx.restoreGState();
    for (auto& sub : std::vector<std::shared_ptr<View>>(view.subviews())) {
        renderSubtree(*sub, ctx, alpha);
    }
}

namespace {

// The transition a display draws on the view now, when one runs with a picture of before.
std::optional<Layer::TransitionInFlight> runningTransition(const View& view) {
    const Layer* layer = view.existingLayer();
    if (!layer || !layer->hasTransitionsInFlight()) {
        return std::nullopt;
    }
    Animations::noteTimedDrawing();
    const auto time = Animations::presentationTime();
    if (!time) {
        return std::nullopt;
    }
    for (auto& t : layer->transitionsInFlight()) {
        if (t.before && *time < t.start + t.transition->duration) {
            return t;
        }
    }
    return std::nullopt;
}

// Where the new content comes from, as a unit step.
Point transitionDirection(const std::string& subtype) {
    if (subtype == "fromLeft") {
        return {-1, 0};
    }
    if (subtype == "fromTop") {
        return {0, -1};
    }
    if (subtype == "fromBottom") {
        return {0, 1};
    }
    return {1, 0};
}

// The view with what it showed before the transition, at the display's time.
void drawTransition(View& view, gfx::Context& ctx, double alpha, bool visible, const Shown& shown,
                    const Layer::TransitionInFlight& t) {
    const Transition& tr = *t.transition;
    const double x = tr.duration > 0 ? (*Animations::presentationTime() - t.start) / tr.duration : 1;
    const double p = timingCurveValue(tr.timingFunction, x);
    const Rect b = view.bounds();
    const Point d = transitionDirection(tr.subtype);
    auto drawNew = [&](double offset) {
        if (!visible) {
            return;
        }
        ctx.saveGState();
        ctx.translate(d.x * offset * b.width(), d.y * offset * b.height());
        drawContent(view, ctx, alpha, shown.background);
        ctx.restoreGState();
    };
    auto drawBefore = [&](double offset, double opacity) {
        ctx.saveGState();
        ctx.setAlpha(opacity);
        ctx.drawImage(t.before, b.offsetBy(d.x * offset * b.width(), d.y * offset * b.height()));
        ctx.restoreGState();
    };
    ctx.clipToRect(b);
    if (tr.type == "push") {
        drawNew(1 - p);
        drawBefore(-p, 1);
    } else if (tr.type == "moveIn") {
        drawBefore(0, 1);
        drawNew(1 - p);
    } else if (tr.type == "reveal") {
        drawNew(0);
        drawBefore(-p, 1);
    } else {
        drawNew(0);
        drawBefore(0, 1 - p);
    }
}

} // namespace

namespace {

bool gChecksKeptDrawing = false;
bool gKeepsDrawing = true;
std::vector<std::string> gKeptDrawingMismatches;

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           std::equal(a.pixels(), a.pixels() + std::size_t(a.pixelWidth()) * std::size_t(a.pixelHeight()),
                      b.pixels());
}

// How far past the pixel grid a device coordinate is (0 on it, but for
// rounding in its arithmetic).
double fraction(double v) {
    const double f = v - std::floor(v);
    return f < 1e-6 || f > 1 - 1e-6 ? 0 : f;
}

// Places on the pixel grid equal but for rounding in their arithmetic.
bool samePhase(Point a, Point b) {
    return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6;
}

// The whole device pixels inside a device rect.
Rect innerPixels(const Rect& r) {
    const double x0 = std::ceil(r.minX() - 1e-9), y0 = std::ceil(r.minY() - 1e-9);
    const double x1 = std::floor(r.maxX() + 1e-9), y1 = std::floor(r.maxY() + 1e-9);
    return x1 > x0 && y1 > y0 ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect::null();
}

// The device pixels a rect touches.
Rect touchedPixels(const Rect& r) {
    const double x0 = std::floor(r.minX() + 1e-9), y0 = std::floor(r.minY() + 1e-9);
    const double x1 = std::ceil(r.maxX() - 1e-9), y1 = std::ceil(r.maxY() - 1e-9);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The view's subtree drawn alone into the device pixels `box` (the pixels
// its bounds touch) under the device transform `device`, when that drawing
// stays inside them and covers the pixels of `inner` opaquely (else null).
gfx::ImagePtr drawOpaquePicture(View& view, double scale, const AffineTransform& device, const Rect& box,
                                const Rect& inner, const Shown& shown) {
    gfx::CairoContext picture(Size(box.width() / scale, box.height() / scale), scale);
    if (picture.pixelWidth() != int(box.width()) || picture.pixelHeight() != int(box.height())) {
        return nullptr;
    }
    picture.beginInk();
    // The same device transform as on the screen, less the box's corner
    // (scales are powers of two: the translation is kept exactly).
    picture.translate((device.tx - box.x()) / scale, (device.ty - box.y()) / scale);
    drawContent(view, picture, 1, shown.background);
    const Rect ink = picture.endInk();
    if (!ink.isEmpty() && !Rect(0, 0, box.width(), box.height()).contains(ink)) {
        return nullptr;
    }
    auto image = picture.makeImage();
    const int x0 = int(inner.x() - box.x()), y0 = int(inner.y() - box.y());
    for (int y = y0; y < y0 + int(inner.height()); ++y) {
        const uint32_t* row = image->pixels() + std::size_t(y) * std::size_t(image->pixelWidth());
        for (int x = x0; x < x0 + int(inner.width()); ++x) {
            if ((row[x] >> 24) != 0xFF) {
                return nullptr;
            }
        }
    }
    return image;
}

// Shows a view that rasterizes: the whole pixels inside its bounds from its
// picture (made now when the one kept is not of its drawing as it stands),
// the pixels its edges cross drawn anew (they mix with what lies beneath).
// False when it cannot be shown from a picture here: see through, not
// upright at the context's scale, at a place between pixels it was not at
// before (moving with the clock), or its drawing not opaque or reaching
// beyond its bounds.
bool drawFromPicture(View& view, gfx::CairoContext& ctx, double alpha, const Shown& shown) {
    const double scale = ctx.scale();
    const AffineTransform device = ctx.deviceTransform();
    if (alpha < 1 || device.a != scale || device.d != scale || device.b != 0 || device.c != 0) {
        return false;
    }
    const Rect bounds = device.apply(view.bounds());
    const Rect box = touchedPixels(bounds);
    const Rect inner = innerPixels(bounds);
    if (inner.isEmpty()) {
        return false;
    }
    const Point phase(fraction(device.tx), fraction(device.ty));
    RenderCache& cache = view.renderCache();
    const std::uint64_t stamp = view.drawingStamp();
    const bool kept = cache.picture && cache.pictureStamp == stamp && cache.pictureScale == scale &&
                      samePhase(cache.picturePhase, phase) &&
                      cache.picture->pixelWidth() == int(box.width()) &&
                      cache.picture->pixelHeight() == int(box.height());
    if (kept && gChecksKeptDrawing) {
        auto anew = drawOpaquePicture(view, scale, device, box, inner, shown);
        if (!anew || !samePixels(*anew, *cache.picture)) {
            gKeptDrawingMismatches.push_back("the picture kept of " + view.className() +
                                             " differs from its drawing:\n" + view.treeDescription(1));
        }
    }
    if (!kept) {
        // A picture pays when the view stays on the pixel grid as it was:
        // still, or moving by whole pixels (not gliding with the clock).
        const bool settled =
            samePhase(phase, Point(0, 0)) || (cache.lastPhase && samePhase(*cache.lastPhase, phase));
        cache.lastPhase = phase;
        if (cache.refusedStamp == stamp || !settled) {
            return false;
        }
        const std::uint64_t timed = Animations::timedDrawings();
        cache.picture = drawOpaquePicture(view, scale, device, box, inner, shown);
        if (!cache.picture) {
            cache.refusedStamp = stamp;
            return false;
        }
        cache.pictureScale = scale;
        cache.picturePhase = phase;
        // Drawing that moved with the clock, or changed the view, is shown once.
        cache.pictureStamp = Animations::timedDrawings() == timed && view.drawingStamp() == stamp
                                 ? std::optional(stamp)
                                 : std::nullopt;
    }
    ctx.copyPixels(*cache.picture, int(box.x()), int(box.y()), inner);
    if (box != inner) {
        // The pixels the edges cross, drawn as without a picture, a strip at
        // a time (what does not reach a strip is left out).
        std::vector<Rect> edges;
        if (inner.minY() > box.minY()) {
            edges.emplace_back(box.x(), box.y(), box.width(), inner.minY() - box.minY());
        }
        if (box.maxY() > inner.maxY()) {
            edges.emplace_back(box.x(), inner.maxY(), box.width(), box.maxY() - inner.maxY());
        }
        if (inner.minX() > box.minX()) {
            edges.emplace_back(box.x(), inner.y(), inner.minX() - box.minX(), inner.height());
        }
        if (box.maxX() > inner.maxX()) {
            edges.emplace_back(inner.maxX(), inner.y(), box.maxX() - inner.maxX(), inner.height());
        }
        for (const Rect& edge : edges) {
            ctx.saveGState();
            ctx.clipToPixels({edge});
            drawContent(view, ctx, alpha, shown.background);
            ctx.restoreGState();
        }
    }
    return true;
}

// Whether a view's reach, drawn as it is now, holds under the device
// transform and clip box of now: the same drawing moved by whole pixels (by
// `shift`), drawn then under a clip holding this one.
bool reachHolds(const RenderCache::Reach& reach, std::uint64_t stamp, const AffineTransform& device,
                const Rect& clip, Point& shift) {
    shift = Point(std::round(device.tx - reach.device.tx), std::round(device.ty - reach.device.ty));
    return reach.stamp == stamp && reach.device.a == device.a && reach.device.b == device.b &&
           reach.device.c == device.c && reach.device.d == device.d &&
           samePhase(Point(reach.device.tx + shift.x, reach.device.ty + shift.y),
                     Point(device.tx, device.ty)) &&
           reach.clip.offsetBy(shift.x, shift.y).contains(clip);
}

// Draws the view (under its drawing transform) into pixels, keeping where its
// drawing reached; a view whose drawing has not changed since it was last
// drawn, under the same transform or one moved by whole pixels, is left out
// where that drawing cannot reach the pixels this drawing reaches.
void drawKeepingReach(View& view, gfx::CairoContext& ctx, double alpha, const Shown& shown) {
    const Rect clip = ctx.clipBox();
    if (clip.isEmpty()) {
        return; // clipped away whole
    }
    const std::uint64_t stamp = view.drawingStamp();
    const AffineTransform device = ctx.deviceTransform();
    bool held = false;
    if (const RenderCache* cache = view.existingRenderCache(); cache && cache->reach) {
        Point shift;
        held = reachHolds(*cache->reach, stamp, device, clip, shift);
        if (held) {
            // Drawn now, it would reach no further than it did then.
            const Rect ink = cache->reach->ink.offsetBy(shift.x, shift.y).intersection(clip);
            if (!ink.intersects(ctx.reachableBox())) {
                ctx.addInk(ink);
                return;
            }
        }
    }
    const std::uint64_t timed = Animations::timedDrawings();
    ctx.beginInk();
    if (!view.shouldRasterize() || !drawFromPicture(view, ctx, alpha, shown)) {
        drawContent(view, ctx, alpha, shown.background);
    }
    const Rect ink = ctx.endInk();
    RenderCache& cache = view.renderCache();
    if (Animations::timedDrawings() != timed || view.drawingStamp() != stamp) {
        cache.reach.reset();
    } else if (!held) {
        // (One that held stays: it holds under a wider clip.)
        cache.reach = RenderCache::Reach{stamp, device, clip, ink};
    }
}

} // namespace

void renderSubtree(View& view, gfx::Context& ctx, double inheritedAlpha) {
    const Shown shown = shownState(view);
    const bool visible = !view.isHidden() && shown.alpha >= 0.01;
    const auto transition = runningTransition(view);
    if (!visible && !transition) {
        return;
    }
    const auto t = viewDrawingTransform(view, shown);
    if (!t) {
        return;
    }
    ctx.saveGState();
    ctx.concat(*t);
    if (transition) {
        drawTransition(view, ctx, inheritedAlpha * shown.alpha, visible, shown, *transition);
    } else if (auto* pixels = dynamic_cast<gfx::CairoContext*>(&ctx); pixels && gKeepsDrawing) {
        drawKeepingReach(view, *pixels, inheritedAlpha * shown.alpha, shown);
    } else {
        drawContent(view, ctx, inheritedAlpha * shown.alpha, shown.background);
    }
    ctx.restoreGState();
}

void setKeepsDrawing(bool keep) {
    gKeepsDrawing = keep;
}

void setChecksKeptDrawing(bool check) {
    gChecksKeptDrawing = check;
}

bool checksKeptDrawing() {
    return gChecksKeptDrawing;
}

void noteKeptDrawingMismatch(std::string what) {
    gKeptDrawingMismatches.push_back(std::move(what));
}

std::vector<std::string> takeKeptDrawingMismatches() {
    return std::exchange(gKeptDrawingMismatches, {});
}

void renderView(View& view, gfx::Context& ctx) {
    view.layoutIfNeeded();
    if (view.isHidden() && !dynamic_cast<Window*>(&view)) {
        return;
    }
    ctx.saveGState();
    ctx.translate(-view.bounds().x(), -view.bounds().y());
    drawContent(view, ctx, view.alpha(), view.backgroundColor());
    ctx.restoreGState();
}

gfx::ImagePtr renderImage(View& view, double scale) {
    if (scale <= 0) {
        scale = dev::Screen::main().scale();
    }
    gfx::CairoContext ctx(view.bounds().size, scale);
    renderView(view, ctx);
    return ctx.makeImage();
}

std::vector<uint8_t> renderPNG(View& view, double scale) {
    if (scale <= 0) {
        scale = dev::Screen::main().scale();
    }
    gfx::CairoContext ctx(view.bounds().size, scale);
    renderView(view, ctx);
    return ctx.pngData();
}

fnd::Status writePNG(View& view, const std::filesystem::path& path, double scale) {
    if (scale <= 0) {
        scale = dev::Screen::main().scale();
    }
    gfx::CairoContext ctx(view.bounds().size, scale);
    renderView(view, ctx);
    return ctx.writePNG(path);
}

namespace {

// The status bar, left out (as a view is) where what it drew last, the same
// at the same place, cannot reach the pixels being drawn.
void drawStatusBar(gfx::Context& ctx, const Rect& bar, bool dark, const std::string& time, bool activity) {
    struct Drawn {
        Rect bar;
        bool dark = false;
        std::string time;
        bool activity = false;
        AffineTransform device;
        Rect clip;
        Rect ink;
    };
    static std::optional<Drawn> drawn;
    auto* pixels = dynamic_cast<gfx::CairoContext*>(&ctx);
    if (!pixels) {
        look::drawStatusBar(ctx, bar, dark, time, activity);
        return;
    }
    const AffineTransform device = pixels->deviceTransform();
    const Rect clip = pixels->clipBox();
    if (drawn && drawn->bar == bar && drawn->dark == dark && drawn->time == time &&
        drawn->activity == activity && drawn->device == device && drawn->clip == clip &&
        !drawn->ink.intersects(pixels->reachableBox())) {
        pixels->addInk(drawn->ink);
        return;
    }
    const std::uint64_t timed = Animations::timedDrawings();
    pixels->beginInk();
    look::drawStatusBar(ctx, bar, dark, time, activity);
    const Rect ink = pixels->endInk();
    if (Animations::timedDrawings() == timed) {
        drawn = Drawn{bar, dark, time, activity, device, clip, ink};
    } else {
        drawn.reset();
    }
}

} // namespace

void drawScreen(gfx::Context& ctx) {
    ctx.setFillColor(gfx::Color::black());
    ctx.fillRect(dev::Screen::main().bounds());
    for (auto& w : Window::windows()) {
        w->layoutIfNeeded();
        renderSubtree(*w, ctx, 1);
    }
    const auto& app = Application::shared();
    if (!app.isStatusBarHidden()) {
        // The time as the device's clock shows it, in the locale's short form.
        const auto time =
            fnd::DateFormatter::cached(fnd::DateFormatterStyle::None, fnd::DateFormatterStyle::Short);
        drawStatusBar(ctx, Rect(0, 0, dev::Screen::main().bounds().width(), dev::Screen::kStatusBarHeight),
                      app.statusBarStyle() != StatusBarStyle::Default, time->string(fnd::now()),
                      app.isNetworkActivityIndicatorVisible());
    }
}

gfx::ImagePtr renderScreen(double scale) {
    if (scale <= 0) {
        scale = dev::Screen::main().scale();
    }
    gfx::CairoContext ctx(dev::Screen::main().bounds().size, scale);
    drawScreen(ctx);
    return ctx.makeImage();
}

gfx::ImagePtr renderScreenAt(double time, double scale) {
    const auto before = Animations::presentationTime();
    Animations::setPresentationTime(time);
    auto image = renderScreen(scale);
    Animations::setPresentationTime(before);
    return image;
}

fnd::Status writeScreenPNG(const std::filesystem::path& path, double scale) {
    if (scale <= 0) {
        scale = dev::Screen::main().scale();
    }
    gfx::CairoContext ctx(dev::Screen::main().bounds().size, scale);
    drawScreen(ctx);
    return ctx.writePNG(path);
}

} // namespace ui
