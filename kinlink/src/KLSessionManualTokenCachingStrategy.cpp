#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"

namespace kinlink {

std::optional<std::string> KLSessionManualTokenCachingStrategy::accessToken() const {
    std::lock_guard lock(mutex_);
    return accessToken_;
}

void KLSessionManualTokenCachingStrategy::setAccessToken(std::optional<std::string> token) {
    change("accessToken", [&] { accessToken_ = std::move(token); });
}

std::optional<fnd::Date> KLSessionManualTokenCachingStrategy::expirationDate() const {
    std::lock_guard lock(mutex_);
    return expirationDate_;
}

void KLSessionManualTokenCachingStrategy::setExpirationDate(std::optional<fnd::Date> date) {
    change("expirationDate", [&] { expirationDate_ = date; });
}

void KLSessionManualTokenCachingStrategy::cacheTokenInformation(const fnd::Dictionary& info) {
    const fnd::Value& token = info.get(KLTokenInformationKey::token());
    const fnd::Value& expiry = info.get(KLTokenInformationKey::expirationDate());
    setAccessToken(token.isString() ? std::optional(token.asString()) : std::nullopt);
    setExpirationDate(expiry.isDate() ? std::optional(expiry.asDate()) : std::nullopt);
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
    setAccessToken(std::nullopt);
    setExpirationDate(std::nullopt);
}

void KLSessionManualTokenCachingStrategy::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void KLSessionManualTokenCachingStrategy::change(std::string_view key, const std::function<void()>& apply) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer)
        observer(key, true);
    {
        std::lock_guard lock(mutex_);
        apply();
    }
    if (observer)
        observer(key, false);
}

} // namespace kinlink
