#include "platform/security/Keychain.h"

#include "platform/security/FileKeychain.h"
#include "platform/security/SecretServiceKeychain.h"

namespace sec {

namespace {

std::string statusText(KeychainStatus status) {
    switch (status) {
    case kKeychainSuccess:
        return "No error.";
    case kKeychainIO:
        return "I/O error.";
    case kKeychainParam:
        return "One or more parameters passed to a function were not valid.";
    case kKeychainNotAvailable:
        return "No keychain is available.";
    case kKeychainDuplicateItem:
        return "The specified item already exists in the keychain.";
    case kKeychainItemNotFound:
        return "The specified item could not be found in the keychain.";
    case kKeychainInteractionNotAllowed:
        return "User interaction is not allowed.";
    case kKeychainDecode:
        return "Unable to decode the provided data.";
    }
    return "Keychain error " + std::to_string(static_cast<int>(status)) + ".";
}

} // namespace

bool GenericPasswordQuery::matches(const GenericPassword& item) const {
    return (!service || *service == item.service) && (!account || *account == item.account) &&
           (!label || *label == item.label);
}

Keychain::~Keychain() = default;

std::mutex& Keychain::sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keychain>& Keychain::sharedSlot() {
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

Keychain& Keychain::shared() {
    std::lock_guard lock(sharedMutex());
    std::shared_ptr<Keychain>& keychain = sharedSlot();
    if (!keychain) {
        if (SecretServiceKeychain::available())
            keychain = std::make_shared<SecretServiceKeychain>();
        else
            keychain = std::make_shared<FileKeychain>();
    }
    return *keychain;
}

fnd::Error Keychain::errorFor(KeychainStatus status, std::string description) {
    if (description.empty())
        description = statusText(status);
    return fnd::Error(kKeychainErrorDomain, status, std::move(description));
}

fnd::Status Keychain::add(const GenericPassword& item) {
    if (item.service.empty() || item.account.empty())
        return errorFor(kKeychainParam);
    return doAdd(item);
}

fnd::Result<GenericPassword> Keychain::copyMatching(const GenericPasswordQuery& query, bool withData) {
    return doCopyMatching(query, withData);
}

fnd::Status Keychain::update(const GenericPasswordQuery& query, const GenericPasswordChanges& changes) {
    return doUpdate(query, changes);
}

fnd::Status Keychain::remove(const GenericPasswordQuery& query) {
    return doRemove(query);
}

} // namespace sec
