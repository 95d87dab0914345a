#pragma once

// A view controller that keeps the HTTP requests it started and cancels them
// when it goes away (so none reports to a freed controller), and offers a
// loading strip with a spinner.

#include "calendarlib/CWHTTPRequest.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace cw {

class CWViewController : public ui::ViewController {
public:
    CWViewController() = default;
    // Cancels the tracked requests.
    ~CWViewController() override;

    void addActiveRequest(std::shared_ptr<CWHTTPRequest> request);
    // Removes it when it is there (finished requests are the caller's to remove).
    void removeActiveRequest(const std::shared_ptr<CWHTTPRequest>& request);
    // Cancels every tracked request; the list keeps them.
    void cancelActiveRequests();
    std::size_t activeRequestCount() const { return activeRequests_.size(); }

    // Made on first use: a clear strip 44 points high as wide as the view,
    // with a grey spinner turning in its middle. The caller places it.
    const std::shared_ptr<ui::View>& loadingView();
    void setLoadingView(std::shared_ptr<ui::View> view) { loadingView_ = std::move(view); }

    void viewDidUnload() override;
    std::string className() const override { return "CWViewController"; }

private:
    std::vector<std::shared_ptr<CWHTTPRequest>> activeRequests_;
    std::shared_ptr<ui::View> loadingView_;
};

} // namespace cw
