#pragma once

#include "analytics/TallyoHTTPResponse.h"
#include "analytics/TallyoHttpRequest.h"

#include <string>

namespace analytics {

// The blocking twin of TallyoHttpAsyncTask: the same request, the same rules
// (https or this machine only, redirects only to the same host over https),
// but the call waits for the answer and returns it. On the main thread it
// runs the main run loop meanwhile, so what is due there still happens;
// elsewhere the answer is gathered on a queue of its own while the calling
// thread waits. A URL it may not send to answers status 0 with an error.
class TallyoHTTPEater : public TallyoHttpRequest {
public:
    static constexpr int kDefaultTimeoutSeconds = 20;

    TallyoHTTPEater() = delete;

    // A request for a web view goes as any other (see TallyoHttpRequest).
    static TallyoHTTPResponse sendMethod(const std::string& method, const std::string& url, fnd::Data body,
                                         const fnd::Dictionary& headerFields, int timeoutSeconds,
                                         bool useWebView = false);
    static TallyoHTTPResponse get(const std::string& url, const fnd::Dictionary& headerFields = {});
    static TallyoHTTPResponse post(const std::string& url, fnd::Data body,
                                   const fnd::Dictionary& headerFields = {});
};

} // namespace analytics
