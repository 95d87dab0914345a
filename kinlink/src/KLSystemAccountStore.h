#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kinlink {

// Options of an access request to the device's Kinlink account.
inline constexpr const char* kKLAccountAppIdKey = "ACKinlinkAppIdKey";
inline constexpr const char* kKLAccountPermissionsKey = "ACKinlinkPermissionsKey";
inline constexpr const char* kKLAccountAudienceKey = "ACKinlinkAudienceKey";
inline constexpr const char* kKLAccountAudienceEveryone = "everyone";
inline constexpr const char* kKLAccountAudienceFriends = "friends";
inline constexpr const char* kKLAccountAudienceOnlyMe = "me";

// Results of a credential renewal.
enum KLAccountCredentialRenewResult : int {
    KLAccountCredentialRenewResultRenewed = 0,
    KLAccountCredentialRenewResultRejected = 1,
    KLAccountCredentialRenewResultFailed = 2,
};

// The device's account store as the library uses it: the Kinlink account
// type, whether access was granted, the accounts with their OAuth tokens,
// access requests and credential renewal. Completions may run on any thread.
class KLSystemAccountStore {
public:
    struct Account {
        std::string identifier;
        std::string oauthToken;
    };

    virtual ~KLSystemAccountStore() = default;

    virtual bool hasKinlinkAccountType() const = 0;
    virtual bool accessGranted() const = 0;
    virtual std::vector<Account> kinlinkAccounts() const = 0;
    virtual void
    requestAccess(const fnd::Dictionary& options,
                  std::function<void(bool granted, std::optional<fnd::Error> error)> completion) = 0;
    virtual void renewCredentials(
        const Account& account,
        std::function<void(KLAccountCredentialRenewResult, std::optional<fnd::Error>)> completion) = 0;
};

// A Linux desktop keeps no Kinlink account of its own: no account type, no
// access, no accounts. A request is refused with the account-store's
// "account not found" error, and a renewal is never reached (the adapter
// answers it first).
class KLNoSystemAccountStore : public KLSystemAccountStore {
public:
    bool hasKinlinkAccountType() const override { return false; }
    bool accessGranted() const override { return false; }
    std::vector<Account> kinlinkAccounts() const override { return {}; }
    void requestAccess(const fnd::Dictionary& options,
                       std::function<void(bool, std::optional<fnd::Error>)> completion) override;
    void renewCredentials(
        const Account& account,
        std::function<void(KLAccountCredentialRenewResult, std::optional<fnd::Error>)> completion) override;
};

} // namespace kinlink
