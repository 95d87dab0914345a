#pragma once

#include "platform/ui/NavigationController.h"

#include <memory>
#include <mutex>
#include <vector>

namespace analytics {

class TallyoSession;

// Stands in as a navigation controller's delegate: every call goes on to the
// delegate the controller had before, and each screen shown counts a page
// view in the session that was current when the proxy was made. The proxy
// lives as long as its controller.
class TallyoPageViewDelegate : public ui::NavigationControllerDelegate {
public:
    // Installs a proxy on a navigation controller; nullptr (and no change)
    // for any other controller.
    static std::shared_ptr<TallyoPageViewDelegate>
    createDelegateOnTarget(const std::shared_ptr<ui::ViewController>& controller);

    TallyoPageViewDelegate(std::shared_ptr<TallyoSession> session,
                           std::shared_ptr<ui::NavigationControllerDelegate> delegate);

    const std::shared_ptr<ui::NavigationControllerDelegate>& delegate() const { return delegate_; }
    const std::shared_ptr<TallyoSession>& session() const { return session_; }

    void willShowViewController(ui::NavigationController& nav, ui::ViewController& vc,
                                bool animated) override;
    void didShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;

private:
    friend class TallyoTestApi; // tests drop every installed proxy

    // The controllers hold their delegates weakly: the proxies are kept here
    // for as long as their controllers live.
    struct Installed {
        std::weak_ptr<ui::NavigationController> controller;
        std::shared_ptr<TallyoPageViewDelegate> proxy;
    };
    static inline std::mutex installedMutex_;
    static inline std::vector<Installed> installed_;

    std::shared_ptr<TallyoSession> session_;
    std::shared_ptr<ui::NavigationControllerDelegate> delegate_;
};

} // namespace analytics
