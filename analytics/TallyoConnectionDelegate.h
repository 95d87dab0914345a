#pragma once

#include "analytics/TallyoHTTPResponse.h"
#include "platform/net/URLConnection.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace analytics {

class TallyoHttpAsyncTask;
class TallyoHttpAsyncTaskDelegate;

// Gathers one connection's answer and tells the task's delegate how it
// ended (a blocking caller has neither task nor delegate and reads the
// answer once it is done). Redirects go on only to the same host over https;
// credentials are never offered (the platform answers no authentication
// challenge).
class TallyoConnectionDelegate : public net::URLConnectionDelegate {
public:
    TallyoConnectionDelegate(std::shared_ptr<TallyoHttpAsyncTaskDelegate> taskDelegate,
                             std::shared_ptr<TallyoHttpAsyncTask> task);

    // Whether the load ended (finished or failed); safe from any thread.
    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // Called on the delivering queue once the load ended, after the task's
    // delegate heard of it. Set before the connection starts.
    void setDoneHandler(std::function<void()> handler) { doneHandler_ = std::move(handler); }
    const fnd::Data& body() const { return body_; }
    const std::optional<net::URLResponse>& response() const { return response_; }
    const std::optional<fnd::Error>& error() const { return error_; }
    TallyoHTTPResponse constructResponse() const;

    std::optional<net::URLRequest> willSendRequest(net::URLConnection& connection,
                                                   const net::URLRequest& request,
                                                   const net::URLResponse& redirectResponse) override;
    void didReceiveResponse(net::URLConnection& connection, const net::URLResponse& response) override;
    void didReceiveData(net::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(net::URLConnection& connection) override;
    void didFailWithError(net::URLConnection& connection, const fnd::Error& error) override;

private:
    // Tells the blocking caller, if any, that the load ended.
    void finish();

    std::shared_ptr<TallyoHttpAsyncTaskDelegate> taskDelegate_;
    std::shared_ptr<TallyoHttpAsyncTask> task_;
    fnd::Data body_;
    std::optional<net::URLResponse> response_;
    std::optional<fnd::Error> error_;
    bool redirectRefused_ = false;
    std::atomic<bool> done_{false};
    std::function<void()> doneHandler_;
};

} // namespace analytics
