#pragma once

// The user's iCloud as the book sees it: the application's ubiquity
// container (a folder the system keeps in step with the user's other
// devices), the identity of the signed-in account, and the key-value store
// the user's devices share. This system offers none, so the book never
// offers iCloud (ZoveVize::iCloudAvailable); a book given one keeps its data
// there when the user chooses to.

#include "platform/foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>

namespace morvaines {

// Posted by a container (object: the container) when another device has
// changed the shared key-value store.
inline constexpr const char* kCloudKeyValueStoreDidChangeExternallyNotification =
    "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";

class CloudContainer {
public:
    virtual ~CloudContainer() = default;
    // The application's folder in the user's iCloud.
    virtual std::filesystem::path ubiquityURL() const = 0;
    // The signed-in account's identity; none without an account.
    virtual std::optional<std::string> identityToken() const = 0;
    // The shared key-value store (a null value for a missing key).
    virtual fnd::Value keyValue(const std::string& key) const = 0;
    virtual void setKeyValue(const std::string& key, fnd::Value value) = 0;
    // Exchanges the store's changes with the other devices now; false on
    // failure. The store exchanges them on its own as well, so a caller that
    // only wants them sooner may drop it (ignoreResult with kExchangedLaterAnyway).
    virtual bool synchronizeKeyValues() = 0;
    static constexpr char kExchangedLaterAnyway[] =
        "the key-value store exchanges its changes on its own as well: this only asks for it sooner";
};

} // namespace morvaines
