#include "platform/ui/PopoverController.h"

#include "platform/device/Screen.h"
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

constexpr double kArrow = 13;

} // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {}

PopoverController::~PopoverController() = default;

void PopoverController::setContentViewController(std::shared_ptr<ViewController> vc, bool) {
    if (visible_ && content_ && panel_) {
        content_->beginAppearanceTransition(false, false);
        if (content_->isViewLoaded()) {
            content_->view()->removeFromSuperview();
        }
        content_->endAppearanceTransition();
    }
    content_ = std::move(vc);
    if (visible_ && content_ && panel_) {
        auto v = content_->view();
        v->setFrame(panel_->bounds().insetBy(8, 8));
        v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        content_->beginAppearanceTransition(true, false);
        panel_->addSubview(v);
        content_->endAppearanceTransition();
    }
}

Size PopoverController::popoverContentSize() const {
    if (contentSize_) {
        return *contentSize_;
    }
    return content_ ? content_->contentSizeForViewInPopover() : Size(320, 1100);
}

void PopoverController::setPopoverContentSize(Size s, bool) {
    contentSize_ = s;
}

Rect PopoverController::panelFrame() const {
    return panel_ ? panel_->frame() : Rect();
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
    const Rect screen = Screen::main().bounds();
    Size size = popoverContentSize();
    size = Size(std::min(size.width + 16, screen.width() - 10), size.height + 16);
    // Below the anchor when it fits (arrow up), else above, else beside.
    Rect frame;
    const double maxHeight = screen.height() - 10;
    if ((arrows & PopoverArrowDirection::Up) &&
        anchor.maxY() + kArrow + std::min(size.height, 200.0) <= maxHeight) {
        arrow_ = PopoverArrowDirection::Up;
        const double h = std::min(size.height, maxHeight - anchor.maxY() - kArrow);
        frame = Rect(anchor.midX() - size.width / 2, anchor.maxY() + kArrow, size.width, h);
    } else if (arrows & PopoverArrowDirection::Down) {
        arrow_ = PopoverArrowDirection::Down;
        const double h = std::min(size.height, anchor.minY() - kArrow - 10);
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
    frame.origin.x = std::clamp(frame.x(), 5.0, std::max(5.0, screen.width() - 5 - frame.width()));
    frame.origin.y = std::clamp(frame.y(), 5.0, std::max(5.0, screen.height() - 5 - frame.height()));
    frame.size.height = std::max(0.0, frame.height());

    window_ = std::make_shared<PopoverWindow>();
    window_->setWindowLevel(WindowLevel::Normal + 1);
    window_->addSubview(std::make_shared<OutsideView>(window_->bounds(), self));
    panel_ = std::make_shared<View>(frame);
    panel_->setBackgroundColor(Color::fromRGBA255(20, 30, 50, 0.95));
    window_->addSubview(panel_);
    visible_ = true;
    shownPopovers().push_back(self);
    if (content_) {
        auto v = content_->view();
        v->setFrame(panel_->bounds().insetBy(8, 8));
        v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        content_->beginAppearanceTransition(true, false);
        panel_->addSubview(v);
        window_->makeKeyAndVisible();
        content_->endAppearanceTransition();
    } else {
        window_->makeKeyAndVisible();
    }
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
        content_->beginAppearanceTransition(false, false);
        if (content_->isViewLoaded()) {
            content_->view()->removeFromSuperview();
        }
        content_->endAppearanceTransition();
    }
    if (window_) {
        window_->setHidden(true);
        window_.reset();
    }
    panel_.reset();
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

void PopoverController::removeAll() {
    auto list = shownPopovers();
    for (auto& p : list) {
        p->dismiss(false);
    }
    shownPopovers().clear();
}

} // namespace ui
