/*
 * Runs one load per KLURLConnection and sends every outcome through finish, which hands the
 * handler out once and clears it; a cleared handler is how the other paths know the load is over.
 * create can answer from the disk cache before any connection exists. Otherwise it starts a
 * platform connection whose Delegate holds a shared pointer to the owner and forwards redirects,
 * the response, data, failure and completion to it. The body bound is checked on a cached body, on
 * the announced length and on the growing body, and each of these checks ends in failTooLarge.
 */
#include "kinlink/src/KLURLConnection.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Text.h"

namespace kinlink {

namespace {

// With no shared cache, nothing counts as cached.
std::optional<fnd::Data> cachedDataFor(const net::URL& url) {
    std::shared_ptr<KLDataDiskCache> cache = KLDataDiskCache::sharedCache();
    return cache ? cache->dataForURL(url.absoluteString()) : std::nullopt;
}

} // namespace

class KLURLConnection::Delegate : public net::URLConnectionDelegate {
public:
    explicit Delegate(std::shared_ptr<KLURLConnection> owner) : owner_(std::move(owner)) {}

    std::optional<net::URLRequest> willSendRequest(net::URLConnection&, const net::URLRequest& request,
                                                   const net::URLResponse&) override {
        // Only while a handler still waits; returning no request stops the redirect, and the
        // cached body answers in its place.
        if (owner_->skipRoundtripIfCached_ && owner_->handler_) {
            if (std::optional<fnd::Data> cached = cachedDataFor(request.url())) {
                if (cached->size() > owner_->maximumBodySize_) {
                    owner_->failTooLarge();
                    return std::nullopt;
                }
                // The made-up response carries the redirect's URL and the cached size as its
                // length.
                net::URLResponse response(request.url(), "application/octet-stream",
                                          static_cast<std::int64_t>(cached->size()), "utf8");
                owner_->finish(std::nullopt, response, *cached);
                return std::nullopt;
            }
        }
        return request;
    }
    void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
        // A later response replaces the earlier one and restarts the body.
        owner_->response_ = response;
        owner_->data_.clear();
        const std::int64_t expected = response.expectedContentLength();
        // An unknown length, reported as zero or negative, is not checked here; only
        // didReceiveData catches an oversized body then.
        if (expected > 0 && static_cast<std::uint64_t>(expected) > owner_->maximumBodySize_)
            owner_->failTooLarge();
    }
    void didReceiveData(net::URLConnection&, const fnd::Data& data) override {
        // Once an answer has gone out (too large or cancelled), further data is dropped.
        if (!owner_->handler_)
            return;
        // Comparing against the room left avoids overflowing an addition, and since data_ never
        // passes the bound the subtraction cannot wrap. For example, a bound of 100 with 80 bytes
        // held rejects a chunk of 30.
        if (data.size() > owner_->maximumBodySize_ - owner_->data_.size()) {
            owner_->failTooLarge();
            return;
        }
        owner_->data_.insert(owner_->data_.end(), data.begin(), data.end());
    }
    void didFailWithError(net::URLConnection&, const fnd::Error& error) override {
        owner_->finish(error, std::nullopt, {});
    }
    void didFinishLoading(net::URLConnection&) override {
        if (!owner_->handler_)
            return; // answered from the cache at a redirect
        // The cache entry is keyed by the response's URL, which is the final URL after redirects,
        // and is written only for content-delivery hosts.
        if (owner_->response_ && isContentDeliveryURL(owner_->response_->url()))
            if (std::shared_ptr<KLDataDiskCache> cache = KLDataDiskCache::sharedCache())
                cache->setDataForURL(owner_->data_, owner_->response_->url().absoluteString());
        owner_->finish(std::nullopt, owner_->response_, owner_->data_);
    }

private:
    std::shared_ptr<KLURLConnection> owner_;
};

std::shared_ptr<KLURLConnection> KLURLConnection::create(const net::URL& url,
                                                         KLURLConnectionHandler handler) {
    return create(net::URLRequest(url), true, std::move(handler));
}

std::shared_ptr<KLURLConnection> KLURLConnection::create(net::URLRequest request, bool skipRoundTripIfCached,
                                                         KLURLConnectionHandler handler) {
    // Without a bound, the largest size_t is used, so no body is ever too large.
    return create(std::move(request), skipRoundTripIfCached, std::numeric_limits<std::size_t>::max(),
                  std::move(handler));
}

