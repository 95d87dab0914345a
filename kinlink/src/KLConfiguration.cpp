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

KLConfiguration KLConfiguration::underAddress(const std::string& base) {
    std::string root = base;
    while (root.ends_with('/'))
        root.pop_back();
    KLConfiguration configuration;
    configuration.graphBaseURL = root + "/graph";
    configuration.restBaseURL = root + "/rest/method/";
    configuration.dialogBaseURL = root + "/dialog/";
    configuration.webSiteURL = root + "/";
    configuration.developerSiteURL = root + "/developers";
    // Its content-delivery hosts are not known: the disk cache keeps nothing of it.
    configuration.contentDeliveryDomains.clear();
    return configuration;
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
