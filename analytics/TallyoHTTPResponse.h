#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace net {
class URLResponse;
}

namespace analytics {

// What an upload got back: status, header fields (names lower-cased), body
// and the transport error, if any.
class TallyoHTTPResponse {
public:
    TallyoHTTPResponse() = default;
    // From a response head (none: status 0, no body, no headers).
    TallyoHTTPResponse(const net::URLResponse* response, fnd::Data body, std::optional<fnd::Error> error);
    TallyoHTTPResponse(fnd::Data body, int statusCode, const fnd::Dictionary& headers,
                       std::optional<fnd::Error> error);

    const fnd::Data& body() const { return body_; }
    int statusCode() const { return statusCode_; }
    const fnd::Dictionary& headers() const { return headers_; }
    const std::optional<fnd::Error>& error() const { return error_; }

    // Status 200 to 399.
    bool isSuccess() const { return statusCode_ >= 200 && statusCode_ <= 399; }
    bool isError() const { return !isSuccess(); }
    // "status:%d error:%@ body:%@", the body read as UTF-8.
    std::string description() const;

    // Writes the response as a property list ("statusCode", "body",
    // "headers") to filePath() of the current second (debugging aid).
    bool saveToDisk() const;
    // The response kept in a property-list file (a path or a file: URL);
    // nothing is fetched from the network.
    static std::optional<TallyoHTTPResponse> readFromURL(const std::string& url);
    // "<session files>/tallyoResponse<seconds>"; empty without a home.
    static std::filesystem::path filePath(std::int64_t seconds);

private:
    fnd::Data body_;
    int statusCode_ = 0;
    fnd::Dictionary headers_;
    std::optional<fnd::Error> error_;
};

} // namespace analytics
