#pragma once

// The base of the headless view system: a rectangle in its superview with an
// appearance, subviews, a layout and display cycle, hit testing and touches.
// Views are owned through std::shared_ptr (a superview owns its subviews). The
// superview link is a plain pointer that the superview clears when it lets
// the view go or is destroyed; the window link is weak. Views belong to the
// main thread: building, changing, laying out, drawing and hit testing them
// elsewhere is checked in builds with checks.

#include "platform/graphics/Geometry.h"
#include "platform/ui/Animation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gfx {
class Context;
}

namespace ui {

class GestureRecognizer;
class Layer;
struct RenderCache;
using gfx::AffineTransform;
using gfx::Color;
using gfx::EdgeInsets;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

class View;
class Window;

// How a view shows its content when its size differs from the content's
// (values as the platform numbers them).
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// Which parts of a subview's frame follow a change of its superview's size.
namespace Autoresizing {
constexpr unsigned None = 0;
constexpr unsigned FlexibleLeftMargin = 1 << 0;
constexpr unsigned FlexibleWidth = 1 << 1;
constexpr unsigned FlexibleRightMargin = 1 << 2;
constexpr unsigned FlexibleTopMargin = 1 << 3;
constexpr unsigned FlexibleHeight = 1 << 4;
constexpr unsigned FlexibleBottomMargin = 1 << 5;
// Width and height follow the superview's: a view that fills its parent.
constexpr unsigned FlexibleSize = FlexibleWidth | FlexibleHeight;
} // namespace Autoresizing

// The rect `content` takes inside `bounds` under a content mode.
Rect contentRect(ContentMode mode, Size content, const Rect& bounds);

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// Motion and remote-control events (values as the platform numbers them).
enum class MotionEventSubtype { None = 0, Shake = 1 };
enum class RemoteControlEventSubtype {
    None = 0,
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    EndSeekingBackward = 107,
    BeginSeekingForward = 108,
    EndSeekingForward = 109,
};

// Told of a view's layout and display cycle: a window back end repaints
// what asked for display, an inspector follows layout passes. Observers are
// not owned; one removes itself before it goes.
class ViewObserver {
public:
    virtual ~ViewObserver() = default;
    // layoutSubviews() ran in a layout pass.
    virtual void viewDidLayoutSubviews(View&) {}
    // drawRect() drew the view's content.
    virtual void viewDidDraw(View&) {}
    // The view asked to be drawn again (setNeedsDisplay or setNeedsDisplayInRect).
    virtual void viewNeedsDisplay(View&) {}
    // A view showing a data source's content (a table) dropped what it
    // showed and asks the data source again (reloadData).
    virtual void viewDidReloadData(View&) {}
};

// How far a finger may go from where it came down and still tap. Once it
// has gone this far, in any direction, the touch is a drag: it may pan,
// scroll or swipe, and lifting it taps nothing.
constexpr double kTapSlop = 10;

// One finger on the screen. Locations are kept in window coordinates.
struct Touch {
    TouchPhase phase = TouchPhase::Began;
    Point windowLocation;
    Point previousWindowLocation;
    int tapCount = 1;
    double timestamp = 0;
    std::weak_ptr<View> view; // the view the touch began in
    std::weak_ptr<Window> window;
    // Whether the finger has stayed within kTapSlop of where it came down all
    // along, so that lifting it may still tap (the window keeps this).
    bool mayTap = true;

    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};
using TouchSet = std::vector<Touch>;

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- geometry -------------------------------------------------------
    // The frame is the bounding box of the bounds around the centre under the
    // transform; setting it with a non-identity transform keeps the transform
    // and sets the size of the bounds and the centre.
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    const Point& center() const { return center_; }
    void setCenter(const Point& center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // --- appearance -----------------------------------------------------
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    const Rect& contentStretch() const { return contentStretch_; }
    void setContentStretch(const Rect& r) { contentStretch_ = r; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }

    // --- animation (see Animation.h) -----------------------------------------
    // The model value of an animatable property (a custom one has none: 0).
    AnimatedValue modelValue(AnimatedProperty property) const;
    // What is shown of it at `time` on the loop's clock: the value on its
    // way while a presentation animation runs, else the model value.
    AnimatedValue presentedValue(AnimatedProperty property, double time) const;
    void addPresentationAnimation(PropertyAnimation animation);
    bool hasPresentationAnimations() const { return animations_ && !animations_->empty(); }
    void removePresentationAnimations();
    // A value of the view's own drawing (a switch's knob) that moves from
    // `from` to `to` with the animation in progress; drawRect reads it with
    // presentationValue(key, its model value).
    void animateValue(const std::string& key, double from, double to);
    double presentationValue(const std::string& key, double modelValue) const;

    // --- layer ------------------------------------------------------------
    // The view's layer, made on first use by makeLayer(). Its anchor point
    // places the centre in the bounds (frames and transforms follow it).
    std::shared_ptr<Layer> layer();
    // The layer if it has been made (the renderer's fast path when not).
    Layer* existingLayer() const { return layer_.get(); }

    // --- identity and interaction ----------------------------------------
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    // This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(long tag);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool v) { multipleTouchEnabled_ = v; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool v) { exclusiveTouch_ = v; }

    // --- accessibility ----------------------------------------------------
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool v) { accessibilityElement_ = v; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string s) { accessibilityValue_ = std::move(s); }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityIdentifier_ = std::move(s); }
    // The accessibility frame (screen coordinates); defaults to the view's frame on screen.
    Rect accessibilityFrame() const;
    void setAccessibilityFrame(std::optional<Rect> r) { accessibilityFrame_ = r; }

    // --- hierarchy ------------------------------------------------------
    // Null when detached (and while the superview is not owned by a shared_ptr).
    std::shared_ptr<View> superview() const;
    View* superviewPointer() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window the view is in (the view itself for a window); null when detached.
    std::shared_ptr<Window> window() const;
    // Adding a view that already is a subview brings it to the front. Adding
    // the view itself or one of its ancestors throws std::invalid_argument.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviews(std::size_t a, std::size_t b);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;

    // Hooks, called around moves in the tree.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // --- layout and display -----------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view if it needs it, then its subviews, top down.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual void setNeedsDisplay();
    virtual void setNeedsDisplayInRect(const Rect& r);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view's own content into `ctx`, in bounds coordinates.
    virtual void drawRect(gfx::Context& ctx, const Rect& rect) {}
    virtual Size sizeThatFits(const Size& size) const;
    void sizeToFit();

    // Renders drawRect and clears the display flag (the renderer calls this).
    void displayInContext(gfx::Context& ctx);

    // A view that rasterizes draws its subtree once into a picture of its
    // own, at the scale it is shown at, and shows that picture until
    // something in the subtree changes: moving the view only moves the
    // picture (a table's rows while it scrolls). Only an opaque view whose
    // drawing stays inside its bounds, shown whole-pixel aligned and fully
    // opaque, shows a picture; others are drawn as usual.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool rasterize);
    // A number that changes whenever something the subtree draws changes:
    // the view's own drawing or bounds, or a descendant's drawing or place
    // (not the view's own place in its superview).
    std::uint64_t drawingStamp() const { return drawingStamp_; }
    // What the renderer keeps of the view's last drawing (RenderCache.h).
    RenderCache& renderCache();
    RenderCache* existingRenderCache() const { return renderCache_.get(); }

    // Observers of the layout and display cycle, told in the order added.
    void addObserver(ViewObserver* observer);
    void removeObserver(ViewObserver* observer);

    // --- coordinates ------------------------------------------------------
    // A null view means the window (or, when detached, the root of the tree).
    Point convertPointToView(const Point& p, const View* view) const;
    Point convertPointFromView(const Point& p, const View* view) const;
    Rect convertRectToView(const Rect& r, const View* view) const;
    Rect convertRectFromView(const Rect& r, const View* view) const;
    // The map from this view's bounds coordinates to its superview's.
    AffineTransform transformToSuperview() const;
    // The map from bounds coordinates to the coordinates of the root's superview
    // (for a window: the screen).
    AffineTransform transformToRootParent() const;

    // --- hit testing and events --------------------------------------------
    // The deepest visible, interactive descendant containing `p` (bounds coordinates).
    virtual std::shared_ptr<View> hitTest(const Point& p);
    virtual bool pointInside(const Point& p) const;
    virtual void touchesBegan(const TouchSet& touches) { forwardTouches(touches, &View::touchesBegan); }
    virtual void touchesMoved(const TouchSet& touches) { forwardTouches(touches, &View::touchesMoved); }
    virtual void touchesEnded(const TouchSet& touches) { forwardTouches(touches, &View::touchesEnded); }
    virtual void touchesCancelled(const TouchSet& touches) {
        forwardTouches(touches, &View::touchesCancelled);
    }

    // A mouse wheel or a trackpad turned over the view (the desktop's
    // scrolling), `delta` in points of content to move by (positive: the
    // content moves up or left), at `location` (bounds coordinates). Whether
    // the view took it; the window offers an untaken one to the superview.
    virtual bool scrollWheel(const Point& delta, const Point& location) { return false; }

    // Motion and remote-control events go to the first responder (or the key
    // window) and up the superview chain until a view handles them.
    virtual void motionBegan(MotionEventSubtype m) {
        if (superview_)
            superview_->motionBegan(m);
    }
    virtual void motionEnded(MotionEventSubtype m) {
        if (superview_)
            superview_->motionEnded(m);
    }
    virtual void motionCancelled(MotionEventSubtype m) {
        if (superview_)
            superview_->motionCancelled(m);
    }
    virtual void remoteControlReceived(RemoteControlEventSubtype e) {
        if (superview_)
            superview_->remoteControlReceived(e);
    }

    // --- gesture recognisers ------------------------------------------------
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }

    // --- responders -------------------------------------------------------
    virtual bool canBecomeFirstResponder() const { return false; }
    // Views that type text: the keyboard shows while one is the first responder.
    virtual bool isTextInput() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The view controller whose view this is, or the next one up the tree.
    std::shared_ptr<class ViewController> nextViewController() const;
    // Set by the view controller that owns the view.
    void setViewController(const std::weak_ptr<class ViewController>& vc) { viewController_ = vc; }

    // Ends editing of the first responder within this view.
    bool endEditing(bool force);

    // A short description of the view and its subtree, for test failures.
    std::string treeDescription(int indent = 0) const;
    virtual std::string className() const { return "View"; }

