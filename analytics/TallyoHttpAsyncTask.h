#pragma once

#include "analytics/TallyoHTTPResponse.h"
#include "analytics/TallyoHttpRequest.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

namespace net {
class URLConnection;
}

namespace analytics {

class TallyoHttpAsyncTask;

// Told how an asynchronous task ended, on the main thread.
class TallyoHttpAsyncTaskDelegate {
public:
    virtual ~TallyoHttpAsyncTaskDelegate() = default;
    virtual void requestDidFail(TallyoHttpAsyncTask& task, const TallyoHTTPResponse& response) {}
    virtual void requestDidCancel(TallyoHttpAsyncTask& task, const TallyoHTTPResponse& response) {}
    virtual void requestSuccessful(TallyoHttpAsyncTask& task, const TallyoHTTPResponse& response) {}
};

// One HTTP request of the agent, run on the main run loop: no cache, no
// cookies, no credentials; only over https or to this machine, and a
// redirect is followed only to the same host over https (any other fails the
// request). Any answer with a status is "successful" to the delegate (the
// status decides what it means); a transport failure or a refused redirect
// "fails". Cancelling calls no delegate.
class TallyoHttpAsyncTask : public TallyoHttpRequest,
                            public std::enable_shared_from_this<TallyoHttpAsyncTask> {
    struct Passkey {};

public:
    static constexpr int kDefaultTimeoutSeconds = 20;

    // Starts the request; nullptr when the URL is not one to send to. A
    // request for a web view goes as any other (see TallyoHttpRequest).
    static std::shared_ptr<TallyoHttpAsyncTask>
    sendMethod(const std::string& method, const std::string& url, fnd::Data body,
               const fnd::Dictionary& headerFields, int timeoutSeconds, bool useWebView,
               std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate);
    static std::shared_ptr<TallyoHttpAsyncTask> get(const std::string& url,
                                                    std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate,
                                                    const fnd::Dictionary& headerFields = {});
    static std::shared_ptr<TallyoHttpAsyncTask> post(const std::string& url, fnd::Data body,
                                                     std::shared_ptr<TallyoHttpAsyncTaskDelegate> delegate,
                                                     const fnd::Dictionary& headerFields = {});

    explicit TallyoHttpAsyncTask(Passkey) {}
    ~TallyoHttpAsyncTask();
    TallyoHttpAsyncTask(const TallyoHttpAsyncTask&) = delete;
    TallyoHttpAsyncTask& operator=(const TallyoHttpAsyncTask&) = delete;

    void cancelTask();
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    fnd::Dictionary& taskParams() { return taskParams_; }
    const fnd::Dictionary& taskParams() const { return taskParams_; }

private:
    std::shared_ptr<net::URLConnection> connection_;
    std::string tag_;
    fnd::Dictionary taskParams_;
};

} // namespace analytics
