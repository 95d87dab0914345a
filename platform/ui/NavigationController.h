#pragma once

// A stack of screens under a navigation bar. Pushing and popping swap the
// views at once; the appear/disappear calls and the delegate's did-show come
// after kTransitionDuration on the run loop's clock when animated.

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
    virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

class NavigationController : public ViewController {
public:
    NavigationController();
    static std::shared_ptr<NavigationController> withRoot(const std::shared_ptr<ViewController>& root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it (or this) presents.
    std::shared_ptr<ViewController> visibleViewController();

    // Pushing a controller that is already in the stack (or in another one) is ignored (false).
    bool pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // Null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>>
    popToViewController(const std::shared_ptr<ViewController>& vc, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    std::string className() const override { return "NavigationController"; }

private:
    Rect contentFrame() const;
    // Shows `to` in place of `from` (either may be null).
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, std::vector<std::shared_ptr<ViewController>> removed);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool navigationBarHidden_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

} // namespace ui
