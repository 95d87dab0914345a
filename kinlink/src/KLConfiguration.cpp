#include "kinlink/src/KLConfiguration.h"

#include <mutex>

namespace kinlink {

namespace {

std::mutex configurationMutex;

std::shared_ptr<const KLConfiguration>& configurationSlot() {
    static std::shared_ptr<const KLConfiguration> slot = std::make_shared<const KLConfiguration>();
    return slot;
}

} // namespace

std::string klPrefixed(std::string_view suffix) {
    std::string key(kKLReverseDNSPrefix);
    key += ':';
    key += suffix;
    return key;
}

std::shared_ptr<const KLConfiguration> KLConfiguration::current() {
    std::lock_guard lock(configurationMutex);
    return configurationSlot();
}

void KLConfiguration::set(KLConfiguration configuration) {
    auto next = std::make_shared<const KLConfiguration>(std::move(configuration));
    std::lock_guard lock(configurationMutex);
    configurationSlot() = std::move(next);
}

} // namespace kinlink
