#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The keychain stand-in: generic-password items (a service, an account, a
// label and secret bytes), added, looked up, updated and deleted the way the
// phone's keychain offers them. The shared keychain keeps its items in the
// desktop's Secret Service when a session keyring answers, otherwise in a
// file in the application's private folder.
namespace sec {

// Status codes of keychain operations: the numbers the phone's keychain
// returns, so that code built on it can pass them on as they stand.
enum KeychainStatus : std::int32_t {
    kKeychainSuccess = 0,
    kKeychainIO = -36,
    kKeychainParam = -50,
    kKeychainNotAvailable = -25291,
    kKeychainDuplicateItem = -25299,
    kKeychainItemNotFound = -25300,
    kKeychainInteractionNotAllowed = -25308,
    kKeychainDecode = -26275,
};

// Every failure is an error of this domain whose code is the status.
inline constexpr const char* kKeychainErrorDomain = "NSOSStatusErrorDomain";

// One generic-password item. Service and account together name it: the
// keychain holds at most one item for each pair.
struct GenericPassword {
    std::string service;
    std::string account;
    std::string label;
    fnd::Data data;

    bool operator==(const GenericPassword&) const = default;
};

// Which items an operation applies to; an absent field matches every item.
struct GenericPasswordQuery {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> label;

    bool matches(const GenericPassword& item) const;
};

// What an update changes; absent fields stay as they are.
struct GenericPasswordChanges {
    std::optional<std::string> label;
    std::optional<fnd::Data> data;
};

class Keychain {
public:
    virtual ~Keychain();

    // The process's keychain: the Secret Service when a session keyring is
    // unlocked and answers, else the file keychain of the application's
    // home. Chosen on first use.
    static Keychain& shared();

    // Adds an item; kKeychainDuplicateItem when one with the same service and
    // account exists, kKeychainParam when service or account is empty.
    fnd::Status add(const GenericPassword& item);
    // The first item that matches, its data filled in only when `withData`;
    // kKeychainItemNotFound when none does.
    fnd::Result<GenericPassword> copyMatching(const GenericPasswordQuery& query, bool withData);
    // Applies the changes to every matching item; kKeychainItemNotFound when
    // none matches.
    fnd::Status update(const GenericPasswordQuery& query, const GenericPasswordChanges& changes);
    // Deletes every matching item; kKeychainItemNotFound when none matches.
    fnd::Status remove(const GenericPasswordQuery& query);

    // "file" or "secret-service".
    virtual std::string backendName() const = 0;

    static fnd::Error errorFor(KeychainStatus status, std::string description = {});

protected:
    virtual fnd::Status doAdd(const GenericPassword& item) = 0;
    virtual fnd::Result<GenericPassword> doCopyMatching(const GenericPasswordQuery& query, bool withData) = 0;
    virtual fnd::Status doUpdate(const GenericPasswordQuery& query,
                                 const GenericPasswordChanges& changes) = 0;
    virtual fnd::Status doRemove(const GenericPasswordQuery& query) = 0;

private:
    friend class KeychainTestApi; // tests put a keychain of their own in place of the shared one

    static std::mutex& sharedMutex();
    static std::shared_ptr<Keychain>& sharedSlot();
};

} // namespace sec
