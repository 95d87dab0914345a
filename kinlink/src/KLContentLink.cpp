#include "kinlink/src/KLContentLink.h"

#include "kinlink/src/KLUtility.h"
#include "platform/net/URL.h"

namespace kinlink {

namespace {

std::vector<std::string> commaSeparated(const fnd::Value& value) {
    std::vector<std::string> parts;
    if (!value.isString())
        return parts;
    const std::string& text = value.asString();
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

} // namespace

KLContentLink::KLContentLink(const std::string& url) {
    const std::size_t hash = url.find('#');
    if (hash == std::string::npos)
        return;
    originalQueryParameters_ =
        KLUtility::dictionaryByParsingURLQueryPart(std::string_view(url).substr(hash + 1));
    const fnd::Value& target = originalQueryParameters_.get("target_url");
    if (target.isString() && net::URL::parse(target.asString()))
        targetURL_ = target.asString();
    actionTypes_ = commaSeparated(originalQueryParameters_.get("kl_action_types"));
    if (const fnd::Value& source = originalQueryParameters_.get("kl_source"); source.isString())
        source_ = source.asString();
    ref_ = commaSeparated(originalQueryParameters_.get("kl_ref"));
}

} // namespace kinlink
