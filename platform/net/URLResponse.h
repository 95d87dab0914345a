#pragma once

#include "platform/net/HeaderList.h"
#include "platform/net/URL.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// The answer's head: the URL it came from (the final one, after redirects),
// and for HTTP the status code and header fields. A plain (non-HTTP)
// response has status 0 and no header fields.
class URLResponse {
public:
    URLResponse() = default;
    // A plain response, such as one a cache builds for stored bytes.
    URLResponse(URL url, std::string mimeType, std::int64_t expectedContentLength,
                std::string textEncodingName);
    // An HTTP response. The MIME type and text encoding come from
    // Content-Type (lower-cased; "application/octet-stream" when absent),
    // the expected length from Content-Length (-1 when absent).
    static URLResponse http(URL url, int statusCode, HeaderList headers);

    bool isHTTP() const { return isHTTP_; }
    const URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    const std::string& mimeType() const { return mimeType_; }
    const std::string& textEncodingName() const { return textEncodingName_; }
    std::int64_t expectedContentLength() const { return expectedContentLength_; }
    const HeaderList& allHeaderFields() const { return headers_; }
    std::string valueForHTTPHeaderField(std::string_view field) const { return headerValue(headers_, field); }

private:
    URL url_;
    bool isHTTP_ = false;
    int statusCode_ = 0;
    std::string mimeType_;
    std::string textEncodingName_;
    std::int64_t expectedContentLength_ = -1;
    HeaderList headers_;
};

} // namespace net
