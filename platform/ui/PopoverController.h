#pragma once

// A controller's view shown in a floating panel next to a rect or a bar
// button item (tablets). A tap outside the panel asks the delegate whether
// to dismiss, then dismisses and tells it; dismissing in code tells nobody.

#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace ui {

class PopoverController;
class Window;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

namespace PopoverArrowDirection {
constexpr unsigned Up = 1 << 0;
constexpr unsigned Down = 1 << 1;
constexpr unsigned Left = 1 << 2;
constexpr unsigned Right = 1 << 3;
constexpr unsigned Any = Up | Down | Left | Right;
} // namespace PopoverArrowDirection

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> vc, bool animated = false);
    // The content's size in the popover (the content's own wish unless set).
    Size popoverContentSize() const;
    void setPopoverContentSize(Size s, bool animated = false);
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> d) { delegate_ = std::move(d); }
    // Views that stay usable while the popover shows: touches on them are not taps outside.
    void setPassthroughViews(std::vector<std::shared_ptr<View>> views) { passthrough_ = std::move(views); }
    const std::vector<std::shared_ptr<View>>& passthroughViews() const { return passthrough_; }

    void presentFromRect(const Rect& rect, const std::shared_ptr<View>& inView, unsigned arrowDirections,
                         bool animated);
    void presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrowDirections,
                                  bool animated);
    void dismiss(bool animated);
    bool isPopoverVisible() const { return visible_; }
    // The arrow direction used, and the panel's frame on screen.
    unsigned arrowDirection() const { return arrow_; }
    Rect panelFrame() const;
    // Where the arrow points, on screen.
    Point arrowTip() const;

    // A tap on the screen outside the panel: the delegate is asked, then the
    // popover goes and the delegate hears of it.
    void tapOutside();

    static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();

private:
    void present(const Rect& anchorOnScreen, unsigned arrows);
    // Places the panel (and the frame drawn around it) for the content size,
    // beside the anchor on a side the arrows allow.
    void layoutPanel();
    // The content's view into the panel (its appearance begun) and out of it.
    void addContentView();
    void removeContentView();
    std::shared_ptr<ViewController> content_;
    std::optional<Size> contentSize_;
    std::weak_ptr<PopoverControllerDelegate> delegate_;
    std::vector<std::shared_ptr<View>> passthrough_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> panel_;
    std::shared_ptr<View> background_;
    Rect anchor_;
    unsigned arrows_ = 0;
    bool visible_ = false;
    unsigned arrow_ = 0;
};

} // namespace ui
