#include "tests/support/model/LocalCloudContainer.h"

#include "platform/foundation/NotificationCenter.h"

namespace morvaines {

LocalCloudContainer::LocalCloudContainer(std::filesystem::path folder, std::string account)
    : folder_(std::move(folder)), account_(std::move(account)) {}

fnd::Value LocalCloudContainer::keyValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    return found == values_.end() ? fnd::Value() : found->second;
}

void LocalCloudContainer::setKeyValue(const std::string& key, fnd::Value value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void LocalCloudContainer::changeFromAnotherDevice(const std::string& key, fnd::Value value) {
    setKeyValue(key, std::move(value));
    fnd::NotificationCenter::defaultCenter().post(kCloudKeyValueStoreDidChangeExternallyNotification, this);
}

} // namespace morvaines
