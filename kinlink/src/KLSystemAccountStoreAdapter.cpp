#include "kinlink/src/KLSystemAccountStoreAdapter.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Check.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <mutex>

namespace kinlink {

namespace {

std::mutex sharedMutex;
std::shared_ptr<KLSystemAccountStoreAdapter>& sharedSlot() {
    static std::shared_ptr<KLSystemAccountStoreAdapter> adapter;
    return adapter;
}

const std::string& forceBlockingRenewKey() {
    static const std::string key = klPrefixed("ForceBlockingRenewKey");
    return key;
}

void onMain(std::function<void()> task) {
    fnd::DispatchQueue::main()->async(std::move(task));
}

} // namespace

void KLNoSystemAccountStore::requestAccess(const fnd::Dictionary&,
                                           std::function<void(bool, std::optional<fnd::Error>)> completion) {
    completion(false, fnd::Error(kKLAccountsErrorDomain, kKLAccountsErrorAccountNotFound,
                                 std::string("No Kinlink account is set up on this device.")));
}

void KLNoSystemAccountStore::renewCredentials(
    const Account&,
    std::function<void(KLAccountCredentialRenewResult, std::optional<fnd::Error>)> completion) {
    completion(KLAccountCredentialRenewResultFailed,
               fnd::Error(kKLAccountsErrorDomain, kKLAccountsErrorAccountNotFound,
                          std::string("No Kinlink account is set up on this device.")));
}

std::shared_ptr<KLSystemAccountStoreAdapter> KLSystemAccountStoreAdapter::sharedInstance() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSlot())
        sharedSlot() = std::make_shared<KLSystemAccountStoreAdapter>();
    return sharedSlot();
}

void KLSystemAccountStoreAdapter::setSharedInstance(std::shared_ptr<KLSystemAccountStoreAdapter> adapter) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(adapter);
}

KLSystemAccountStoreAdapter::KLSystemAccountStoreAdapter(std::shared_ptr<KLSystemAccountStore> store)
    : store_(store ? std::move(store) : std::make_shared<KLNoSystemAccountStore>()),
      forceBlockingRenew_(fnd::UserDefaults::standard().boolForKey(forceBlockingRenewKey())) {}

void KLSystemAccountStoreAdapter::setForceBlockingRenew(bool force) {
    if (force == forceBlockingRenew_)
        return;
    forceBlockingRenew_ = force;
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.set(forceBlockingRenewKey(), fnd::Value(force));
    (void)defaults.synchronize();
}

bool KLSystemAccountStoreAdapter::canRequestAccessWithoutUI() const {
    if (!store_->hasKinlinkAccountType() || !store_->accessGranted())
        return false;
    std::vector<KLSystemAccountStore::Account> accounts = store_->kinlinkAccounts();
    return !accounts.empty() && !accounts.front().oauthToken.empty();
}

void KLSystemAccountStoreAdapter::requestAccessToKinlinkAccountStore(
    const std::shared_ptr<KLSession>& session, AccessHandler handler) {
    requestAccessToKinlinkAccountStore(session->permissions(), session->lastRequestedSystemAudience(), false,
                                       session->appID(), session, std::move(handler));
}

