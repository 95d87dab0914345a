#include "calendarlib/CWViewController.h"

#include "platform/ui/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

namespace cw {

CWViewController::~CWViewController() {
    cancelActiveRequests();
}

void CWViewController::addActiveRequest(std::shared_ptr<CWHTTPRequest> request) {
    if (request) {
        activeRequests_.push_back(std::move(request));
    }
}

void CWViewController::removeActiveRequest(const std::shared_ptr<CWHTTPRequest>& request) {
    auto it = std::find(activeRequests_.begin(), activeRequests_.end(), request);
    if (it != activeRequests_.end()) {
        activeRequests_.erase(it);
    }
}

void CWViewController::cancelActiveRequests() {
    for (auto& request : activeRequests_) {
        request->cancel();
    }
}

const std::shared_ptr<ui::View>& CWViewController::loadingView() {
    if (!loadingView_) {
        loadingView_ = std::make_shared<ui::View>(gfx::Rect(0, 0, view()->frame().width(), 44));
        loadingView_->setBackgroundColor(gfx::Color::clear());
        loadingView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        spinner->sizeToFit();
        spinner->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                     ui::Autoresizing::FlexibleRightMargin);
        spinner->setCenter(loadingView_->bounds().center());
        spinner->startAnimating();
        loadingView_->addSubview(spinner);
    }
    return loadingView_;
}

void CWViewController::viewDidUnload() {
    loadingView_.reset();
    ui::ViewController::viewDidUnload();
}

} // namespace cw
