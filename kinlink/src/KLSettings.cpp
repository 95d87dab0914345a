#include "kinlink/src/KLSettings.h"

#include <mutex>

namespace kinlink {

namespace {
std::mutex settingsMutex;
std::set<std::string>& behaviors() {
    static std::set<std::string> set{KLLoggingBehavior::kDeveloperErrors};
    return set;
}
} // namespace

std::set<std::string> KLSettings::loggingBehavior() {
    std::lock_guard lock(settingsMutex);
    return behaviors();
}

void KLSettings::setLoggingBehavior(std::set<std::string> set) {
    std::lock_guard lock(settingsMutex);
    behaviors() = std::move(set);
}

bool KLSettings::isLoggingBehaviorEnabled(const std::string& behavior) {
    std::lock_guard lock(settingsMutex);
    return behaviors().count(behavior) != 0;
}

} // namespace kinlink