void KLSystemAccountStoreAdapter::requestAccessToKinlinkAccountStore(
    const std::optional<std::vector<std::string>>& requested, KLSessionDefaultAudience audience,
    bool isReauthorize, const std::optional<std::string>& appID, const std::shared_ptr<KLSession>& session,
    AccessHandler handler) {
    FND_CHECK(appID, "NSInvalidArgumentException: appID cannot be nil");
    std::vector<std::string> permissions = requested.value_or(std::vector<std::string>{});
    if (KLUtility::areAllPermissionsReadPermissions(permissions))
        permissions = KLUtility::addBasicInfoPermission(permissions);

    const char* audienceName = nullptr;
    switch (audience) {
    case KLSessionDefaultAudienceEveryone:
        audienceName = kKLAccountAudienceEveryone;
        break;
    case KLSessionDefaultAudienceFriends:
        audienceName = kKLAccountAudienceFriends;
        break;
    case KLSessionDefaultAudienceJustMe:
        audienceName = kKLAccountAudienceOnlyMe;
        break;
    default:
        break;
    }
    if (!audienceName && isReauthorize)
        for (const std::string& p : permissions)
            KL_CHECK_OPERATION(
                !p.starts_with("publish"),
                "KLSession: One or more publish permission was requested without specifying an audience; "
                "use "
                "KLSessionDefaultAudienceJustMe, KLSessionDefaultAudienceFriends, or "
                "KLSessionDefaultAudienceEveryone");

    fnd::Dictionary options;
    options.set(kKLAccountAppIdKey, *appID);
    options.set(kKLAccountPermissionsKey, fnd::Array(permissions.begin(), permissions.end()));
    if (audienceName)
        options.set(kKLAccountAudienceKey, audienceName);

    if (forceBlockingRenew_ && !store_->kinlinkAccounts().empty()) {
        renewSystemAuthorization([this, options, session, handler](KLAccountCredentialRenewResult result,
                                                                   std::optional<fnd::Error> error) mutable {
            if (result == KLAccountCredentialRenewResultRenewed) {
                setForceBlockingRenew(false);
                requestAccess(std::move(options), std::move(session), std::move(handler));
            } else {
                handler(std::nullopt, KLErrorUtility::klerrorForSystemPasswordChange(error));
            }
        });
        return;
    }
    requestAccess(std::move(options), session, std::move(handler));
}

void KLSystemAccountStoreAdapter::requestAccess(fnd::Dictionary options, std::shared_ptr<KLSession> session,
                                                AccessHandler handler) {
    std::shared_ptr<KLSystemAccountStore> store = store_;
    store->requestAccess(options, [store, session, handler](bool granted, std::optional<fnd::Error> error) {
        if (!granted && error && error->code == kKLAccountsErrorPermissionDenied &&
            error->localizedDescription().find("remote_app_id does not match stored id") != std::string::npos)
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                         "System authorization failed:'%@'. This may be caused by a mismatch "
                                         "between the bundle identifier "
                                         "and your app configuration on the server at " +
                                             KLConfiguration::current()->developerSiteURL,
                                         {fnd::Value(error->localizedDescription())});
        onMain([store, session, handler, granted, error]() mutable {
            std::optional<std::string> token;
            if (granted) {
                std::vector<KLSystemAccountStore::Account> accounts = store->kinlinkAccounts();
                if (!accounts.empty() && !accounts.front().oauthToken.empty())
                    token = accounts.front().oauthToken;
            }
            if (!error && !token && session)
                error = session->errorLoginFailedWithReason(
                    KLErrorReason::systemLoginDisallowedWithoutError(), std::nullopt, std::nullopt);
            handler(std::move(token), std::move(error));
        });
    });
}

void KLSystemAccountStoreAdapter::renewSystemAuthorization(RenewHandler handler) {
    std::vector<KLSystemAccountStore::Account> accounts;
    bool usable = store_->hasKinlinkAccountType() && store_->accessGranted() &&
                  !(accounts = store_->kinlinkAccounts()).empty();
    if (usable) {
        store_->renewCredentials(accounts.front(), [handler](KLAccountCredentialRenewResult result,
                                                             std::optional<fnd::Error> error) {
            if (error)
                KLLogger::singleShotLogEntry(
                    KLLoggingBehavior::kAccessTokens, "renewCredentialsForAccount result:%d, error: %@",
                    {fnd::Value(static_cast<int>(result)), fnd::Value(error->localizedDescription())});
            if (handler)
                onMain([handler, result, error] { handler(result, error); });
        });
        return;
    }
    if (!handler)
        return;
    std::string text = !store_->hasKinlinkAccountType() || store_->accessGranted()
                           ? "The Kinlink account has not been configured on the device."
                           : "Access has not been granted to the Kinlink account. Verify device settings.";
    fnd::Error error(klErrorDomain(), KLLibraryErrorDeviceAccount, std::move(text));
    onMain([handler, error] { handler(KLAccountCredentialRenewResultRejected, error); });
}

} // namespace kinlink
