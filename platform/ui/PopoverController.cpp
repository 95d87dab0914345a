#include "platform/ui/PopoverController.h"

#include "platform/device/Screen.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

namespace {

std::vector<std::shared_ptr<PopoverController>>& shownPopovers() {
    static std::vector<std::shared_ptr<PopoverController>> list;
    return list;
}

// The rest of the screen around a popover: a tap there is a tap outside.
class OutsideView : public View {
public:
    OutsideView(const Rect& frame, std::weak_ptr<PopoverController> popover)
        : View(frame), popover_(std::move(popover)) {}
    // Passthrough views show through: touches there go to the windows below.
    std::shared_ptr<View> hitTest(const Point& p) override {
        if (auto popover = popover_.lock()) {
            const Point onScreen = transformToRootParent().apply(p);
            for (auto& v : popover->passthroughViews()) {
                if (v && v->window() && v->transformToRootParent().apply(v->bounds()).contains(onScreen)) {
                    return nullptr;
                }
            }
        }
        return View::hitTest(p);
    }
    void touchesEnded(const TouchSet&) override {
        if (auto p = popover_.lock()) {
            p->tapOutside();
        }
    }
    std::string className() const override { return "PopoverOutsideView"; }

private:
    std::weak_ptr<PopoverController> popover_;
};

// The popover's window: only its subviews take touches.
class PopoverWindow : public Window {
public:
    std::shared_ptr<View> hitTest(const Point& p) override {
        auto hit = Window::hitTest(p);
        return hit.get() == this ? nullptr : hit;
    }
    std::string className() const override { return "PopoverWindow"; }
};

constexpr double kArrow = 13;         // how far the arrow reaches out of the frame
constexpr double kArrowHalfBase = 15; // half the arrow's width where it meets the frame
constexpr double kFrameRadius = 9;    // the frame's rounded corners
constexpr double kFrameWidth = 8;     // the frame around the content

// The popover's dark frame behind its content: a rounded body with a light
// sheen at the top and the arrow pointing at the anchor, in one gradient.
class PopoverBackgroundView : public View {
public:
    PopoverBackgroundView() : View(Rect()) { setOpaque(false); }

    // Around `body` (on screen), with the arrow on the side `arrow` says
    // (arrow left: the anchor is on the body's left), its tip towards `anchor`.
    void place(const Rect& body, unsigned arrow, const Rect& anchor) {
        Rect frame = body;
        if (arrow == PopoverArrowDirection::Up) {
            frame = Rect(body.x(), body.y() - kArrow, body.width(), body.height() + kArrow);
        } else if (arrow == PopoverArrowDirection::Down) {
            frame = Rect(body.x(), body.y(), body.width(), body.height() + kArrow);
        } else if (arrow == PopoverArrowDirection::Left) {
            frame = Rect(body.x() - kArrow, body.y(), body.width() + kArrow, body.height());
        } else if (arrow == PopoverArrowDirection::Right) {
            frame = Rect(body.x(), body.y(), body.width() + kArrow, body.height());
        }
        setFrame(frame);
        body_ = Rect(body.x() - frame.x(), body.y() - frame.y(), body.width(), body.height());
        arrow_ = arrow;
        // Along the body's edge: the tip at the anchor's middle and the base
        // beside it, both kept off the rounded corners (near a corner the
        // arrow leans towards its anchor).
        const bool vertical = arrow == PopoverArrowDirection::Up || arrow == PopoverArrowDirection::Down;
        const double along = vertical ? anchor.midX() - body.x() : anchor.midY() - body.y();
        const double length = vertical ? body.width() : body.height();
        if (length <= 2 * kFrameRadius) {
            tipAt_ = baseFrom_ = baseTo_ = length / 2;
        } else {
            const double low = kFrameRadius, high = length - kFrameRadius;
            tipAt_ = std::clamp(along, low, high);
            baseFrom_ = std::clamp(tipAt_ - kArrowHalfBase, low, high);
            baseTo_ = std::clamp(tipAt_ + kArrowHalfBase, low, high);
        }
        setNeedsDisplay();
    }

    // The arrow's tip on screen.
    Point tip() const {
        const Rect b = body_.offsetBy(frame().x(), frame().y());
        if (arrow_ == PopoverArrowDirection::Up) {
            return {b.x() + tipAt_, b.y() - kArrow};
        }
        if (arrow_ == PopoverArrowDirection::Down) {
            return {b.x() + tipAt_, b.maxY() + kArrow};
        }
        if (arrow_ == PopoverArrowDirection::Left) {
            return {b.x() - kArrow, b.y() + tipAt_};
        }
        return {b.maxX() + kArrow, b.y() + tipAt_};
    }

