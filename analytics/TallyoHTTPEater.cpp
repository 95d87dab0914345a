#include "analytics/TallyoHTTPEater.h"

#include "analytics/TallyoConnectionDelegate.h"
#include "analytics/TallyoUtil.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"

#include <condition_variable>
#include <limits>
#include <mutex>

namespace analytics {

TallyoHTTPResponse TallyoHTTPEater::sendMethod(const std::string& method, const std::string& url,
                                               fnd::Data body, const fnd::Dictionary& headerFields,
                                               int timeoutSeconds, bool /*useWebView*/) {
    // This system has no web view to load the request in: it goes over HTTP
    // like any other, and its answer is returned.
    auto request = makeRequest(method, url, std::move(body), headerFields, timeoutSeconds);
    if (!request) {
        const auto parsed = net::URL::parse(url);
        return TallyoHTTPResponse(nullptr, {},
                                  net::makeURLError(net::kURLErrorUnsupportedURL, parsed.value_or(net::URL()),
                                                    "only https, or http to this machine"));
    }
    auto delegate = std::make_shared<TallyoConnectionDelegate>(nullptr, nullptr);
    auto connection = net::URLConnection::create(std::move(*request), delegate, false);
    if (fnd::RunLoop::isMainThread()) {
        connection->setDelegateQueue(fnd::DispatchQueue::main());
        connection->start();
        // The connection ends by itself (its time-out bounds every idle
        // stretch); only a stop() of this loop ends the wait first.
        if (!fnd::RunLoop::main().runUntil([&] { return delegate->isDone(); },
                                           std::numeric_limits<double>::infinity()))
            connection->cancel();
    } else {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        delegate->setDoneHandler([&] {
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
        });
        connection->setDelegateQueue(fnd::DispatchQueue::createSerial("org.morvaines.tallyo.eater"));
        connection->start();
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
    TallyoHTTPResponse response =
        delegate->isDone()
            ? delegate->constructResponse()
            : TallyoHTTPResponse(nullptr, {},
                                 net::makeURLError(net::kURLErrorCancelled,
                                                   connection->originalRequest().url(), "cancelled"));
    TallyoUtil::debugLog("Tallyo: HTTP Response[", response.description(), "]");
    return response;
}

TallyoHTTPResponse TallyoHTTPEater::get(const std::string& url, const fnd::Dictionary& headerFields) {
    return sendMethod("GET", url, {}, headerFields, kDefaultTimeoutSeconds);
}

TallyoHTTPResponse TallyoHTTPEater::post(const std::string& url, fnd::Data body,
                                         const fnd::Dictionary& headerFields) {
    return sendMethod("POST", url, std::move(body), headerFields, kDefaultTimeoutSeconds);
}

} // namespace analytics
