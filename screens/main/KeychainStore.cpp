#include "screens/main/KeychainStore.h"

#include "platform/security/Keychain.h"

namespace morvaines {

namespace {

fnd::Error storeError(std::int64_t code, std::string description) {
    return fnd::Error(kKeychainStoreErrorDomain, code, std::move(description));
}

fnd::Error missingArgument() {
    return storeError(KeychainStoreErrorMissingArgument,
                      "A user name, password and service name are required.");
}

fnd::Error unreadablePassword() {
    return storeError(KeychainStoreErrorUnreadablePassword, "The password in the keychain can't be read.");
}

// The keychain's failure in this domain, with the keychain's own code.
fnd::Error passedOn(const fnd::Error& error) {
    return storeError(error.code, error.localizedDescription());
}

sec::GenericPasswordQuery itemQuery(const std::string& username, const std::string& serviceName) {
    return sec::GenericPasswordQuery{serviceName, username, std::nullopt};
}

} // namespace

sec::Keychain& KeychainStore::keychain() {
    return sec::Keychain::shared();
}

fnd::Result<std::optional<std::string>>
KeychainStore::getPasswordForUsername(const std::string& username, const std::string& serviceName) {
    if (username.empty() || serviceName.empty())
        return missingArgument();
    const sec::GenericPasswordQuery query = itemQuery(username, serviceName);
    auto attributes = keychain().copyMatching(query, false);
    if (!attributes) {
        if (attributes.error().code == sec::kKeychainItemNotFound)
            return std::optional<std::string>();
        return passedOn(attributes.error());
    }
    auto item = keychain().copyMatching(query, true);
    if (!item) {
        if (item.error().code == sec::kKeychainItemNotFound)
            return unreadablePassword();
        return passedOn(item.error());
    }
    if (item->data.empty())
        return unreadablePassword();
    return std::optional<std::string>(std::string(item->data.begin(), item->data.end()));
}

fnd::Status KeychainStore::storeUsername(const std::string& username, const std::string& password,
                                         const std::string& serviceName, bool updateExisting) {
    if (username.empty() || password.empty() || serviceName.empty())
        return missingArgument();
    auto existing = getPasswordForUsername(username, serviceName);
    if (!existing) {
        if (existing.error().code != KeychainStoreErrorUnreadablePassword)
            return existing.error();
        // Unreadable: replaced by a new item.
        if (auto removed = deleteItemForUsername(username, serviceName); !removed)
            return removed;
        existing = std::optional<std::string>();
    }
    const fnd::Data data(password.begin(), password.end());
    fnd::Status status;
    if (existing->has_value()) {
        if (**existing == password || !updateExisting)
            return {};
        status = keychain().update(sec::GenericPasswordQuery{serviceName, username, serviceName},
                                   sec::GenericPasswordChanges{std::nullopt, data});
    } else {
        status = keychain().add(sec::GenericPassword{serviceName, username, serviceName, data});
    }
    if (!status)
        return passedOn(status.error());
    return {};
}

fnd::Status KeychainStore::deleteItemForUsername(const std::string& username,
                                                 const std::string& serviceName) {
    if (username.empty() || serviceName.empty())
        return missingArgument();
    if (auto status = keychain().remove(itemQuery(username, serviceName)); !status)
        return passedOn(status.error());
    return {};
}

} // namespace morvaines
