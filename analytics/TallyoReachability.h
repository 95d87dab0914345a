#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace net {
class Reachability;
}

namespace analytics {

// One watched reachability target (a host name or an IPv4 address) over the
// platform's reachability. Once its notifier is started, every change of its
// flags posts "TallyoReachabilityChangedNotification" on the main thread,
// with this object as the sender and as the notification's payload
// (std::shared_ptr<TallyoReachability>).
class TallyoReachability : public std::enable_shared_from_this<TallyoReachability> {
    struct Passkey {};

public:
    // Reachability flags (the values status rules are written against).
    enum Flag : std::uint32_t {
        kTransientConnection = 0x1,
        kReachable = 0x2,
        kConnectionRequired = 0x4,
        kConnectionOnTraffic = 0x8,
        kInterventionRequired = 0x10,
        kConnectionOnDemand = 0x20,
        kIsLocalAddress = 0x10000,
        kIsDirect = 0x20000,
        kIsWWAN = 0x40000,
    };
    // What a target's flags say.
    enum Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    static constexpr const char* kChangedNotification = "TallyoReachabilityChangedNotification";
    static constexpr const char* kInternetConnectionKey = "InternetConnection";
    static constexpr const char* kLocalWiFiKey = "LocalWiFiConnection";

    static std::shared_ptr<TallyoReachability> tallyoReachabilityWithHostName(const std::string& hostName);
    // An IPv4 address as a socket address holds it (network byte order).
    static std::shared_ptr<TallyoReachability> tallyoReachabilityWithAddress(std::uint32_t address);
    // 0.0.0.0, keyed "InternetConnection".
    static std::shared_ptr<TallyoReachability> tallyoReachabilityForInternetConnection();
    // 169.254.0.0, keyed "LocalWiFiConnection".
    static std::shared_ptr<TallyoReachability> tallyoReachabilityForLocalWiFi();
    // "a.b.c.d" of an address in network byte order (the first byte in memory first).
    static std::string tallyoMakeAddressKey(std::uint32_t address);

    TallyoReachability(Passkey, std::string key, std::shared_ptr<net::Reachability> target);
    ~TallyoReachability();
    TallyoReachability(const TallyoReachability&) = delete;
    TallyoReachability& operator=(const TallyoReachability&) = delete;

    std::string key() const;
    void setKey(std::string key);

    // Starts watching on the main run loop; true when the platform watches.
    bool tallyoStartNotifier();
    void tallyoStopNotifier();
    bool isTallyoReachabilityEqual(const TallyoReachability& other) const { return key() == other.key(); }

    // The status the flags give for this target.
    Status tallyoNetworkStatusForFlags(std::uint32_t flags) const;
    Status tallyoCurrentReachabilityStatus() const {
        return tallyoNetworkStatusForFlags(tallyoReachabilityFlags());
    }
    bool isTallyoReachable() const { return tallyoCurrentReachabilityStatus() != NotReachable; }
    bool isTallyoConnectionRequired() const { return tallyoReachabilityFlags() & kConnectionRequired; }
    bool isTallyoConnectionOnDemand() const;
    bool isTallyoUserInterventionRequired() const;
    bool isTallyoReachableViaWWAN() const { return tallyoCurrentReachabilityStatus() == ReachableViaWWAN; }
    bool isTallyoReachableViaWiFi() const { return tallyoCurrentReachabilityStatus() == ReachableViaWiFi; }
    std::uint32_t tallyoReachabilityFlags() const;

private:
    static std::shared_ptr<TallyoReachability> make(std::string key, const std::string& host);

    mutable std::mutex mutex_;
    std::string key_;
    const std::shared_ptr<net::Reachability> target_;
};

} // namespace analytics
