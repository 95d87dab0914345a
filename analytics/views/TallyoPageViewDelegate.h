#pragma once

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

#include <memory>
#include <mutex>
#include <vector>

namespace analytics {

class TallyoSession;

// Stands in as a navigation or tab bar controller's delegate: every call
// goes on to the delegate the controller had before (whose answer to a
// should-select question stands), and each screen shown or tab selected
// counts a page view in the session that was current when the proxy was
// made. The proxy lives as long as its controller.
class TallyoPageViewDelegate : public ui::NavigationControllerDelegate, public ui::TabBarControllerDelegate {
public:
    // Installs a proxy on a navigation or tab bar controller; nullptr (and
    // no change) for any other controller.
    static std::shared_ptr<TallyoPageViewDelegate>
    createDelegateOnTarget(const std::shared_ptr<ui::ViewController>& controller);

    TallyoPageViewDelegate(std::shared_ptr<TallyoSession> session,
                           std::shared_ptr<ui::NavigationControllerDelegate> delegate);
    TallyoPageViewDelegate(std::shared_ptr<TallyoSession> session,
                           std::shared_ptr<ui::TabBarControllerDelegate> delegate);

    // The controller's delegate before the proxy (of a navigation or a tab
    // bar controller; the other is empty).
    const std::shared_ptr<ui::NavigationControllerDelegate>& navigationDelegate() const {
        return navigationDelegate_;
    }
    const std::shared_ptr<ui::TabBarControllerDelegate>& tabBarDelegate() const { return tabBarDelegate_; }
    const std::shared_ptr<TallyoSession>& session() const { return session_; }

    void willShowViewController(ui::NavigationController& nav, ui::ViewController& vc,
                                bool animated) override;
    void didShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;

    bool shouldSelectViewController(ui::TabBarController& tabs, ui::ViewController& vc) override;
    void didSelectViewController(ui::TabBarController& tabs, ui::ViewController& vc) override;
    void
    willBeginCustomizingViewControllers(ui::TabBarController& tabs,
                                        const std::vector<std::shared_ptr<ui::ViewController>>& vcs) override;
    void willEndCustomizingViewControllers(ui::TabBarController& tabs,
                                           const std::vector<std::shared_ptr<ui::ViewController>>& vcs,
                                           bool changed) override;
    void didEndCustomizingViewControllers(ui::TabBarController& tabs,
                                          const std::vector<std::shared_ptr<ui::ViewController>>& vcs,
                                          bool changed) override;

private:
    friend class TallyoTestApi; // tests drop every installed proxy

    // One page view in the proxy's session.
    void countPageView();

    // The controllers hold their delegates weakly: the proxies are kept here
    // for as long as their controllers live.
    struct Installed {
        std::weak_ptr<ui::ViewController> controller;
        std::shared_ptr<TallyoPageViewDelegate> proxy;
    };
    static inline std::mutex installedMutex_;
    static inline std::vector<Installed> installed_;
    static void keep(const std::shared_ptr<ui::ViewController>& controller,
                     std::shared_ptr<TallyoPageViewDelegate> proxy);

    std::shared_ptr<TallyoSession> session_;
    std::shared_ptr<ui::NavigationControllerDelegate> navigationDelegate_;
    std::shared_ptr<ui::TabBarControllerDelegate> tabBarDelegate_;
};

} // namespace analytics
