#pragma once

// Layers: the compositing properties behind every view (corner radius,
// border, masking, shadow, 3-D transform), gradient and shape layers, plain
// sublayers, and recorded transitions.
//
// Each view has one layer (View::layer(), made by the view's makeLayer(), so
// a view chooses its layer class). For a view's layer the geometry, background
// colour, opacity, hidden flag and masking are the view's own (bounds, centre,
// backgroundColor, alpha, isHidden, clipsToBounds): the two always agree.
// Plain layers (added with addSublayer) keep their own.
//
// The renderer (Renderer.h) draws layers. A 3-D transform whose projection is
// affine is drawn exactly; one with perspective is drawn with the affine map
// that best fits (least squares) where the layer's four corners project: the
// layer's outline lands close to the true projection but its inside is not
// warped. Layers with a corner at or behind the eye are not drawn. The 3-D
// transform changes drawing only: hit testing and frames use the view's
// affine transform.
//
// A layer keeps each transition under its key until the run loop's clock
// passes its duration, then calls its completion. A desktop window draws it:
// what the layer's view showed before ("fade": fading out over the new
// content; "push", "moveIn", "reveal": sliding, with a subtype naming the
// side the new content comes from).

#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Transform3D.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

using gfx::Color;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

class View;

// A path kept as its elements, replayed onto a context when drawn.
class Path {
public:
    void moveTo(Point p);
    void addLineTo(Point p);
    void addArc(Point center, double radius, double startAngle, double endAngle, gfx::ArcDirection direction);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void closePath();
    bool isEmpty() const { return elements_.empty(); }
    // A box holding every point of the path (arcs count as their whole circle).
    Rect boundingBox() const;
    // Adds the elements to the context's current path.
    void addToContext(gfx::Context& ctx) const;
    bool operator==(const Path&) const = default;

private:
    enum class Kind { Move, Line, Arc, Rect, Ellipse, RoundedRect, Close };
    struct Element {
        Kind kind;
        Point point;
        Rect rect;
        double radius = 0, startAngle = 0, endAngle = 0;
        gfx::ArcDirection direction = gfx::ArcDirection::Increasing;
        bool operator==(const Element&) const = default;
    };
    std::vector<Element> elements_;
};

// A transition recorded on a layer: "fade", "push", "moveIn" or "reveal"
// (other types are recorded and complete the same way, drawn as a fade).
struct Transition {
    std::string type = "fade";
    // "fromRight", "fromLeft", "fromTop" or "fromBottom": where the new content comes from.
    std::string subtype = "fromRight";
    double duration = 0.25;
    std::string timingFunction = "easeInEaseOut";
    // Called once: with true when the duration has passed on the run loop's
    // clock, with false when the transition is removed or replaced first.
    std::function<void(bool finished)> completion;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The view this layer backs; null for a plain layer (or once the view is gone).
    View* view() const { return view_; }

    // --- geometry (a view's layer: the view's bounds and centre) ------------
    Rect bounds() const;
    void setBounds(const Rect& r);
    Point position() const;
    void setPosition(const Point& p);
    // Where the position sits in the bounds, in unit coordinates ((0.5, 0.5):
    // the middle). Transforms turn about it. Changing it keeps the position.
    const Point& anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(const Point& p);
    // The box of the untransformed bounds placed at the position.
    Rect frame() const;
    void setFrame(const Rect& r);
    const Transform3D& transform() const { return transform_; }
    void setTransform(const Transform3D& t) {
        transform_ = t;
        shownChanged();
    }
    // Applied to the sublayers (and a view's subviews), about the anchor point.
    const Transform3D& sublayerTransform() const { return sublayerTransform_; }
    void setSublayerTransform(const Transform3D& t) {
        sublayerTransform_ = t;
        shownChanged();
    }

