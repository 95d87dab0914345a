#pragma once

#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLSessionTypes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinlink {

// Keys of the cached form of a token: the library's prefix, a colon and these suffixes.
namespace KLTokenInformationKey {
const std::string& token();          // TokenInformationTokenKey
const std::string& expirationDate(); // TokenInformationExpirationDateKey
const std::string& loginType();      // TokenInformationLoginTypeLoginKey
const std::string& refreshDate();    // TokenInformationRefreshDateKey
const std::string& permissions();    // TokenInformationPermissionsKey
const std::string& isKinlinkLogin(); // TokenInformationIsKinlinkLoginKey (older stored form, read only)
} // namespace KLTokenInformationKey

// A session's access token: the token string, the permissions it is known
// to carry, its expiry, how it was obtained and when it was last refreshed.
class KLAccessTokenData {
public:
    // Nothing for a token that is empty once white space is trimmed; the
    // string itself is kept untrimmed. No expiry means the distant future,
    // no refresh date means now.
    static std::optional<KLAccessTokenData>
    createTokenFromString(std::string accessToken, std::optional<std::vector<std::string>> permissions,
                          std::optional<fnd::Date> expirationDate, KLTokenLoginType loginType,
                          std::optional<fnd::Date> refreshDate);
    // From a login answer "kl<appID><suffix>://authorize#access_token=...&expires_in=..."
    // (the query when there is no fragment); nothing for any other URL.
    static std::optional<KLAccessTokenData>
    createTokenFromKinlinkURL(std::string_view url, std::string_view appID, std::string_view urlSchemeSuffix);
    // From the cached form (the older Kinlink-login flag reads as login type 2).
    static std::optional<KLAccessTokenData> createTokenFromDictionary(const fnd::Dictionary& dictionary);

    KLAccessTokenData(std::string accessToken, std::optional<std::vector<std::string>> permissions,
                      fnd::Date expirationDate, KLTokenLoginType loginType,
                      std::optional<fnd::Date> refreshDate);

    const std::string& accessToken() const { return accessToken_; }
    const std::optional<std::vector<std::string>>& permissions() const { return permissions_; }
    void setPermissions(std::optional<std::vector<std::string>> permissions) {
        permissions_ = std::move(permissions);
    }
    fnd::Date expirationDate() const { return expirationDate_; }
    KLTokenLoginType loginType() const { return loginType_; }
    const std::optional<fnd::Date>& refreshDate() const { return refreshDate_; }
    void setRefreshDate(std::optional<fnd::Date> refreshDate) { refreshDate_ = refreshDate; }

    // The cached form: token, expiry and login type always; refresh date and
    // permissions when present.
    fnd::Dictionary dictionary() const;

    // Same token, expiry, login type and refresh date, and the same
    // permissions in any order.
    bool isEqualToAccessTokenData(const KLAccessTokenData& other) const;
    bool operator==(const KLAccessTokenData& other) const { return isEqualToAccessTokenData(other); }
    // Consistent with equality: the permissions are folded in any order.
    std::uint32_t hash() const;
    // The token string.
    const std::string& description() const { return accessToken_; }

private:
    std::string accessToken_;
    std::optional<std::vector<std::string>> permissions_;
    fnd::Date expirationDate_;
    KLTokenLoginType loginType_;
    std::optional<fnd::Date> refreshDate_;
};

} // namespace kinlink
