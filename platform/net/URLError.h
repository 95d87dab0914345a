#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <string_view>

namespace net {

class URL;

// The domain of every error this layer reports, with the codes callers
// test for.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
// User-info key holding the URL that failed, as a string.
inline constexpr const char* kURLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

enum URLErrorCode : std::int64_t {
    kURLErrorUnknown = -1,
    kURLErrorCancelled = -999,
    kURLErrorBadURL = -1000,
    kURLErrorTimedOut = -1001,
    kURLErrorUnsupportedURL = -1002,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorHTTPTooManyRedirects = -1007,
    kURLErrorBadServerResponse = -1011,
    kURLErrorDataLengthExceedsMaximum = -1103,
    kURLErrorSecureConnectionFailed = -1200,
};

// An error of kURLErrorDomain with a description and the failing URL.
fnd::Error makeURLError(std::int64_t code, const URL& url, std::string_view description);

} // namespace net
