#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"

namespace kinlink {

std::optional<std::string> KLSessionManualTokenCachingStrategy::accessToken() const {
    std::lock_guard lock(mutex_);
    return accessToken_;
}

void KLSessionManualTokenCachingStrategy::setAccessToken(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(token);
}

std::optional<fnd::Date> KLSessionManualTokenCachingStrategy::expirationDate() const {
    std::lock_guard lock(mutex_);
    return expirationDate_;
}

void KLSessionManualTokenCachingStrategy::setExpirationDate(std::optional<fnd::Date> date) {
    std::lock_guard lock(mutex_);
    expirationDate_ = date;
}

void KLSessionManualTokenCachingStrategy::cacheTokenInformation(const fnd::Dictionary& info) {
    const fnd::Value& token = info.get(KLTokenInformationKey::token());
    const fnd::Value& expiry = info.get(KLTokenInformationKey::expirationDate());
    std::lock_guard lock(mutex_);
    accessToken_ = token.isString() ? std::optional(token.asString()) : std::nullopt;
    expirationDate_ = expiry.isDate() ? std::optional(expiry.asDate()) : std::nullopt;
}

std::optional<fnd::Dictionary> KLSessionManualTokenCachingStrategy::fetchTokenInformation() {
    std::lock_guard lock(mutex_);
    fnd::Dictionary info;
    if (accessToken_) {
        info.set(KLTokenInformationKey::token(), *accessToken_);
        if (expirationDate_)
            info.set(KLTokenInformationKey::expirationDate(), *expirationDate_);
    }
    return info;
}

void KLSessionManualTokenCachingStrategy::clearToken() {
    std::lock_guard lock(mutex_);
    accessToken_.reset();
    expirationDate_.reset();
}

} // namespace kinlink
