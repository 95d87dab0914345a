#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace net {

// Reachability flags (the bit values network-status rules are written
// against).
enum ReachabilityFlag : std::uint32_t {
    kReachabilityTransientConnection = 1u << 0,
    kReachabilityReachable = 1u << 1,
    kReachabilityConnectionRequired = 1u << 2,
    kReachabilityIsLocalAddress = 1u << 16,
    kReachabilityIsDirect = 1u << 17,
    kReachabilityIsWWAN = 1u << 18,
};

// Whether a host could be reached now, judged locally without sending
// anything (no name look-up, no probe): loopback names and addresses are
// always reachable (local, direct); a link-local address (169.254.x.x) when
// a network interface is up (direct); any other host when the machine has
// a default route (WWAN when that route leaves through a "wwan*"
// interface). A started notifier watches the kernel's routing changes and
// calls back on the main queue when the flags change.
//
// Tests replace the system's answer for the whole process through test
// support (ReachabilityTestApi): every target then reads the flags they give,
// and started notifiers report the change.
class Reachability : public std::enable_shared_from_this<Reachability> {
    struct Passkey {};

public:
    using Callback = std::function<void(Reachability&, std::uint32_t flags)>;

    // A host name or an IP address ("0.0.0.0": the internet in general).
    static std::shared_ptr<Reachability> forHost(std::string host);
    static std::shared_ptr<Reachability> forInternetConnection() { return forHost("0.0.0.0"); }

    Reachability(Passkey, std::string host);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    const std::string& host() const { return host_; }
    std::uint32_t flags() const;
    bool isReachable() const { return (flags() & kReachabilityReachable) != 0; }

    // Called on the main queue with the new flags after each change once the
    // notifier is started. Set it before startNotifier().
    void setCallback(Callback callback);
    // Starts watching; false when the system offers no way to watch (the
    // override still notifies).
    bool startNotifier();
    void stopNotifier();

private:
    friend class ReachabilityWatcher;
    friend class ReachabilityTestApi; // tests replace the system's answer

    // The flags every target reads instead of the system's answer; -1: none.
    static std::atomic<std::int64_t>& overrideFlags();
    // Every started notifier re-reads its flags.
    static void recheckStarted();
    // Re-reads the flags and, when they changed, posts the callback.
    void recheck();

    const std::string host_;
    mutable std::mutex mutex_;
    Callback callback_;
    bool started_ = false;
    std::uint32_t lastFlags_ = 0;
};

} // namespace net
