#include "platform/net/URLError.h"

#include "platform/net/URL.h"

namespace net {

fnd::Error makeURLError(std::int64_t code, const URL& url, std::string_view description) {
    fnd::Dictionary info;
    info.set(fnd::kLocalizedDescriptionKey, std::string(description));
    if (!url.isEmpty())
        info.set(kURLErrorFailingURLStringKey, url.absoluteString());
    return fnd::Error(kURLErrorDomain, code, std::move(info));
}

} // namespace net
