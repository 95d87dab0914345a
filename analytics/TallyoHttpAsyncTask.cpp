#include "analytics/TallyoHttpAsyncTask.h"

#include "analytics/TallyoConnectionDelegate.h"
#include "platform/net/URLConnection.h"

namespace analytics {

std::shared_ptr<TallyoHttpAsyncTask>
TallyoHttpAsyncTask::sendMethod(const std::string& method, const std::string& url, fnd::Data body,
                                const fnd::Dictionary& headerFields, int timeoutSeconds, bool /*useWebView*/,
                                std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate) {
    // This system has no web view to load the request in: it goes over HTTP
    // like any other, and its delegate hears how it ended.
    auto request = makeRequest(method, url, std::move(body), headerFields, timeoutSeconds);
    if (!request)
        return nullptr;
    auto task = std::make_shared<TallyoHttpAsyncTask>(Passkey{});
    auto connectionDelegate = std::make_shared<TallyoConnectionDelegate>(std::move(delegate), task);
    task->connection_ = net::URLConnection::create(std::move(*request), std::move(connectionDelegate), false);
    task->connection_->setDelegateQueue(fnd::DispatchQueue::main());
    task->connection_->start();
    return task;
}

std::shared_ptr<TallyoHttpAsyncTask>
TallyoHttpAsyncTask::get(const std::string& url, std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate,
                         const fnd::Dictionary& headerFields) {
    return sendMethod("GET", url, {}, headerFields, kDefaultTimeoutSeconds, false, std::move(delegate));
}

std::shared_ptr<TallyoHttpAsyncTask>
TallyoHttpAsyncTask::post(const std::string& url, fnd::Data body,
                          std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate,
                          const fnd::Dictionary& headerFields) {
    return sendMethod("POST", url, std::move(body), headerFields, kDefaultTimeoutSeconds, false,
                      std::move(delegate));
}

TallyoHttpAsyncTask::~TallyoHttpAsyncTask() = default;

void TallyoHttpAsyncTask::cancelTask() {
    if (connection_)
        connection_->cancel();
}

} // namespace analytics
