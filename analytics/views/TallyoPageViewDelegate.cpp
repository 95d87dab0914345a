/*
 * Puts a proxy between a navigation or tab bar controller and the delegate it already had. Each
 * callback is forwarded to that earlier delegate inside TallyoUtil::guarded, so anything thrown by
 * it or by the session is logged and never reaches the UI framework. A page view is counted only
 * after a screen has been shown or a tab selected, and only after forwarding. Installed proxies
 * sit in a static list paired with weak pointers to their controllers, and that list is pruned
 * whenever another proxy is installed.
 */
#include "analytics/views/TallyoPageViewDelegate.h"

#include "analytics/TallyoSession.h"
#include "analytics/TallyoUtil.h"

#include <sstream>

namespace analytics {

namespace {

// The controllers' class names, as a debug line lists them.
std::string classNames(const std::vector<std::shared_ptr<ui::ViewController>>& vcs) {
    // Builds the list in brackets, with a null entry written as "nil": two controllers, the second
    // of them null, give "(Home, nil)", and an empty vector gives "()".
    std::ostringstream out;
    out << '(';
    for (std::size_t i = 0; i < vcs.size(); ++i)
        out << (i ? ", " : "") << (vcs[i] ? vcs[i]->className() : "nil");
    out << ')';
    return out.str();
}

} // namespace

// The earlier delegate is read before setDelegate replaces it, so the proxy wraps that delegate
// and not itself. The navigation cast is tried first, and any other kind of controller returns
// before anything is installed or kept.
std::shared_ptr<TallyoPageViewDelegate>
TallyoPageViewDelegate::createDelegateOnTarget(const std::shared_ptr<ui::ViewController>& controller) {
    std::shared_ptr<TallyoPageViewDelegate> proxy;
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
        proxy =
            std::make_shared<TallyoPageViewDelegate>(TallyoSession::currentSession(), navigation->delegate());
        // The proxy has two delegate bases; the cast picks the one this controller's setter
        // expects.
        navigation->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(proxy));
    } else if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(controller)) {
        proxy = std::make_shared<TallyoPageViewDelegate>(TallyoSession::currentSession(), tabs->delegate());
        tabs->setDelegate(std::static_pointer_cast<ui::TabBarControllerDelegate>(proxy));
    } else {
        return nullptr;
    }
    // The caller may drop the returned pointer, so this entry can be the proxy's only owner.
    keep(controller, proxy);
    // Logs the address of whichever earlier delegate was wrapped; it is null when the controller
    // had none.
    const void* previous = proxy->navigationDelegate_
                               ? static_cast<const void*>(proxy->navigationDelegate_.get())
                               : static_cast<const void*>(proxy->tabBarDelegate_.get());
    TallyoUtil::debugLog("TallyoPageViewDelegate: session[", proxy->session_.get(), "] delegate[", previous,
                         "] created");
    return proxy;
}

void TallyoPageViewDelegate::keep(const std::shared_ptr<ui::ViewController>& controller,
                                  std::shared_ptr<TallyoPageViewDelegate> proxy) {
    // Dead entries are removed only here, so an entry whose controller has died stays until the
    // next install. Installing twice on one controller keeps both entries, and the second proxy
    // wraps the first.
    std::lock_guard lock(installedMutex_);
    std::erase_if(installed_, [](const Installed& entry) { return entry.controller.expired(); });
    installed_.push_back({controller, std::move(proxy)});
}

TallyoPageViewDelegate::TallyoPageViewDelegate(std::shared_ptr<TallyoSession> session,
                                               std::shared_ptr<ui::NavigationControllerDelegate> delegate)
    : session_(std::move(session)), navigationDelegate_(std::move(delegate)) {}

TallyoPageViewDelegate::TallyoPageViewDelegate(std::shared_ptr<TallyoSession> session,
                                               std::shared_ptr<ui::TabBarControllerDelegate> delegate)
    : session_(std::move(session)), tabBarDelegate_(std::move(delegate)) {}

void TallyoPageViewDelegate::countPageView() {
    // The session is empty when none was current at creation; nothing is counted then.
    // maybeIncrementPageView decides whether a call counts.
    if (!session_)
        return;
    session_->maybeIncrementPageView();
    TallyoUtil::debugLog("TallyoPageViewDelegate: pageViewCount[", session_->pageViewCount(), "]");
}

void TallyoPageViewDelegate::willShowViewController(ui::NavigationController& nav, ui::ViewController& vc,
                                                    bool animated) {
    // Only forwards and logs: the count waits for didShowViewController.
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: navigation controller [", nav.className(),
                             "], view controller [", vc.className(), "], animated [", animated ? 1 : 0, "]");
        if (navigationDelegate_)
            navigationDelegate_->willShowViewController(nav, vc, animated);
    });
}

void TallyoPageViewDelegate::didShowViewController(ui::NavigationController& nav, ui::ViewController& vc,
                                                   bool animated) {
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: navigation controller [", nav.className(), "]");
        TallyoUtil::debugLog("TallyoPageViewDelegate: Navigation View [", vc.className(), "]");
        if (navigationDelegate_)
            navigationDelegate_->didShowViewController(nav, vc, animated);
        // Runs after forwarding, so if the earlier delegate throws, guarded catches it and this
        // view is not counted.
        countPageView();
    });
}

bool TallyoPageViewDelegate::shouldSelectViewController(ui::TabBarController& tabs, ui::ViewController& vc) {
    // Defaults to allowing the selection, both when there is no earlier delegate and when it
    // throws before answering.
    bool answer = true;
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: tabbar controller [", tabs.className(),
                             "] view controller [", vc.className(), "]");
        if (tabBarDelegate_)
            answer = tabBarDelegate_->shouldSelectViewController(tabs, vc);
    });
    return answer;
}

void TallyoPageViewDelegate::didSelectViewController(ui::TabBarController& tabs, ui::ViewController& vc) {
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate:  tabBarController [", tabs.className(),
                             "], viewController [", vc.className(), "]");
        if (tabBarDelegate_)
            tabBarDelegate_->didSelectViewController(tabs, vc);
        // Counts after forwarding, with the same skip on a throw as didShowViewController.
        countPageView();
    });
}

void TallyoPageViewDelegate::willBeginCustomizingViewControllers(
    ui::TabBarController& tabs, const std::vector<std::shared_ptr<ui::ViewController>>& vcs) {
    // None of the three customizing callbacks counts a page view; they only log and forward.
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: tabBarController [", tabs.className(),
                             "], viewController [", classNames(vcs), "]");
        if (tabBarDelegate_)
            tabBarDelegate_->willBeginCustomizingViewControllers(tabs, vcs);
    });
}

void TallyoPageViewDelegate::willEndCustomizingViewControllers(
    ui::TabBarController& tabs, const std::vector<std::shared_ptr<ui::ViewController>>& vcs, bool changed) {
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: tabBarController [", tabs.className(),
                             "], viewController [", classNames(vcs), "], changed [", changed ? 1 : 0, "]");
        if (tabBarDelegate_)
            tabBarDelegate_->willEndCustomizingViewControllers(tabs, vcs, changed);
    });
}

void TallyoPageViewDelegate::didEndCustomizingViewControllers(
    ui::TabBarController& tabs, const std::vector<std::shared_ptr<ui::ViewController>>& vcs, bool changed) {
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: tabBarController [", tabs.className(),
                             "], viewControllers [", classNames(vcs), "], changed [", changed ? 1 : 0, "]");
        if (tabBarDelegate_)
            tabBarDelegate_->didEndCustomizingViewControllers(tabs, vcs, changed);
    });
}

} // namespace analytics
