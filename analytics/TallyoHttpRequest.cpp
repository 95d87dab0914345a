#include "analytics/TallyoHttpRequest.h"

#include "analytics/TallyoUtil.h"

namespace analytics {

std::string TallyoHttpRequest::queryDictionaryToString(const fnd::Dictionary& query) {
    std::string out;
    for (const auto& [key, value] : query) {
        if (!out.empty())
            out += '&';
        out += TallyoUtil::encodeToPercentEscapeString(key);
        out += '=';
        out += TallyoUtil::encodeToPercentEscapeString(value.isString() ? value.asString()
                                                                        : value.description());
    }
    return out;
}

std::string TallyoHttpRequest::urlWithProtocol(const std::string& protocol, const std::string& host, int port,
                                               const std::string& path, const fnd::Dictionary& query) {
    std::string url = (protocol.empty() ? std::string("http") : protocol) + "://" + host;
    if (port != 0 && port != 80)
        url += ":" + std::to_string(port);
    url += "/" + path;
    if (!query.empty())
        url += "?" + queryDictionaryToString(query);
    return url;
}

std::optional<net::URLRequest> TallyoHttpRequest::makeRequest(const std::string& method,
                                                              const std::string& url, fnd::Data body,
                                                              const fnd::Dictionary& headerFields,
                                                              int timeoutSeconds) {
    const auto parsed = net::URL::parse(url);
    if (!parsed || !parsed->isHTTPFamily() || !net::isSecureOrLoopbackURL(*parsed)) {
        TallyoUtil::debugLog("Tallyo: request refused: it must go over https, or http to this machine");
        return std::nullopt;
    }
    net::URLRequest request(*parsed, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            timeoutSeconds);
    for (const auto& [name, value] : headerFields)
        request.setValue(value.isString() ? value.asString() : value.description(), name);
    request.setHTTPMethod(method);
    request.setHTTPBody(std::move(body));
    request.setHTTPShouldHandleCookies(false);
    return request;
}

} // namespace analytics
