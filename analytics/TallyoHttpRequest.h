#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/URLRequest.h"

#include <optional>
#include <string>

namespace analytics {

// What the agent's two HTTP clients (the asynchronous task and its blocking
// twin, the eater) share: the URL helpers and the request they send.
class TallyoHttpRequest {
public:
    // "k=v&k2=v2" in the dictionary's order, keys and values percent-escaped.
    static std::string queryDictionaryToString(const fnd::Dictionary& query);
    // "protocol://host[:port]/path[?query]": no port for 0 and 80, "http"
    // for an empty protocol.
    static std::string urlWithProtocol(const std::string& protocol, const std::string& host, int port,
                                       const std::string& path, const fnd::Dictionary& query = {});

protected:
    // The request for `url`: no cache, no cookies, the header fields, method
    // and body as given. Nothing (and a log line) unless the URL is https or
    // http to this machine: what the agent sends carries its key and the
    // device's identifiers.
    //
    // A web view would load the request in place of the HTTP stack; this
    // system has none, so a request "for a web view" goes the same way as any
    // other, and its answer comes back the same way.
    static std::optional<net::URLRequest> makeRequest(const std::string& method, const std::string& url,
                                                      fnd::Data body, const fnd::Dictionary& headerFields,
                                                      int timeoutSeconds);
};

} // namespace analytics
