#include "analytics/views/TallyoPageViewDelegate.h"

#include "analytics/TallyoSession.h"
#include "analytics/TallyoUtil.h"

namespace analytics {

std::shared_ptr<TallyoPageViewDelegate>
TallyoPageViewDelegate::createDelegateOnTarget(const std::shared_ptr<ui::ViewController>& controller) {
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(controller);
    if (!navigation)
        return nullptr;
    auto proxy =
        std::make_shared<TallyoPageViewDelegate>(TallyoSession::currentSession(), navigation->delegate());
    navigation->setDelegate(proxy);
    {
        std::lock_guard lock(installedMutex_);
        std::erase_if(installed_, [](const Installed& entry) { return entry.controller.expired(); });
        installed_.push_back({navigation, proxy});
    }
    TallyoUtil::debugLog("TallyoPageViewDelegate: session[", proxy->session_.get(), "] delegate[",
                         proxy->delegate_.get(), "] created");
    return proxy;
}

TallyoPageViewDelegate::TallyoPageViewDelegate(std::shared_ptr<TallyoSession> session,
                                               std::shared_ptr<ui::NavigationControllerDelegate> delegate)
    : session_(std::move(session)), delegate_(std::move(delegate)) {}

void TallyoPageViewDelegate::willShowViewController(ui::NavigationController& nav, ui::ViewController& vc,
                                                    bool animated) {
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: navigation controller [", nav.className(),
                             "], view controller [", vc.className(), "], animated [", animated ? 1 : 0, "]");
        if (delegate_)
            delegate_->willShowViewController(nav, vc, animated);
    });
}

void TallyoPageViewDelegate::didShowViewController(ui::NavigationController& nav, ui::ViewController& vc,
                                                   bool animated) {
    TallyoUtil::guarded([&] {
        TallyoUtil::debugLog("TallyoPageViewDelegate: navigation controller [", nav.className(), "]");
        TallyoUtil::debugLog("TallyoPageViewDelegate: Navigation View [", vc.className(), "]");
        if (delegate_)
            delegate_->didShowViewController(nav, vc, animated);
        if (session_) {
            session_->maybeIncrementPageView();
            TallyoUtil::debugLog("TallyoPageViewDelegate: pageViewCount[", session_->pageViewCount(), "]");
        }
    });
}

} // namespace analytics
