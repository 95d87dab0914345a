#include "tests/support/security/KeychainTestApi.h"

#include <mutex>
#include <utility>

namespace sec {

void KeychainTestApi::setShared(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(Keychain::sharedMutex());
    Keychain::sharedSlot() = std::move(keychain);
}

} // namespace sec
