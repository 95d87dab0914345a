#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/HeaderList.h"
#include "platform/net/URL.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace net {

// How a request may use cached answers. This layer keeps no shared HTTP
// cache, so every policy loads from the network; the policy travels with the
// request for the clients that keep their own caches.
enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

// An HTTP request: URL, method, header fields, body, time-out, cache policy,
// cookie handling and the largest response body the caller accepts.
class URLRequest {
public:
    // 60 s, and at most 32 MiB of response body, unless set otherwise.
    static constexpr double kDefaultTimeoutInterval = 60.0;
    static constexpr std::size_t kDefaultMaximumResponseSize = 32u << 20;

    URLRequest() = default;
    explicit URLRequest(URL url,
                        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval);

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    // "GET" unless set.
    const std::string& httpMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }
    const fnd::Data& httpBody() const { return httpBody_; }
    void setHTTPBody(fnd::Data body) { httpBody_ = std::move(body); }
    void setHTTPBody(std::string_view body) { httpBody_.assign(body.begin(), body.end()); }
    // Seconds the request may stay idle (connecting, or waiting for the next
    // bytes) before it fails with a time-out.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
    // Whether cookies from the shared storage are sent and Set-Cookie
    // answers stored (on by default).
    bool httpShouldHandleCookies() const { return shouldHandleCookies_; }
    void setHTTPShouldHandleCookies(bool handle) { shouldHandleCookies_ = handle; }
    // A response body longer than this fails the request with
    // kURLErrorDataLengthExceedsMaximum.
    std::size_t maximumResponseSize() const { return maximumResponseSize_; }
    void setMaximumResponseSize(std::size_t bytes) { maximumResponseSize_ = bytes; }

    // Header fields. Names compare without letter case. setValue replaces
    // every field of that name; addValue appends to the existing value with
    // ", ". Values holding line breaks make the request fail when sent.
    const HeaderList& allHTTPHeaderFields() const { return headers_; }
    std::string valueForHTTPHeaderField(std::string_view field) const { return headerValue(headers_, field); }
    void setValue(std::string_view value, std::string_view field);
    void addValue(std::string_view value, std::string_view field);
    void removeValueForHTTPHeaderField(std::string_view field);

private:
    URL url_;
    std::string httpMethod_ = "GET";
    HeaderList headers_;
    fnd::Data httpBody_;
    double timeoutInterval_ = kDefaultTimeoutInterval;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    bool shouldHandleCookies_ = true;
    std::size_t maximumResponseSize_ = kDefaultMaximumResponseSize;
};

} // namespace net
