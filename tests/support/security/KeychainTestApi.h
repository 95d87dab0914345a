#pragma once

#include "platform/security/Keychain.h"

#include <memory>

namespace sec {

// What tests do with the process's keychain that the application never
// does: put a keychain of their own in its place. (Test support: the program
// never links it.)
class KeychainTestApi {
public:
    KeychainTestApi() = delete;

    // Keychain::shared() answers `keychain` from now on; null makes the
    // automatic choice again at the next use.
    static void setShared(std::shared_ptr<Keychain> keychain);
};

} // namespace sec
