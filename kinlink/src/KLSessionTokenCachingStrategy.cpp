#include "kinlink/src/KLSessionTokenCachingStrategy.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSessionTokenCachingStrategyNoOpInstance.h"
#include "kinlink/src/KLSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

namespace kinlink {

namespace {

constexpr const char* kKeychainLabel = "Kinlink access token";

sec::GenericPasswordQuery tokenQuery(const std::string& keyName) {
    return sec::GenericPasswordQuery{std::string(kKLReverseDNSPrefix), keyName, std::nullopt};
}

void logKeychainFailure(const char* what, const fnd::Error& error) {
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                 std::string("KLSessionTokenCachingStrategy: the access token can't be ") +
                                     what + " the keychain: " + error.localizedDescription());
}

// Stores the token string as the keychain item, replacing what was there.
bool storeToken(const std::string& keyName, const std::string& token) {
    sec::Keychain& keychain = sec::Keychain::shared();
    fnd::Data bytes(token.begin(), token.end());
    fnd::Status status =
        keychain.update(tokenQuery(keyName), sec::GenericPasswordChanges{std::nullopt, bytes});
    if (!status && status.error().code == sec::kKeychainItemNotFound)
        status = keychain.add(
            sec::GenericPassword{std::string(kKLReverseDNSPrefix), keyName, kKeychainLabel, bytes});
    if (!status) {
        logKeychainFailure("kept in", status.error());
        return false;
    }
    return true;
}

} // namespace

KLSessionTokenCachingStrategy::KLSessionTokenCachingStrategy(std::optional<std::string> keyName)
    : keyName_(keyName ? std::move(*keyName) : std::string(kDefaultTokenInformationKeyName)) {}

KLSessionTokenCachingStrategy::~KLSessionTokenCachingStrategy() = default;

void KLSessionTokenCachingStrategy::cacheTokenInformation(const fnd::Dictionary& tokenInformation) {
    fnd::Dictionary stored = tokenInformation;
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    if (const fnd::Value* token = tokenInformation.find(KLTokenInformationKey::token());
        token && token->isString()) {
        if (!storeToken(keyName_, token->asString())) {
            // No half-kept token: the defaults entry would load nothing.
            defaults.removeObject(keyName_);
            (void)defaults.synchronize();
            return;
        }
        stored.remove(KLTokenInformationKey::token());
    }
    defaults.set(keyName_, fnd::Value(std::move(stored)));
    (void)defaults.synchronize();
}

std::optional<fnd::Dictionary> KLSessionTokenCachingStrategy::fetchTokenInformation() {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    std::optional<fnd::Dictionary> info = defaults.dictionaryForKey(keyName_);
    if (!info)
        return std::nullopt;
    if (const fnd::Value* token = info->find(KLTokenInformationKey::token()); token && token->isString()) {
        // Stored the older way, in the clear: move the token to the keychain.
        if (storeToken(keyName_, token->asString())) {
            fnd::Dictionary withoutToken = *info;
            withoutToken.remove(KLTokenInformationKey::token());
            defaults.set(keyName_, fnd::Value(std::move(withoutToken)));
            (void)defaults.synchronize();
        }
        return info;
    }
    fnd::Result<sec::GenericPassword> item = sec::Keychain::shared().copyMatching(tokenQuery(keyName_), true);
    if (item) {
        info->set(KLTokenInformationKey::token(), std::string(item->data.begin(), item->data.end()));
    } else if (item.error().code != sec::kKeychainItemNotFound) {
        logKeychainFailure("read from", item.error());
    }
    return info;
}

void KLSessionTokenCachingStrategy::clearToken() {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.removeObject(keyName_);
    (void)defaults.synchronize();
    fnd::Status removed = sec::Keychain::shared().remove(tokenQuery(keyName_));
    if (!removed && removed.error().code != sec::kKeychainItemNotFound)
        logKeychainFailure("removed from", removed.error());
}

void KLSessionTokenCachingStrategy::cacheKLAccessTokenData(const KLAccessTokenData& token) {
    cacheTokenInformation(token.dictionary());
}

std::optional<KLAccessTokenData> KLSessionTokenCachingStrategy::fetchKLAccessTokenData() {
    std::optional<fnd::Dictionary> info = fetchTokenInformation();
    if (!info || !isValidTokenInformation(*info))
        return std::nullopt;
    return KLAccessTokenData::createTokenFromDictionary(*info);
}

bool KLSessionTokenCachingStrategy::isValidTokenInformation(const fnd::Dictionary& info) {
    const fnd::Value& token = info.get(KLTokenInformationKey::token());
    const fnd::Value& expiry = info.get(KLTokenInformationKey::expirationDate());
    return token.isString() && !token.asString().empty() && expiry.isDate();
}

std::shared_ptr<KLSessionTokenCachingStrategy> KLSessionTokenCachingStrategy::defaultInstance() {
    static const auto instance = std::make_shared<KLSessionTokenCachingStrategy>();
    return instance;
}

std::shared_ptr<KLSessionTokenCachingStrategy> KLSessionTokenCachingStrategy::nullCacheInstance() {
    static const std::shared_ptr<KLSessionTokenCachingStrategy> instance =
        std::make_shared<KLSessionTokenCachingStrategyNoOpInstance>();
    return instance;
}

std::string KLSessionTokenCachingStrategy::description() const {
    return "<KLSessionTokenCachingStrategy: " + keyName_ + ">";
}

} // namespace kinlink
