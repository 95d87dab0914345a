#include "analytics/TallyoReachability.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

#include <cstdio>

namespace analytics {

std::shared_ptr<TallyoReachability> TallyoReachability::make(std::string key, const std::string& host) {
    auto target = net::Reachability::forHost(host);
    if (!target)
        return nullptr;
    return std::make_shared<TallyoReachability>(Passkey{}, std::move(key), std::move(target));
}

std::shared_ptr<TallyoReachability>
TallyoReachability::tallyoReachabilityWithHostName(const std::string& hostName) {
    if (hostName.empty())
        return nullptr;
    return make(hostName, hostName);
}

std::shared_ptr<TallyoReachability> TallyoReachability::tallyoReachabilityWithAddress(std::uint32_t address) {
    const std::string key = tallyoMakeAddressKey(address);
    return make(key, key);
}

std::shared_ptr<TallyoReachability> TallyoReachability::tallyoReachabilityForInternetConnection() {
    return make(kInternetConnectionKey, "0.0.0.0");
}

std::shared_ptr<TallyoReachability> TallyoReachability::tallyoReachabilityForLocalWiFi() {
    return make(kLocalWiFiKey, "169.254.0.0");
}

std::string TallyoReachability::tallyoMakeAddressKey(std::uint32_t address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

TallyoReachability::TallyoReachability(Passkey, std::string key, std::shared_ptr<net::Reachability> target)
    : key_(std::move(key)), target_(std::move(target)) {}

TallyoReachability::~TallyoReachability() {
    target_->stopNotifier();
}

std::string TallyoReachability::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}

void TallyoReachability::setKey(std::string key) {
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
}

bool TallyoReachability::tallyoStartNotifier() {
    std::weak_ptr<TallyoReachability> weak = weak_from_this();
    target_->setCallback([weak](net::Reachability&, std::uint32_t) {
        if (auto self = weak.lock()) {
            fnd::Notification notification;
            notification.name = kChangedNotification;
            notification.object = self.get();
            notification.payload = self;
            fnd::NotificationCenter::defaultCenter().post(notification);
        }
    });
    return target_->startNotifier();
}

void TallyoReachability::tallyoStopNotifier() {
    target_->stopNotifier();
}

TallyoReachability::Status TallyoReachability::tallyoNetworkStatusForFlags(std::uint32_t flags) const {
    if (!(flags & kReachable))
        return NotReachable;
    if (key() == kLocalWiFiKey)
        return (flags & kIsDirect) ? ReachableViaWiFi : NotReachable;
    if (flags & kIsWWAN)
        return ReachableViaWWAN;
    const std::uint32_t rest = flags & ~std::uint32_t(kReachable | kIsLocalAddress | kIsDirect);
    if (rest == (kTransientConnection | kConnectionRequired))
        return NotReachable;
    if (flags & kTransientConnection)
        return ReachableViaWiFi;
    if (rest == 0)
        return ReachableViaWiFi;
    return (flags & kConnectionRequired) ? ReachableViaWiFi : NotReachable;
}

bool TallyoReachability::isTallyoConnectionOnDemand() const {
    const std::uint32_t flags = tallyoReachabilityFlags();
    return (flags & kConnectionRequired) && (flags & (kConnectionOnTraffic | kConnectionOnDemand));
}

bool TallyoReachability::isTallyoUserInterventionRequired() const {
    const std::uint32_t flags = tallyoReachabilityFlags();
    return (flags & kConnectionRequired) && (flags & kInterventionRequired);
}

std::uint32_t TallyoReachability::tallyoReachabilityFlags() const {
    return target_->flags();
}

} // namespace analytics
