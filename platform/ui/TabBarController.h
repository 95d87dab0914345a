#pragma once

// Screens side by side under a tab bar: each child controller has a tab
// titled with its title (as it is when the children are set), and the
// selected one's screen fills the space above the bar. A tap on a tab asks
// the delegate whether to select it and tells it afterwards; selecting in
// code tells no one. Switching tabs swaps the screens at once.

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    // Asked before a tapped tab is selected; false keeps the selection.
    virtual bool shouldSelectViewController(TabBarController& tabs, ViewController& vc) { return true; }
    // A tapped tab was selected (also when it already was).
    virtual void didSelectViewController(TabBarController& tabs, ViewController& vc) {}
    // Rearranging the tabs (customizeViewControllers): before, with the
    // order then; and as it ends, with the order it leaves and whether it
    // differs from the one before.
    virtual void
    willBeginCustomizingViewControllers(TabBarController& tabs,
                                        const std::vector<std::shared_ptr<ViewController>>& vcs) {}
    virtual void willEndCustomizingViewControllers(TabBarController& tabs,
                                                   const std::vector<std::shared_ptr<ViewController>>& vcs,
                                                   bool changed) {}
    virtual void didEndCustomizingViewControllers(TabBarController& tabs,
                                                  const std::vector<std::shared_ptr<ViewController>>& vcs,
                                                  bool changed) {}
};

class TabBarController : public ViewController {
public:
    static constexpr int kNoSelection = TabBar::kNoSelection;

    TabBarController();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
    // The selected controller stays selected when it is still among them;
    // otherwise the first is (none without controllers). Repeats and nulls
    // are left out.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    int selectedIndex() const { return selected_; }
    // Out-of-range indexes are ignored.
    void setSelectedIndex(int index);
    std::shared_ptr<ViewController> selectedViewController() const;

    // The user's rearranging of the tabs, given the order they chose: the
    // delegate hears it begin and end. An order that is not the same
    // controllers rearranged changes nothing. The selected controller stays
    // selected.
    void customizeViewControllers(std::vector<std::shared_ptr<ViewController>> order);

    const std::shared_ptr<TabBar>& tabBar() const { return bar_; }
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    std::string className() const override { return "TabBarController"; }

private:
    // A tap on a tab: asks, selects and tells.
    void tabTapped(int index);
    // Shows the controller at `index` in place of the one at `selected_`.
    void select(int index);
    void refreshTabs();
    Rect contentFrame();

    std::vector<std::shared_ptr<ViewController>> controllers_;
    int selected_ = kNoSelection;
    std::shared_ptr<TabBar> bar_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

} // namespace ui
