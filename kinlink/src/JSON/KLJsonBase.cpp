#include "kinlink/src/JSON/KLJsonBase.h"

#include "kinlink/src/KLConfiguration.h"

namespace kinlink {

const std::string& klJsonErrorDomain() {
    static const std::string domain = std::string(kKLReverseDNSPrefix) + ".JSON.ErrorDomain";
    return domain;
}

void KLJsonBase::addErrorWithCode(JSONCodecErrorCode code, std::string description) {
    fnd::Error error(klJsonErrorDomain(), static_cast<int>(code), std::move(description));
    if (!errorTrace_.empty())
        error.userInfo.set(fnd::kUnderlyingErrorKey, errorTrace_.back().asValue());
    errorTrace_.push_back(std::move(error));
}

} // namespace kinlink
