#pragma once

// A screen's controller: owns its view (made on first use by loadView), gets
// the appearance calls, has a title and navigation item, child controllers
// and modal presentation (full screen, form sheet, current context).

#include "platform/device/Device.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class NavigationController;
class Window;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 4,
    LandscapeRight = 3
};

// How long animated transitions (push, pop, present, dismiss) take on the run loop's clock.
constexpr double kTransitionDuration = 0.35;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    // Controllers' views start below the status and navigation bars; they
    // are never laid out under them (the device has no extended layout).
    static constexpr bool kLaysOutUnderBars = dev::Device::kViewControllersLayOutUnderBars;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void setView(std::shared_ptr<View> view);
    // Makes a plain view the size of the screen's application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
        return o == InterfaceOrientation::Portrait;
    }
    // The interface turns (Application::rotateInterface): before the screen
    // turns; inside the turn's animation, once the screen and the views have
    // their new sizes; and after the animation. Each passes the call on to the
    // child controllers.
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration);
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration);
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from);

    // Appearance: what the view's life-cycle stage is, driven by containers,
    // windows and presentation. Calls that would repeat a stage are ignored.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // The children whose appearance follows this controller's.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;

    // Setting the title sets the navigation item's title too.
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    NavigationItem& navigationItem() { return *navigationItem_; }
    const std::shared_ptr<NavigationItem>& navigationItemPtr() const { return navigationItem_; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // A bar button item that toggles editing ("Edit" / "Done").
    std::shared_ptr<BarButtonItem> editButtonItem();

    Size contentSizeForViewInPopover() const { return contentSizeForViewInPopover_; }
    void setContentSizeForViewInPopover(Size s) { contentSizeForViewInPopover_ = s; }

    // --- containment --------------------------------------------------------
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    // The navigation controller this controller is in (itself excluded).
    std::shared_ptr<NavigationController> navigationController() const;

    // --- modal presentation ----------------------------------------------------
    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalPresentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { modalTransitionStyle_ = s; }
    bool definesPresentationContext() const { return definesPresentationContext_; }
    void setDefinesPresentationContext(bool v) { definesPresentationContext_ = v; }

    // Presents over this controller. Ignored (false) while this controller
    // already presents one, or when its view is in no window. Animated
    // presentations finish (did-appear, completion) after kTransitionDuration
    // on the run loop's clock; others at once.
    bool presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing,
    // itself from its presenter (with whatever it presents).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // The style actually used (sheets are full screen on a phone).
    ModalPresentationStyle effectivePresentationStyle() const;
    // Drops what this controller presents (and so on up the chain) without callbacks.
    void dropPresentedChain();
    // The controller the user sees: the end of the presentation chain.
    std::shared_ptr<ViewController> topPresentedViewController();

    std::shared_ptr<Window> window() const;
    virtual std::string className() const { return "ViewController"; }

protected:
    virtual void didMoveToParentViewController(ViewController* parent) {}
    virtual void willMoveToParentViewController(ViewController* parent) {}

private:
    friend class NavigationController;
    void finishPresentation(bool animated, std::function<void()> completion, bool presenting,
                            std::shared_ptr<ViewController> other);
    // Puts back the view the presented controller covered, takes its container
    // off screen and lets go of it (its own chain already dropped).
    void releasePresented();

    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    long tag_ = 0;
    bool editing_ = false;
    std::shared_ptr<BarButtonItem> editButtonItem_;
    Size contentSizeForViewInPopover_{320, 1100};
    Appearance appearance_ = Appearance::Disappeared;
    bool loading_ = false;
    bool transitionAnimated_ = false;

    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;

    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    bool definesPresentationContext_ = false;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // Where the presented view lives, and where this view was before a full-screen cover.
    std::shared_ptr<View> presentationContainer_;
    std::weak_ptr<View> coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    bool coveredRemoved_ = false;
};

} // namespace ui
