#pragma once

#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "platform/foundation/Date.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kinlink {

// Keeps only a token string and an expiry, in memory. Login type,
// permissions and refresh date are not kept.
class KLSessionManualTokenCachingStrategy : public KLSessionTokenCachingStrategy {
public:
    std::optional<std::string> accessToken() const;
    void setAccessToken(std::optional<std::string> token);
    std::optional<fnd::Date> expirationDate() const;
    void setExpirationDate(std::optional<fnd::Date> date);

    void cacheTokenInformation(const fnd::Dictionary& tokenInformation) override;
    // The token entry, then the expiry entry, stopping at the first missing one.
    std::optional<fnd::Dictionary> fetchTokenInformation() override;
    void clearToken() override;
    std::string description() const override { return "<KLSessionManualTokenCachingStrategy>"; }

    // Stand-in for observing "accessToken" and "expirationDate": told
    // before (prior) and after each change of either.
    using Observer = std::function<void(std::string_view key, bool prior)>;
    void setObserver(Observer observer);

private:
    void change(std::string_view key, const std::function<void()>& apply);

    Observer observer_;
    mutable std::mutex mutex_;
    std::optional<std::string> accessToken_;
    std::optional<fnd::Date> expirationDate_;
};

} // namespace kinlink