    void drawRect(gfx::Context& ctx, const Rect&) override {
        const gfx::Gradient sheen = gfx::Gradient::make(
            {gfx::Color::fromRGBA255(74, 88, 118, 0.97), gfx::Color::fromRGBA255(30, 40, 62, 0.97),
             gfx::Color::fromRGBA255(20, 30, 50, 0.97)},
            {0, std::min(1.0, 44 / std::max(1.0, bounds().height())), 1});
        const gfx::Point top(0, 0), bottom(0, bounds().height());
        const unsigned extend = gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd;

        ctx.saveGState();
        addRoundedRect(ctx, body_, kFrameRadius);
        ctx.clip();
        ctx.drawLinearGradient(sheen, top, bottom, extend);
        ctx.restoreGState();

        if (arrow_ == 0) {
            return;
        }
        ctx.saveGState();
        ctx.beginPath();
        const Rect& b = body_;
        // The base 1 point inside the body, so the two shapes meet without a seam.
        if (arrow_ == PopoverArrowDirection::Up) {
            ctx.moveTo({b.x() + baseFrom_, b.y() + 1});
            ctx.addLineTo({b.x() + tipAt_, b.y() - kArrow});
            ctx.addLineTo({b.x() + baseTo_, b.y() + 1});
        } else if (arrow_ == PopoverArrowDirection::Down) {
            ctx.moveTo({b.x() + baseFrom_, b.maxY() - 1});
            ctx.addLineTo({b.x() + tipAt_, b.maxY() + kArrow});
            ctx.addLineTo({b.x() + baseTo_, b.maxY() - 1});
        } else if (arrow_ == PopoverArrowDirection::Left) {
            ctx.moveTo({b.x() + 1, b.y() + baseFrom_});
            ctx.addLineTo({b.x() - kArrow, b.y() + tipAt_});
            ctx.addLineTo({b.x() + 1, b.y() + baseTo_});
        } else {
            ctx.moveTo({b.maxX() - 1, b.y() + baseFrom_});
            ctx.addLineTo({b.maxX() + kArrow, b.y() + tipAt_});
            ctx.addLineTo({b.maxX() - 1, b.y() + baseTo_});
        }
        ctx.closePath();
        ctx.clip();
        ctx.drawLinearGradient(sheen, top, bottom, extend);
        ctx.restoreGState();
    }
    std::string className() const override { return "PopoverBackgroundView"; }

private:
    static void addRoundedRect(gfx::Context& ctx, const Rect& r, double radius) {
        ctx.beginPath();
        ctx.moveTo({r.x() + radius, r.y()});
        ctx.addArcToPoint({r.maxX(), r.y()}, {r.maxX(), r.maxY()}, radius);
        ctx.addArcToPoint({r.maxX(), r.maxY()}, {r.x(), r.maxY()}, radius);
        ctx.addArcToPoint({r.x(), r.maxY()}, {r.x(), r.y()}, radius);
        ctx.addArcToPoint({r.x(), r.y()}, {r.maxX(), r.y()}, radius);
        ctx.closePath();
    }

    Rect body_;
    unsigned arrow_ = 0;
    double tipAt_ = 0, baseFrom_ = 0, baseTo_ = 0;
};

} // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {}

PopoverController::~PopoverController() = default;

void PopoverController::setContentViewController(std::shared_ptr<ViewController> vc, bool) {
    if (visible_ && content_ && panel_) {
        removeContentView();
    }
    content_ = std::move(vc);
    if (visible_ && content_ && panel_) {
        addContentView();
        content_->endAppearanceTransition();
    }
}

void PopoverController::addContentView() {
    auto v = content_->view();
    v->setFrame(panel_->bounds().insetBy(kFrameWidth, kFrameWidth));
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    content_->beginAppearanceTransition(true, false);
    panel_->addSubview(v);
}

void PopoverController::removeContentView() {
    content_->beginAppearanceTransition(false, false);
    if (content_->isViewLoaded()) {
        content_->view()->removeFromSuperview();
    }
    content_->endAppearanceTransition();
}

Size PopoverController::popoverContentSize() const {
    if (contentSize_) {
        return *contentSize_;
    }
    return content_ ? content_->contentSizeForViewInPopover() : Size(320, 1100);
}

void PopoverController::setPopoverContentSize(Size s, bool) {
    contentSize_ = s;
    // A shown popover takes the new size where it stands (the content follows the frame).
    if (visible_ && panel_) {
        layoutPanel();
    }
}

Rect PopoverController::panelFrame() const {
    return panel_ ? panel_->frame() : Rect();
}

Point PopoverController::arrowTip() const {
    return background_ ? static_cast<const PopoverBackgroundView&>(*background_).tip() : Point();
}

void PopoverController::presentFromRect(const Rect& rect, const std::shared_ptr<View>& inView,
                                        unsigned arrows, bool) {
    const Rect anchor = inView ? inView->transformToRootParent().apply(rect) : rect;
    present(anchor, arrows);
}