protected:
    // The layer class of the view: views backed by a gradient or shape layer
    // return one here.
    virtual std::shared_ptr<Layer> makeLayer() const;
    // Called after the bounds size changed (before subviews are resized).
    virtual void boundsSizeDidChange(const Size& oldSize) {}
    void forwardTouches(const TouchSet& touches, void (View::*fn)(const TouchSet&));
    // Tells the observers that the view reloaded its data.
    void notifyDidReloadData();
    // Puts `view` (null: none) in `slot` in place of the subview kept there,
    // inserted at `index` among the subviews, or in front without one.
    void replaceSubview(std::shared_ptr<View>& slot, std::shared_ptr<View> view,
                        std::optional<std::size_t> index = std::nullopt);

private:
    friend class Window;
    friend class Layer;
    // Something the view draws itself changed (its drawing, bounds or
    // subviews): its subtree's stamp and its ancestors' change, and the
    // screen draws again what the view's drawing can reach.
    void drawingChanged();
    // The view's place, transform, opacity or visibility in its superview
    // changed: its ancestors' stamps change and the screen draws again what
    // the superview's drawing can reach (a window: the whole screen).
    void placeChanged();
    void setBoundsInternal(const Rect& b);
    // Called before an animatable property changes: inside an animation the
    // value shown so far is kept as where its presentation animation starts.
    void willChange(AnimatedProperty property);
    void resizeWithOldSuperviewSize(const Size& oldSize);
    void insertAt(const std::shared_ptr<View>& view, std::size_t index);
    void detachFromParent();
    void propagateWindow(Window* newWindow);
    Point anchorPoint() const;

    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    std::optional<Color> backgroundColor_;
    bool clipsToBounds_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Rect contentStretch_{0, 0, 1, 1};
    unsigned autoresizingMask_ = Autoresizing::None;
    bool autoresizesSubviews_ = true;
    long tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    bool accessibilityElement_ = false;
    std::string accessibilityLabel_;
    std::string accessibilityValue_;
    std::string accessibilityIdentifier_;
    std::optional<Rect> accessibilityFrame_;

    View* superview_ = nullptr; // not owning; cleared when the superview goes
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    std::weak_ptr<Window> window_;
    std::weak_ptr<class ViewController> viewController_;
    std::shared_ptr<Layer> layer_;
    std::unique_ptr<std::vector<PropertyAnimation>> animations_;

    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool shouldRasterize_ = false;
    std::uint64_t drawingStamp_ = 0;
    std::unique_ptr<RenderCache> renderCache_;
    std::vector<ViewObserver*> observers_;
};

// The view and all its descendants, depth first in subview order.
void forEachView(const std::shared_ptr<View>& root,
                 const std::function<void(const std::shared_ptr<View>&)>& fn);
// The first view of the tree (depth first) for which `pred` holds.
std::shared_ptr<View> findView(const std::shared_ptr<View>& root,
                               const std::function<bool(const View&)>& pred);
// Whether the view and all its ancestors are shown (not hidden, alpha >= 0.01).
bool isVisibleInTree(const View& view);

} // namespace ui
