#include "platform/net/URLRequest.h"

#include <algorithm>

namespace net {

URLRequest::URLRequest(URL url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), timeoutInterval_(timeoutInterval), cachePolicy_(cachePolicy) {}

void URLRequest::setValue(std::string_view value, std::string_view field) {
    removeValueForHTTPHeaderField(field);
    headers_.emplace_back(std::string(field), std::string(value));
}

void URLRequest::addValue(std::string_view value, std::string_view field) {
    for (auto& entry : headers_) {
        if (headerNameEquals(entry.first, field)) {
            entry.second += ", ";
            entry.second += value;
            return;
        }
    }
    headers_.emplace_back(std::string(field), std::string(value));
}

void URLRequest::removeValueForHTTPHeaderField(std::string_view field) {
    headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                  [&](const auto& entry) { return headerNameEquals(entry.first, field); }),
                   headers_.end());
}

} // namespace net
