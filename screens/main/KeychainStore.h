#pragma once

#include "platform/foundation/Result.h"

#include <optional>
#include <string>

namespace sec {
class Keychain;
}

namespace morvaines {

inline constexpr const char* kKeychainStoreErrorDomain = "KeychainStoreErrorDomain";

// Error codes of the domain besides the keychain's own statuses, which pass
// through as they stand (-25300 item not found ...).
enum KeychainStoreErrorCode {
    // A required argument is missing (an empty user name, password or service).
    KeychainStoreErrorMissingArgument = -2000,
    // The item is there but its password can't be read.
    KeychainStoreErrorUnreadablePassword = -1999,
};

// One generic password per user name and service in the process's keychain
// (sec::Keychain::shared()), its label the service name, its data the
// password's UTF-8 bytes.
class KeychainStore {
public:
    // The password, nothing when there is no item.
    static fnd::Result<std::optional<std::string>> getPasswordForUsername(const std::string& username,
                                                                          const std::string& serviceName);
    // Adds the item, or updates an existing one when `updateExisting` (an
    // existing item with the same password, or one that may not be updated,
    // is left as it is). An unreadable existing item is replaced.
    static fnd::Status storeUsername(const std::string& username, const std::string& password,
                                     const std::string& serviceName, bool updateExisting);
    static fnd::Status deleteItemForUsername(const std::string& username, const std::string& serviceName);

private:
    static sec::Keychain& keychain();
};

} // namespace morvaines