    // --- appearance ---------------------------------------------------------
    bool isHidden() const;
    void setHidden(bool hidden);
    double opacity() const;
    void setOpacity(double opacity);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    // Clips the content and sublayers to the (rounded) bounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    // Rounds the background, the border and, when masking, everything inside.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) {
        cornerRadius_ = r;
        shownChanged();
    }
    // Drawn inside the bounds, above the content and the sublayers.
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) {
        borderWidth_ = w;
        shownChanged();
    }
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) {
        borderColor_ = c;
        shownChanged();
    }

    // --- shadow (drawn when the opacity is above 0) -------------------------
    const Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c) {
        shadowColor_ = c;
        shownChanged();
    }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) {
        shadowOpacity_ = o;
        shownChanged();
    }
    const Size& shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const Size& s) {
        shadowOffset_ = s;
        shownChanged();
    }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) {
        shadowRadius_ = r;
        shownChanged();
    }
    // The shadow's shape; without one the (rounded) bounds cast it.
    const std::optional<Path>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<Path> p) {
        shadowPath_ = std::move(p);
        shownChanged();
    }

    // --- sublayers ------------------------------------------------------------
    // Plain layers drawn in this layer's bounds coordinates. For a view's layer
    // the list holds only the added layers; the view's subviews draw in the
    // order they take among them: an added layer goes above every subview, an
    // inserted one below the subview it was inserted under.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    // Adding a layer that backs a view, or this layer or one above it, throws
    // std::invalid_argument. A layer in another superlayer moves here.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    // `index` counts the subviews of a view's layer too, as they are drawn.
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();
    // The layers and subviews in drawing order (exactly one of each pair is set).
    struct Item {
        Layer* layer = nullptr;
        View* view = nullptr;
    };
    std::vector<Item> drawingOrder() const;

    // --- transitions ------------------------------------------------------------
    // Records the transition under the key (an earlier one under it is
    // removed); it completes when its duration has passed on the run loop's
    // clock (on the next turn when animations are disabled).
    void addAnimation(Transition transition, const std::string& key);
    const Transition* animationForKey(const std::string& key) const;
    // A transition under way: when it began (the loop's clock) and what the
    // view showed before it (when a display was showing it).
    struct TransitionInFlight {
        const Transition* transition = nullptr;
        double start = 0;
        gfx::ImagePtr before;
    };
    std::vector<TransitionInFlight> transitionsInFlight() const;
    bool hasTransitionsInFlight() const { return !animations_.empty(); }
    // How a display captures what a view shows now (null: none is shown).
    static void setSnapshotProvider(std::function<gfx::ImagePtr(const View&)> provider);
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

    // --- content ------------------------------------------------------------------
    // Draws the layer's own content (above the background) in bounds coordinates.
    virtual void drawContent(gfx::Context& ctx) const {}
    virtual std::string className() const { return "Layer"; }

protected:
    // Something the layer shows changed: the screen draws again what it reaches.
    void shownChanged();

private:
    friend class View;
    void attachView(View* v) { view_ = v; }
    void detachView();
    void insertAt(const std::shared_ptr<Layer>& layer, std::size_t index);
    void finishAnimation(const std::string& key, std::uint64_t serial, bool finished);

    View* view_ = nullptr;
    Rect bounds_;
    Point position_;
    Point anchorPoint_{0.5, 0.5};
    Transform3D transform_;
    Transform3D sublayerTransform_;
    bool hidden_ = false;
    double opacity_ = 1;
    std::optional<Color> backgroundColor_;
    bool masksToBounds_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<Path> shadowPath_;

    std::vector<std::shared_ptr<Layer>> sublayers_;
    // For a view's layer: the subview each added layer is drawn just below
    // (none: above all subviews).
    std::map<const Layer*, std::weak_ptr<View>> below_;
    std::weak_ptr<Layer> superlayer_;

    struct Running {
        Transition transition;
        std::uint64_t performId = 0;
        std::uint64_t serial = 0;
        double start = 0;
        gfx::ImagePtr before;
    };
    std::map<std::string, Running> animations_;
    std::uint64_t nextSerial_ = 1;
};

// A layer painted with a linear (or radial) gradient over its bounds.
class GradientLayer : public Layer {
public:
    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> c) {
        colors_ = std::move(c);
        shownChanged();
    }
    // Stops between 0 and 1, one per colour; empty (or a different count): evenly spaced.
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> l) {
        locations_ = std::move(l);
        shownChanged();
    }
    // In unit coordinates of the bounds: (0.5, 0) to (0.5, 1) runs top to bottom.
    const Point& startPoint() const { return startPoint_; }
    void setStartPoint(const Point& p) {
        startPoint_ = p;
        shownChanged();
    }
    const Point& endPoint() const { return endPoint_; }
    void setEndPoint(const Point& p) {
        endPoint_ = p;
        shownChanged();
    }
    // "axial", or "radial" (centred on the start point, reaching the end point).
    const std::string& type() const { return type_; }
    void setType(std::string t) {
        type_ = std::move(t);
        shownChanged();
    }

    void drawContent(gfx::Context& ctx) const override;
    std::string className() const override { return "GradientLayer"; }

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point startPoint_{0.5, 0};
    Point endPoint_{0.5, 1};
    std::string type_ = "axial";
};

// A layer that fills and strokes a path (in its bounds coordinates).
class ShapeLayer : public Layer {
public:
    const std::optional<Path>& path() const { return path_; }
    void setPath(std::optional<Path> p) {
        path_ = std::move(p);
        shownChanged();
    }
    // Black by default; empty: no fill.
    const std::optional<Color>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> c) {
        fillColor_ = c;
        shownChanged();
    }
    // None by default.
    const std::optional<Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> c) {
        strokeColor_ = c;
        shownChanged();
    }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) {
        lineWidth_ = w;
        shownChanged();
    }
    gfx::FillRule fillRule() const { return fillRule_; }
    void setFillRule(gfx::FillRule r) {
        fillRule_ = r;
        shownChanged();
    }

    void drawContent(gfx::Context& ctx) const override;
    std::string className() const override { return "ShapeLayer"; }

private:
    std::optional<Path> path_;
    std::optional<Color> fillColor_ = Color::black();
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1;
    gfx::FillRule fillRule_ = gfx::FillRule::NonZero;
};

// Fades the layer from what it shows now to what it draws next, over
// `duration` seconds with ease-in-ease-out timing.
void addFadeTransition(Layer& layer, double duration, const std::string& key = "fade");

} // namespace ui
