#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace kinlink {

// The fields the Kinlink application adds to a link that opens this
// application, read from the link's fragment: "target_url", the
// comma-separated "kl_action_types", "kl_source" and the comma-separated
// "kl_ref". A link without a fragment (or without a field) leaves it empty;
// a target that is no URL leaves targetURL empty.
class KLContentLink {
public:
    explicit KLContentLink(const std::string& url);

    const std::optional<std::string>& targetURL() const { return targetURL_; }
    const std::vector<std::string>& actionTypes() const { return actionTypes_; }
    const std::optional<std::string>& source() const { return source_; }
    const std::vector<std::string>& ref() const { return ref_; }
    // Every parameter of the fragment.
    const fnd::Dictionary& originalQueryParameters() const { return originalQueryParameters_; }

private:
    std::optional<std::string> targetURL_;
    std::vector<std::string> actionTypes_;
    std::optional<std::string> source_;
    std::vector<std::string> ref_;
    fnd::Dictionary originalQueryParameters_;
};

} // namespace kinlink
