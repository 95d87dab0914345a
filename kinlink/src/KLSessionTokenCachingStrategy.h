#pragma once

#include "kinlink/src/KLAccessTokenData.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace kinlink {

// Keeps one access token between launches. The token string itself lives in
// the keychain (a generic password of the service "<prefix>" and the account
// named after the defaults key); the rest of the cached form (expiry, login
// type, refresh date, permissions) is a dictionary in the standard user
// defaults under "KLAccessTokenInformationKey" (or the key given), so the
// defaults file never holds the secret. A cached form found with the token
// still in the defaults (the older way of storing it) moves the token into the
// keychain when it is read.
class KLSessionTokenCachingStrategy {
public:
    static constexpr const char* kDefaultTokenInformationKeyName = "KLAccessTokenInformationKey";

    explicit KLSessionTokenCachingStrategy(std::optional<std::string> tokenInformationKeyName = std::nullopt);
    virtual ~KLSessionTokenCachingStrategy();

    const std::string& tokenInformationKeyName() const { return keyName_; }

    virtual void cacheTokenInformation(const fnd::Dictionary& tokenInformation);
    // The cached form with its token, or nothing when none is kept.
    virtual std::optional<fnd::Dictionary> fetchTokenInformation();
    virtual void clearToken();

    void cacheKLAccessTokenData(const KLAccessTokenData& token);
    // The cached token when its cached form is valid.
    std::optional<KLAccessTokenData> fetchKLAccessTokenData();

    // A token string of at least one character and an expiry that is a date.
    static bool isValidTokenInformation(const fnd::Dictionary& tokenInformation);

    // One shared strategy with the default key, and one that keeps nothing.
    static std::shared_ptr<KLSessionTokenCachingStrategy> defaultInstance();
    static std::shared_ptr<KLSessionTokenCachingStrategy> nullCacheInstance();

    virtual std::string description() const;

private:
    std::string keyName_;
};

} // namespace kinlink