void PopoverController::presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrows,
                                                 bool) {
    std::shared_ptr<View> anchorView = item ? item->customView() : nullptr;
    const Rect anchor =
        anchorView ? anchorView->transformToRootParent().apply(anchorView->bounds()) : Rect(0, 20, 44, 44);
    present(anchor, arrows);
}

void PopoverController::present(const Rect& anchor, unsigned arrows) {
    if (visible_) {
        dismiss(false);
    }
    auto self = shared_from_this();
    anchor_ = anchor;
    arrows_ = arrows;
    window_ = std::make_shared<PopoverWindow>();
    window_->setWindowLevel(WindowLevel::Normal + 1);
    window_->addSubview(std::make_shared<OutsideView>(window_->bounds(), self));
    background_ = std::make_shared<PopoverBackgroundView>();
    window_->addSubview(background_);
    panel_ = std::make_shared<View>(Rect());
    window_->addSubview(panel_);
    layoutPanel();
    visible_ = true;
    shownPopovers().push_back(self);
    if (content_) {
        addContentView();
        window_->makeKeyAndVisible();
        content_->endAppearanceTransition();
    } else {
        window_->makeKeyAndVisible();
    }
}

void PopoverController::layoutPanel() {
    const Rect& anchor = anchor_;
    const unsigned arrows = arrows_;
    const Rect screen = dev::Screen::main().bounds();
    // Clear of the status bar and 5 points from the screen's edges.
    const Rect area = dev::Screen::main().applicationFrame().insetBy(5, 5);
    Size size = popoverContentSize();
    size = Size(std::min(size.width + 2 * kFrameWidth, area.width()),
                std::min(size.height + 2 * kFrameWidth, area.height()));
    // Below the anchor when it fits (arrow up), else above, else beside.
    Rect frame;
    if ((arrows & PopoverArrowDirection::Up) &&
        anchor.maxY() + kArrow + std::min(size.height, 200.0) <= area.maxY()) {
        arrow_ = PopoverArrowDirection::Up;
        const double h = std::min(size.height, area.maxY() - anchor.maxY() - kArrow);
        frame = Rect(anchor.midX() - size.width / 2, anchor.maxY() + kArrow, size.width, h);
    } else if (arrows & PopoverArrowDirection::Down) {
        arrow_ = PopoverArrowDirection::Down;
        const double h = std::min(size.height, anchor.minY() - kArrow - area.y());
        frame = Rect(anchor.midX() - size.width / 2, anchor.minY() - kArrow - h, size.width, h);
    } else {
        // Beside the anchor: on its right (arrow left) or its left (arrow
        // right); with both allowed, on the side where it fits, else where
        // there is more room, so the anchor stays in view.
        const double roomRight = screen.width() - 5 - (anchor.maxX() + kArrow);
        const double roomLeft = anchor.minX() - kArrow - 5;
        bool onRight = (arrows & PopoverArrowDirection::Left) != 0;
        if (onRight && (arrows & PopoverArrowDirection::Right) && roomRight < size.width) {
            onRight = roomLeft < size.width && roomRight >= roomLeft;
        }
        if (onRight) {
            arrow_ = PopoverArrowDirection::Left;
            frame = Rect(anchor.maxX() + kArrow, anchor.midY() - size.height / 2, size.width, size.height);
        } else {
            arrow_ = PopoverArrowDirection::Right;
            frame = Rect(anchor.minX() - kArrow - size.width, anchor.midY() - size.height / 2, size.width,
                         size.height);
        }
    }
    frame.origin.x = std::clamp(frame.x(), area.x(), std::max(area.x(), area.maxX() - frame.width()));
    frame.origin.y = std::clamp(frame.y(), area.y(), std::max(area.y(), area.maxY() - frame.height()));
    frame.size.height = std::max(0.0, frame.height());
    panel_->setFrame(frame);
    static_cast<PopoverBackgroundView&>(*background_).place(frame, arrow_, anchor);
}

void PopoverController::dismiss(bool) {
    if (!visible_) {
        return;
    }
    auto self = shared_from_this();
    visible_ = false;
    auto& list = shownPopovers();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (content_) {
        removeContentView();
    }
    if (window_) {
        window_->setHidden(true);
        window_.reset();
    }
    panel_.reset();
    background_.reset();
    auto windows = Window::windows();
    if (!windows.empty()) {
        windows.back()->makeKeyWindow();
    }
}

void PopoverController::tapOutside() {
    if (!visible_) {
        return;
    }
    auto self = shared_from_this();
    auto d = delegate_.lock();
    if (d && !d->popoverControllerShouldDismissPopover(*this)) {
        return;
    }
    dismiss(true);
    if (d) {
        d->popoverControllerDidDismissPopover(*this);
    }
}

std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() {
    return shownPopovers();
}

} // namespace ui
