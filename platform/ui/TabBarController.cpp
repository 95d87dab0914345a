/*
 * Keeps a list of child controllers, mirrors their titles into one TabBar, and shows only the
 * selected child's view above that bar. setViewControllers filters and reparents the children,
 * then rebuilds the tabs. Taps come up from the bar through tabTapped, which asks the delegate
 * before calling select. select is the one place that swaps child views and wraps the swap in
 * appearance transitions, and it does that work only once this controller's view is loaded;
 * loadView installs whatever child is already selected. selected_ and the bar's selection are set
 * together.
 */
#include "platform/ui/TabBarController.h"

#include "platform/device/Screen.h"

#include <algorithm>

namespace ui {

TabBarController::TabBarController() {
    // The bar exists before the view loads, so tabs can be set and selected beforehand.
    bar_ = std::make_shared<TabBar>();
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // This relies on selected_ being either kNoSelection or a valid index into controllers_.
    return selected_ == kNoSelection ? nullptr : controllers_[static_cast<std::size_t>(selected_)];
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    std::vector<std::shared_ptr<ViewController>> tabs;
    for (auto& vc : controllers) {
        // Nulls, this controller itself and repeats are dropped, and the first occurrence keeps
        // its place; for example, [A, null, B, A] becomes [A, B].
        if (vc && vc.get() != this && std::find(tabs.begin(), tabs.end(), vc) == tabs.end()) {
            tabs.push_back(vc);
        }
    }
    const auto it = std::find(tabs.begin(), tabs.end(), selectedViewController());
    const bool keep = it != tabs.end();
    // This is the index the selection should end at: the kept controller's new position, else 0
    // for a non-empty list, else none.
    const int next = keep ? static_cast<int>(it - tabs.begin()) : tabs.empty() ? kNoSelection : 0;
    if (!keep) {
        // Deselecting while controllers_ still holds the old list lets select take the old child's
        // view out and end its appearance before that child leaves its parent.
        select(kNoSelection); // the screen shown goes with its tab
    }
    for (auto& old : controllers_) {
        if (std::find(tabs.begin(), tabs.end(), old) == tabs.end()) {
            old->removeFromParentViewController();
        }
    }
    for (auto& vc : tabs) {
        // Children already parented here are not added a second time.
        if (vc->parentViewController().get() != this) {
            addChildViewController(vc);
        }
    }
    controllers_ = std::move(tabs);
    // When the old selection is dropped, selected_ stays kNoSelection. refreshTabs then lights no
    // tab, and the select below sees a change from nothing and installs the first child's view.
    // When the selection is kept, next already equals selected_, so no views move.
    selected_ = keep ? next : kNoSelection;
    refreshTabs();
    if (selected_ != next) {
        select(next);
    }
}

void TabBarController::setSelectedIndex(int index) {
    if (index >= 0 && index < static_cast<int>(controllers_.size())) {
        select(index);
    }
}

void TabBarController::tabTapped(int index) {
    if (index < 0 || index >= static_cast<int>(controllers_.size())) {
        return;
    }
    auto self = shared_from_this(); // the delegate may let go of this controller
    auto vc = controllers_[static_cast<std::size_t>(index)];
    // A delegate that declines leaves the current tab selected and hears nothing more.
    if (auto d = delegate(); d && !d->shouldSelectViewController(*this, *vc)) {
        return;
    }
    // Tapping the tab that is already selected still runs select and didSelect, but no views are
    // swapped, because the old and new controllers are the same.
    select(index);
    if (auto d = delegate()) {
        d->didSelectViewController(*this, *vc);
    }
}

void TabBarController::customizeViewControllers(std::vector<std::shared_ptr<ViewController>> order) {
    auto self = shared_from_this();
    const auto before = controllers_;
    if (auto d = delegate()) {
        d->willBeginCustomizingViewControllers(*this, before);
    }
    // Only an order holding exactly the same controllers, repeats counted, is accepted. Anything
    // else is reported as unchanged and leaves the old order standing.
    const bool rearranged = order.size() == before.size() &&
                            std::is_permutation(order.begin(), order.end(), before.begin(), before.end());
    const bool changed = rearranged && order != before;
    if (auto d = delegate()) {
        // The ending notice gets the order that will stand: the new one when accepted, otherwise
        // the previous one.
        d->willEndCustomizingViewControllers(*this, changed ? order : before, changed);
    }
    if (changed) {
        const auto kept = selectedViewController();
        controllers_ = std::move(order);
        const auto it = std::find(controllers_.begin(), controllers_.end(), kept);
        // The selection follows its controller to the new index, so no view is swapped and no
        // appearance calls are made.
        selected_ = it == controllers_.end() ? kNoSelection : static_cast<int>(it - controllers_.begin());
        refreshTabs();
    }
    if (auto d = delegate()) {
        d->didEndCustomizingViewControllers(*this, controllers_, changed);
    }
}

void TabBarController::refreshTabs() {
    std::vector<std::string> titles;
    for (auto& vc : controllers_) {
        // Titles are read now. A child's later title change does not reach its tab until the tabs
        // are rebuilt.
        titles.push_back(vc->title());
    }
    bar_->setTitles(titles);
    bar_->setSelectedIndex(selected_);
}

Rect TabBarController::contentFrame() {
    const Rect b = view()->bounds();
    // The content takes everything above the bar; for example, a view 460 high gives 411. The
    // height is held at 0 when the view is shorter than the bar.
    return Rect(b.x(), b.y(), b.width(), std::max(0.0, b.height() - TabBar::kHeight));
}

void TabBarController::loadView() {
    auto v = std::make_shared<View>(dev::Screen::main().applicationFrame());
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    v->setClipsToBounds(true);
    const Rect b = v->bounds();
    // The bar sits flush along the bottom of the new view.
    bar_->setFrame(Rect(b.x(), b.maxY() - TabBar::kHeight, b.width(), TabBar::kHeight));
    v->addSubview(bar_);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The bar, owned by this controller, holds the controller only weakly.
    bar_->setTapHandler([weak](int index) {
        if (auto self = std::static_pointer_cast<TabBarController>(weak.lock())) {
            self->tabTapped(index);
        }
    });
    setView(v);
    // A child selected before the view existed is installed here, because select skips all view
    // work while this controller is unloaded.
    if (auto shown = selectedViewController()) {
        auto sv = shown->view();
        sv->setFrame(contentFrame());
        sv->setAutoresizingMask(Autoresizing::FlexibleSize);
        v->insertSubviewBelow(sv, bar_);
    }
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    if (auto shown = selectedViewController()) {
        return {shown};
    }
    return {};
}

void TabBarController::select(int index) {
    const auto from = selectedViewController();
    const auto to = index == kNoSelection ? nullptr : controllers_[static_cast<std::size_t>(index)];
    selected_ = index;
    bar_->setSelectedIndex(index);
    if (from == to || !isViewLoaded()) {
        return;
    }
    // Appearance calls go out only while this controller is on screen or coming onto it; otherwise
    // the views swap silently.
    const bool shown = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (shown && from) {
        from->beginAppearanceTransition(false, false);
    }
    if (shown && to) {
        to->beginAppearanceTransition(true, false);
    }
    // An old child whose view was never loaded has nothing to take out.
    if (from && from->isViewLoaded()) {
        from->view()->removeFromSuperview();
    }
    if (to) {
        auto tv = to->view();
        tv->setFrame(contentFrame());
        tv->setAutoresizingMask(Autoresizing::FlexibleSize);
        // The new view goes below the bar, so the bar stays drawn over the content.
        view()->insertSubviewBelow(tv, bar_);
    }
    // Both begins come before the swap and both ends after it, so each child sees the whole
    // transition around the change of views.
    if (shown && from) {
        from->endAppearanceTransition();
    }
    if (shown && to) {
        to->endAppearanceTransition();
    }
}

} // namespace ui
