#include "platform/security/Keychain.h"

#include "platform/security/FileKeychain.h"
#include "platform/security/SecretServiceKeychain.h"

#include <algorithm>

namespace sec {

namespace {

std::mutex sharedMutex;
std::shared_ptr<Keychain> sharedKeychain;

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

Keychain& Keychain::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedKeychain) {
        if (SecretServiceKeychain::available())
            sharedKeychain = std::make_shared<SecretServiceKeychain>();
        else
            sharedKeychain = std::make_shared<FileKeychain>();
    }
    return *sharedKeychain;
}

void Keychain::setSharedForTesting(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(sharedMutex);
    sharedKeychain = std::move(keychain);
}

fnd::Error Keychain::errorFor(KeychainStatus status, std::string description) {
    if (description.empty())
        description = statusText(status);
    return fnd::Error(kKeychainErrorDomain, status, std::move(description));
}

fnd::Status Keychain::add(const GenericPassword& item) {
    if (auto failure = takeInjectedFailure(Operation::Add))
        return *failure;
    if (item.service.empty() || item.account.empty())
        return errorFor(kKeychainParam);
    return doAdd(item);
}

fnd::Result<GenericPassword> Keychain::copyMatching(const GenericPasswordQuery& query, bool withData) {
    if (auto failure = takeInjectedFailure(Operation::CopyMatching))
        return *failure;
    return doCopyMatching(query, withData);
}

fnd::Status Keychain::update(const GenericPasswordQuery& query, const GenericPasswordChanges& changes) {
    if (auto failure = takeInjectedFailure(Operation::Update))
        return *failure;
    return doUpdate(query, changes);
}

fnd::Status Keychain::remove(const GenericPasswordQuery& query) {
    if (auto failure = takeInjectedFailure(Operation::Delete))
        return *failure;
    return doRemove(query);
}

void Keychain::injectFailure(Operation operation, KeychainStatus status, int times, int skip) {
    std::lock_guard lock(injectedMutex_);
    if (times <= 0)
        injected_.erase(operation);
    else
        injected_[operation] = Injected{status, times, std::max(skip, 0)};
}

void Keychain::clearInjectedFailures() {
    std::lock_guard lock(injectedMutex_);
    injected_.clear();
}

std::optional<fnd::Error> Keychain::takeInjectedFailure(Operation operation) {
    std::lock_guard lock(injectedMutex_);
    auto it = injected_.find(operation);
    if (it == injected_.end())
        return std::nullopt;
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    KeychainStatus status = it->second.status;
    if (--it->second.remaining <= 0)
        injected_.erase(it);
    return errorFor(status);
}

} // namespace sec
