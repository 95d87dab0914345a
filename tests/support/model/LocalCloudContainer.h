#pragma once

// An iCloud for tests: the ubiquity container is a local folder, the
// signed-in account has a fixed identity, and the shared key-value store is
// kept in memory, where a test can change it as another device would.

#include "model/CloudContainer.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace morvaines {

class LocalCloudContainer : public CloudContainer {
public:
    explicit LocalCloudContainer(std::filesystem::path folder, std::string account = "account-1");

    std::filesystem::path ubiquityURL() const override { return folder_; }
    std::optional<std::string> identityToken() const override { return account_; }
    fnd::Value keyValue(const std::string& key) const override;
    void setKeyValue(const std::string& key, fnd::Value value) override;
    bool synchronizeKeyValues() override { return true; }

    // Another device's change of the key-value store, announced as the
    // platform announces it.
    void changeFromAnotherDevice(const std::string& key, fnd::Value value);

private:
    std::filesystem::path folder_;
    std::string account_;
    mutable std::mutex mutex_;
    std::map<std::string, fnd::Value> values_;
};

} // namespace morvaines
