#include "platform/ui/NavigationController.h"

#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"

#include <algorithm>

namespace ui {

NavigationController::NavigationController() {
    bar_ = std::make_shared<NavigationBar>();
}

std::shared_ptr<NavigationController>
NavigationController::withRoot(const std::shared_ptr<ViewController>& root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) {
        nav->setViewControllers({root}, false);
    }
    return nav;
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    return bar_;
}

void NavigationController::loadView() {
    auto v = std::make_shared<View>(dev::Screen::main().applicationFrame());
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    v->setClipsToBounds(true);
    bar_->setFrame(Rect(0, 0, v->bounds().width(), NavigationBar::kHeight));
    bar_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    bar_->setHidden(navigationBarHidden_);
    v->addSubview(bar_);
    std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->setBackHandler([weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
            self->popViewController(true);
        }
    });
    setView(v);
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(contentFrame());
        tv->setAutoresizingMask(Autoresizing::FlexibleSize);
        v->insertSubviewBelow(tv, bar_);
    }
}

Rect NavigationController::contentFrame() const {
    auto v = const_cast<NavigationController*>(this)->view();
    const Rect b = v->bounds();
    if (navigationBarHidden_) {
        return b;
    }
    return Rect(b.x(), b.y() + NavigationBar::kHeight, b.width(), b.height() - NavigationBar::kHeight);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() {
    if (presentedViewController()) {
        return topPresentedViewController();
    }
    auto top = topViewController();
    return top ? top->topPresentedViewController() : nullptr;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (top) {
        return {top};
    }
    return {};
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> removed) {
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : stack_) {
        items.push_back(vc->navigationItemPtr());
    }
    bar_->setItems(std::move(items));
    if (!isViewLoaded()) {
        for (auto& r : removed) {
            r->removeFromParentViewController();
        }
        return;
    }
    const bool shown = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    auto delegate = delegate_.lock();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    if (to && delegate) {
        delegate->willShowViewController(*this, *to, animated);
    }
    // The screen to show has its size before it hears that it will appear,
    // as screens lay themselves out for it there.
    if (to) {
        auto tv = to->view();
        tv->setFrame(contentFrame());
        tv->setAutoresizingMask(Autoresizing::FlexibleSize);
    }
    if (shown && from && from != to) {
        from->beginAppearanceTransition(false, animated);
    }
    if (shown && to && from != to) {
        to->beginAppearanceTransition(true, animated);
    }
    if (from && from != to && from->isViewLoaded()) {
        from->view()->removeFromSuperview();
    }
    if (to) {
        auto tv = to->view();
        if (tv->superviewPointer() != view().get()) {
            view()->insertSubviewBelow(tv, bar_);
        }
    }
    auto finish = [self, from, to, shown, animated, removed = std::move(removed)] {
        if (shown && from && from != to) {
            from->endAppearanceTransition();
        }
        if (shown && to && from != to) {
            to->endAppearanceTransition();
        }
        for (auto& r : removed) {
            r->removeFromParentViewController();
        }
        if (auto d = self->delegate_.lock(); d && to) {
            d->didShowViewController(*self, *to, animated);
        }
    };
    if (animated && shown) {
        // The new screen slides in over the old one's place: from the right
        // going deeper, from the left going back.
        const bool back = from && std::find(stack_.begin(), stack_.end(), from) == stack_.end();
        Transition slide;
        slide.type = "push";
        slide.subtype = back ? "fromLeft" : "fromRight";
        slide.duration = kTransitionDuration;
        view()->layer()->addAnimation(std::move(slide), "navigation");
        fnd::RunLoop::main().performAfter(kTransitionDuration, std::move(finish));
    } else {
        finish();
    }
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& old : stack_) {
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            removed.push_back(old);
        }
    }
    stack_.clear();
    for (auto& vc : controllers) {
        if (vc && std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) {
            addChildViewController(vc);
            stack_.push_back(vc);
        }
    }
    transition(from, topViewController(), animated, std::move(removed));
}

bool NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end() || vc->navigationController() ||
        vc.get() == this) {
        return false;
    }
    auto from = topViewController();
    addChildViewController(vc);
    stack_.push_back(vc);
    transition(from, vc, animated, {});
    return true;
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) {
        return nullptr;
    }
    auto from = stack_.back();
    stack_.pop_back();
    transition(from, topViewController(), animated, {from});
    return from;
}

std::vector<std::shared_ptr<ViewController>>
NavigationController::popToViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    if (it == stack_.end() || it + 1 == stack_.end()) {
        return {};
    }
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transition(from, vc, animated, popped);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) {
        return {};
    }
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    bar_->setHidden(hidden);
    if (isViewLoaded()) {
        if (auto top = topViewController(); top && top->isViewLoaded()) {
            top->view()->setFrame(contentFrame());
        }
    }
}

} // namespace ui
