#include "analytics/TallyoConnectionDelegate.h"

#include "analytics/TallyoHttpAsyncTask.h"
#include "analytics/TallyoUtil.h"
#include "platform/net/URLError.h"

namespace analytics {

TallyoConnectionDelegate::TallyoConnectionDelegate(std::shared_ptr<TallyoHttpAsyncTaskDelegate> taskDelegate,
                                                   std::shared_ptr<TallyoHttpAsyncTask> task)
    : taskDelegate_(std::move(taskDelegate)), task_(std::move(task)) {}

TallyoHTTPResponse TallyoConnectionDelegate::constructResponse() const {
    return TallyoHTTPResponse(response_ ? &*response_ : nullptr, body_, error_);
}

std::optional<net::URLRequest>
TallyoConnectionDelegate::willSendRequest(net::URLConnection& connection, const net::URLRequest& request,
                                          const net::URLResponse& redirectResponse) {
    const net::URL& from = connection.originalRequest().url();
    if (request.url().scheme() == "https" && request.url().host() == from.host())
        return request;
    // The report carries the key and identifiers: it goes nowhere else.
    redirectRefused_ = true;
    TallyoUtil::debugLog("Tallyo: redirect to another host or off https refused");
    return std::nullopt;
}

void TallyoConnectionDelegate::didReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    if (redirectRefused_)
        return;
    TallyoUtil::debugLog("Tallyo: HTTP connection delegate received response[", response.statusCode(), "]");
    response_ = response;
}

void TallyoConnectionDelegate::didReceiveData(net::URLConnection&, const fnd::Data& data) {
    if (!redirectRefused_)
        body_.insert(body_.end(), data.begin(), data.end());
}

void TallyoConnectionDelegate::didFinishLoading(net::URLConnection& connection) {
    if (redirectRefused_) {
        error_ = net::makeURLError(net::kURLErrorBadServerResponse, connection.currentRequest().url(),
                                   "redirect refused");
        if (task_ && taskDelegate_)
            taskDelegate_->requestDidFail(*task_, constructResponse());
    } else if (task_ && taskDelegate_) {
        taskDelegate_->requestSuccessful(*task_, constructResponse());
    }
    finish();
}

void TallyoConnectionDelegate::didFailWithError(net::URLConnection&, const fnd::Error& error) {
    error_ = error;
    if (task_ && taskDelegate_)
        taskDelegate_->requestDidFail(*task_, constructResponse());
    finish();
}

void TallyoConnectionDelegate::finish() {
    // After the answer is complete: a caller on another thread that sees it
    // done reads the whole answer.
    done_.store(true, std::memory_order_release);
    if (doneHandler_)
        doneHandler_();
}

} // namespace analytics
