#pragma once

#include "kinlink/src/KLSessionTypes.h"
#include "kinlink/src/KLSystemAccountStore.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kinlink {

class KLSession;

// The one gateway to the device's own Kinlink account: access requests with
// permissions and an audience, credential renewal, and the persistent switch
// (set after a password change) that makes it renew before asking. Every
// handler is called on the main queue.
class KLSystemAccountStoreAdapter {
public:
    using AccessHandler =
        std::function<void(std::optional<std::string> oauthToken, std::optional<fnd::Error> error)>;
    using RenewHandler =
        std::function<void(KLAccountCredentialRenewResult result, std::optional<fnd::Error> error)>;

    // The shared adapter (over the platform's account store), made on first use.
    static std::shared_ptr<KLSystemAccountStoreAdapter> sharedInstance();
    static void setSharedInstance(std::shared_ptr<KLSystemAccountStoreAdapter> adapter);

    // Over `store`; null means this platform's store, which has no Kinlink account.
    explicit KLSystemAccountStoreAdapter(std::shared_ptr<KLSystemAccountStore> store = nullptr);

    // Kept in the user defaults under "<prefix>:ForceBlockingRenewKey".
    bool forceBlockingRenew() const { return forceBlockingRenew_; }
    void setForceBlockingRenew(bool force);

    // The account type exists, access is granted, there is an account and its
    // credential holds a token.
    bool canRequestAccessWithoutUI() const;

    // Asks again for the session's current permissions with its last
    // requested audience, not as a reauthorization.
    void requestAccessToKinlinkAccountStore(const std::shared_ptr<KLSession>& session, AccessHandler handler);
    // A missing app id, or a reauthorization that asks for publish
    // permissions without an audience, ends the process.
    void requestAccessToKinlinkAccountStore(const std::optional<std::vector<std::string>>& permissions,
                                            KLSessionDefaultAudience audience, bool isReauthorize,
                                            const std::optional<std::string>& appID,
                                            const std::shared_ptr<KLSession>& session, AccessHandler handler);
    void renewSystemAuthorization(RenewHandler handler);

    const std::shared_ptr<KLSystemAccountStore>& accountStore() const { return store_; }

private:
    void requestAccess(fnd::Dictionary options, std::shared_ptr<KLSession> session, AccessHandler handler);

    std::shared_ptr<KLSystemAccountStore> store_;
    bool forceBlockingRenew_ = false;
};

} // namespace kinlink
