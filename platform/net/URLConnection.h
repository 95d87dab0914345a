#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Result.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace net {

class URLConnection;

// What an asynchronous connection tells its delegate, in this order:
// willSendRequest for each redirect, then didReceiveResponse once,
// didReceiveData zero or more times, and finally didFinishLoading or
// didFailWithError (a failure may also come before any response). An HTTP
// error status (404, 500) is a response, not a failure.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    // A redirect to `request` (already adjusted: method and body per the
    // status code). Return the request to send next (this one or a changed
    // one), or nullopt to refuse: the load then ends with the redirect
    // response, its body and didFinishLoading. Only http and https requests
    // are followed; accepting another scheme fails the load with
    // kURLErrorUnsupportedURL. At most 16 redirects are followed.
    virtual std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                                      const URLResponse& redirectResponse) {
        return request;
    }
    virtual void didReceiveResponse(URLConnection& connection, const URLResponse& response) {}
    virtual void didReceiveData(URLConnection& connection, const fnd::Data& data) {}
    virtual void didFinishLoading(URLConnection& connection) {}
    virtual void didFailWithError(URLConnection& connection, const fnd::Error& error) {}
};

// An HTTP load. Asynchronous connections run on one process-wide libcurl
// worker thread and hand their callbacks to the delegate queue: the main
// queue (the main run loop) unless setDelegateQueue() chose another serial
// queue — a connection started on a thread other than the main one delivers
// on the main queue too unless given a queue. While loading, the connection
// keeps itself and its delegate alive; it lets go of the delegate once it
// finished, failed or was cancelled.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
    struct Passkey {};

public:
    static std::shared_ptr<URLConnection>
    create(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate, bool startImmediately = true);
    URLConnection(Passkey, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // The queue the callbacks run on; set before start(). It must be serial
    // (the main queue or one from DispatchQueue::createSerial) to keep the
    // callbacks in order.
    void setDelegateQueue(std::shared_ptr<fnd::DispatchQueue> queue);
    // Starts the load; further calls do nothing.
    void start();
    // Stops the load: no delegate callback runs after cancel() returns when
    // it is called on the delegate queue (from another thread, a callback
    // already running may still finish). Does nothing once the load ended.
    void cancel();

    const URLRequest& originalRequest() const { return originalRequest_; }
    // The request being sent (after redirects, the latest one).
    URLRequest currentRequest() const;

    // Sends `request` on the calling thread and waits for the whole answer,
    // following up to 16 http/https redirects. Returns the body (also for
    // an HTTP error status, with the response in `response` when given) or
    // the error that ended the load.
    // It blocks the calling thread for up to the request's time-out per
    // idle stretch: never call it on the main thread in application code.
    static fnd::Result<fnd::Data> sendSynchronousRequest(const URLRequest& request,
                                                         URLResponse* response = nullptr);

private:
    friend class ConnectionEngine;

    // Delivery, run on the delegate queue.
    void deliverResponse(const URLResponse& response);
    void deliverData(const fnd::Data& data);
    void deliverFinish();
    void deliverFailure(const fnd::Error& error);
    void decideRedirect(const URLRequest& proposed, const URLResponse& redirectResponse,
                        const fnd::Data& body);
    // The delegate while the load is live; empty once it ended.
    std::shared_ptr<URLConnectionDelegate> liveDelegate() const;
    void endLoad();
    void post(std::function<void()> task);

    const URLRequest originalRequest_;
    mutable std::mutex mutex_;
    URLRequest currentRequest_;
    std::shared_ptr<URLConnectionDelegate> delegate_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
    bool started_ = false;
    std::atomic<bool> ended_{false};
    int redirectCount_ = 0;
};

} // namespace net
