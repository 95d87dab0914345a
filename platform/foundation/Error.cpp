#include "platform/foundation/Error.h"

namespace fnd {

Error::Error(std::string domain, int64_t code, Dictionary userInfo)
    : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

Error::Error(std::string domain, int64_t code, std::string description) : domain(std::move(domain)), code(code) {
    userInfo.set(kLocalizedDescriptionKey, Value(std::move(description)));
}

std::string Error::localizedDescription() const {
    if (const Value* v = userInfo.find(kLocalizedDescriptionKey); v && v->isString())
        return v->asString();
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

} // namespace fnd
