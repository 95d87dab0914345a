#pragma once

#include "platform/security/Keychain.h"

#include <mutex>

namespace sec {

// Keychain items kept in the desktop's Secret Service (the session keyring,
// reached over D-Bus), one secret item per service and account under the
// schema "org.morvaines.GenericPassword" in the default collection.
class SecretServiceKeychain : public Keychain {
public:
    // The schema name under which the items are stored.
    static constexpr const char* kSchemaName = "org.morvaines.GenericPassword";

    // Whether a session bus is there and the Secret Service answers with an
    // unlocked default collection (so that nothing would have to prompt).
    static bool available();

    std::string backendName() const override { return "secret-service"; }

protected:
    fnd::Status doAdd(const GenericPassword& item) override;
    fnd::Result<GenericPassword> doCopyMatching(const GenericPasswordQuery& query, bool withData) override;
    fnd::Status doUpdate(const GenericPasswordQuery& query, const GenericPasswordChanges& changes) override;
    fnd::Status doRemove(const GenericPasswordQuery& query) override;

private:
    std::mutex mutex_;
};

} // namespace sec
