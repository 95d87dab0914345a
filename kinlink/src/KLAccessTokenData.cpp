#include "kinlink/src/KLAccessTokenData.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <functional>

namespace kinlink {

namespace KLTokenInformationKey {
KL_DEFINE_PREFIXED_NAME(token, "TokenInformationTokenKey")
KL_DEFINE_PREFIXED_NAME(expirationDate, "TokenInformationExpirationDateKey")
KL_DEFINE_PREFIXED_NAME(loginType, "TokenInformationLoginTypeLoginKey")
KL_DEFINE_PREFIXED_NAME(refreshDate, "TokenInformationRefreshDateKey")
KL_DEFINE_PREFIXED_NAME(permissions, "TokenInformationPermissionsKey")
KL_DEFINE_PREFIXED_NAME(isKinlinkLogin, "TokenInformationIsKinlinkLoginKey")
} // namespace KLTokenInformationKey

namespace {

std::uint32_t stringHash(std::string_view s) {
    // FNV-1a: stable across runs and builds.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

std::uint32_t dateHash(fnd::Date d) {
    return static_cast<std::uint32_t>(std::hash<double>{}(d.timeIntervalSinceReferenceDate()));
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

} // namespace

std::optional<KLAccessTokenData>
KLAccessTokenData::createTokenFromString(std::string accessToken,
                                         std::optional<std::vector<std::string>> permissions,
                                         std::optional<fnd::Date> expirationDate, KLTokenLoginType loginType,
                                         std::optional<fnd::Date> refreshDate) {
    if (fnd::trimWhitespaceAndNewlines(accessToken).empty())
        return std::nullopt;
    return KLAccessTokenData(std::move(accessToken), std::move(permissions),
                             expirationDate.value_or(kKLDistantFuture), loginType,
                             refreshDate.value_or(fnd::now()));
}

std::optional<KLAccessTokenData>
KLAccessTokenData::createTokenFromKinlinkURL(std::string_view url, std::string_view appID,
                                             std::string_view urlSchemeSuffix) {
    if (!url.starts_with(KLUtility::stringAppBaseUrlFromAppId(appID, urlSchemeSuffix)))
        return std::nullopt;
    std::string_view part;
    if (std::size_t hash = url.find('#'); hash != std::string_view::npos)
        part = url.substr(hash + 1);
    else if (std::size_t q = url.find('?'); q != std::string_view::npos)
        part = url.substr(q + 1);
    fnd::Dictionary params = KLUtility::dictionaryByParsingURLQueryPart(part);
    const fnd::Value* token = params.find("access_token");
    if (!token)
        return std::nullopt;
    std::optional<std::string> expiresIn;
    if (const fnd::Value* e = params.find("expires_in"))
        expiresIn = e->asString();
    return createTokenFromString(token->asString(), std::nullopt,
                                 KLUtility::expirationDateFromExpirationTimeString(expiresIn),
                                 KLTokenLoginTypeKinlinkApp, std::nullopt);
}

std::optional<KLAccessTokenData>
KLAccessTokenData::createTokenFromDictionary(const fnd::Dictionary& dictionary) {
    const fnd::Value& token = dictionary.get(KLTokenInformationKey::token());
    if (!token.isString())
        return std::nullopt;
    std::optional<fnd::Date> expiry;
    if (const fnd::Value* e = dictionary.find(KLTokenInformationKey::expirationDate()); e && e->isDate())
        expiry = e->asDate();
    std::optional<fnd::Date> refresh;
    if (const fnd::Value* r = dictionary.find(KLTokenInformationKey::refreshDate()); r && r->isDate())
        refresh = r->asDate();
    std::optional<std::vector<std::string>> permissions;
    if (const fnd::Value* p = dictionary.find(KLTokenInformationKey::permissions()); p && p->isArray()) {
        permissions.emplace();
        for (const fnd::Value& name : p->asArray())
            if (name.isString())
                permissions->push_back(name.asString());
    }
    auto loginType =
        static_cast<KLTokenLoginType>(dictionary.get(KLTokenInformationKey::loginType()).asInteger());
    if (loginType == KLTokenLoginTypeNone && dictionary.get(KLTokenInformationKey::isKinlinkLogin()).asBool())
        loginType = KLTokenLoginTypeKinlinkApp;
    return createTokenFromString(token.asString(), std::move(permissions), expiry, loginType, refresh);
}

KLAccessTokenData::KLAccessTokenData(std::string accessToken,
                                     std::optional<std::vector<std::string>> permissions,
                                     fnd::Date expirationDate, KLTokenLoginType loginType,
                                     std::optional<fnd::Date> refreshDate)
    : accessToken_(std::move(accessToken)), permissions_(std::move(permissions)),
      expirationDate_(expirationDate), loginType_(loginType), refreshDate_(refreshDate) {}

fnd::Dictionary KLAccessTokenData::dictionary() const {
    fnd::Dictionary d;
    d.set(KLTokenInformationKey::token(), accessToken_);
    d.set(KLTokenInformationKey::expirationDate(), expirationDate_);
    d.set(KLTokenInformationKey::loginType(), static_cast<int>(loginType_));
    if (refreshDate_)
        d.set(KLTokenInformationKey::refreshDate(), *refreshDate_);
    if (permissions_) {
        fnd::Array names(permissions_->begin(), permissions_->end());
        d.set(KLTokenInformationKey::permissions(), std::move(names));
    }
    return d;
}

bool KLAccessTokenData::isEqualToAccessTokenData(const KLAccessTokenData& other) const {
    if (this == &other)
        return true;
    // No permissions and an empty list are the same empty set.
    auto permissionSet = [](const std::optional<std::vector<std::string>>& p) {
        return sorted(p.value_or(std::vector<std::string>{}));
    };
    return accessToken_ == other.accessToken_ &&
           permissionSet(permissions_) == permissionSet(other.permissions_) &&
           expirationDate_ == other.expirationDate_ && loginType_ == other.loginType_ &&
           refreshDate_ == other.refreshDate_;
}

std::uint32_t KLAccessTokenData::hash() const {
    std::uint32_t h = 1;
    h = 31 * h + stringHash(accessToken_);
    std::uint32_t permissionsHash = 0;
    if (permissions_)
        for (const std::string& p : sorted(*permissions_))
            permissionsHash = 31 * permissionsHash + stringHash(p);
    h = 31 * h + permissionsHash;
    h = 31 * h + dateHash(expirationDate_);
    h = 31 * h + (refreshDate_ ? dateHash(*refreshDate_) : 0);
    h = 31 * h + static_cast<std::uint32_t>(loginType_);
    return h;
}

} // namespace kinlink