std::shared_ptr<KLURLConnection> KLURLConnection::create(net::URLRequest request, bool skipRoundTripIfCached,
                                                         std::size_t maximumBodySize,
                                                         KLURLConnectionHandler handler) {
    auto self = std::make_shared<KLURLConnection>(Tag{});
    self->skipRoundtripIfCached_ = skipRoundTripIfCached;
    self->maximumBodySize_ = maximumBodySize;
    KLSettings::autoPublishInstall(std::nullopt);
    if (skipRoundTripIfCached) {
        if (std::optional<fnd::Data> cached = cachedDataFor(request.url())) {
            if (cached->size() > maximumBodySize) {
                // A cached body over the bound gets the error without any network request.
                handler(*self, tooLargeError(maximumBodySize), std::nullopt, {});
                return self;
            }
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kURLConnections,
                                         "KLUrlConnection: <#" + std::to_string(KLLogger::newSerialNumber()) +
                                             ">.  Cached response " + std::to_string(cached->size() / 1024) +
                                             " kB\n");
            // On a cache hit handler_ is never stored and no connection exists, so a later cancel
            // does nothing.
            handler(*self, std::nullopt, std::nullopt, *cached);
            return self;
        }
    }
    // The start time and serial number are used only by finish's log entry.
    self->requestStartTime_ = KLUtility::currentTimeInMilliseconds();
    self->loggerSerialNumber_ = KLLogger::newSerialNumber();
    self->handler_ = std::move(handler);
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kURLConnections,
                                 "KLURLConnection <#" + std::to_string(self->loggerSerialNumber_) +
                                     ">:\n  URL: '" + request.url().absoluteString() + "'\n\n");
    self->connection_ = net::URLConnection::create(std::move(request), std::make_shared<Delegate>(self));
    return self;
}

KLURLConnection::~KLURLConnection() = default;

void KLURLConnection::cancel() {
    // Keeps this object alive while connection_ is dropped, in case the delegate held the last
    // reference to it.
    std::shared_ptr<KLURLConnection> alive = shared_from_this();
    if (connection_)
        connection_->cancel();
    connection_.reset();
    if (handler_)
        finish(fnd::Error(klErrorDomain(), KLLibraryErrorCancelled), std::nullopt, {});
}

fnd::Error KLURLConnection::tooLargeError(std::size_t maximumBodySize) {
    return fnd::Error(klErrorDomain(), KLLibraryErrorResultShape,
                      "The answer is larger than " + std::to_string(maximumBodySize) + " bytes");
}

void KLURLConnection::failTooLarge() {
    std::shared_ptr<KLURLConnection> alive = shared_from_this();
    if (connection_)
        connection_->cancel();
    connection_.reset();
    data_.clear();
    finish(tooLargeError(maximumBodySize_), std::nullopt, {});
}

void KLURLConnection::finish(const std::optional<fnd::Error>& error,
                             const std::optional<net::URLResponse>& response, const fnd::Data& data) {
    // The handler is taken out and cleared before it is called, so a cancel from inside it or a
    // late callback finds no handler. Setting nullptr explicitly is needed because a moved-from
    // function has an unspecified state.
    KLURLConnectionHandler handler = std::move(handler_);
    handler_ = nullptr;
    if (!handler)
        return;
    const std::string serial = std::to_string(loggerSerialNumber_);
    if (error) {
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kURLConnections,
                                     "KLURLConnection <#" + serial + ">:\n  Error: '" +
                                         error->localizedDescription() + "'");
    } else if (KLSettings::isLoggingBehaviorEnabled(KLLoggingBehavior::kURLConnections)) {
        const std::string mime = response ? response->mimeType() : std::string();
        std::string entry =
            "KLURLConnection <#" + serial +
            ">:\n  Duration: " + std::to_string(KLUtility::currentTimeInMilliseconds() - requestStartTime_) +
            " msec\nResponse Size: " + std::to_string(data.size() / 1024) + " kB\n  MIME type: " + mime +
            "\n";
        // Only a "text/javascript" body is written to the log, after being made valid UTF-8.
        if (mime == "text/javascript")
            entry += "  Response:\n" + fnd::makeValidUtf8(std::string(data.begin(), data.end())) + "\n\n";
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kURLConnections, entry);
    }
    handler(*this, error, response, data);
}

bool KLURLConnection::isContentDeliveryURL(const net::URL& url) {
    const std::string& host = url.host();
    for (const std::string& domain : KLConfiguration::current()->contentDeliveryDomains) {
        // An empty domain would match every host through ends_with, so it is skipped.
        if (domain.empty())
            continue;
        // For example, with the domain "cdn.test", both "cdn.test" and "img.cdn.test" match, but
        // "xcdn.test" does not, because the character before the domain is not a dot.
        if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                               host[host.size() - domain.size() - 1] == '.'))
            return true;
    }
    return false;
}

} // namespace kinlink
