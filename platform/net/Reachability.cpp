#include "platform/net/Reachability.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PlatformThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace net {

namespace {

// The flags every target reads instead of the system's answer; -1: none
// (tests set them).
std::atomic<std::int64_t> gOverride{-1};

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

bool isLinkLocal(const std::string& host) {
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 16) == 0xA9FE;
}

bool anyInterfaceUp() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        if (entry.path().filename() == "lo")
            continue;
        std::ifstream state(entry.path() / "operstate");
        std::string text;
        state >> text;
        if (text == "up")
            return true;
    }
    return false;
}

// The interface of the default route, or empty when there is none.
std::string defaultRouteInterface() {
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line); // header
    while (std::getline(v4, line)) {
        std::istringstream in(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        in >> iface >> destination >> gateway >> std::hex >> flags;
        if (destination == "00000000" && (flags & 0x1) && iface != "lo")
            return iface;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream in(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
        in >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> flags >>
            iface;
        if (prefix == "00" && destination == std::string(32, '0') && iface != "lo" && !iface.empty())
            return iface;
    }
    return {};
}

std::uint32_t systemFlags(const std::string& host) {
    if (isLoopback(host))
        return kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
    if (isLinkLocal(host))
        return anyInterfaceUp() ? (kReachabilityReachable | kReachabilityIsDirect) : 0;
    std::string iface = defaultRouteInterface();
    if (iface.empty())
        return 0;
    std::uint32_t flags = kReachabilityReachable;
    if (iface.rfind("wwan", 0) == 0)
        flags |= kReachabilityIsWWAN;
    return flags;
}

std::uint32_t currentFlags(const std::string& host) {
    const std::int64_t override = gOverride.load();
    return override >= 0 ? static_cast<std::uint32_t>(override) : systemFlags(host);
}

} // namespace

// The started notifiers, and one thread that listens to the kernel's
// routing and address changes (and re-reads every few seconds, for systems
// where that socket is not available).
class ReachabilityWatcher {
public:
    static ReachabilityWatcher& shared() {
        static ReachabilityWatcher* watcher = new ReachabilityWatcher; // lives as long as the process
        return *watcher;
    }

    bool add(const std::shared_ptr<Reachability>& target) {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
        if (!thread_.joinable())
            thread_ = fnd::PlatformThread::start([this] { run(); });
        return netlink_;
    }

    void remove(const Reachability* target) {
        std::lock_guard lock(mutex_);
        targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                      [&](const auto& weak) {
                                          auto strong = weak.lock();
                                          return !strong || strong.get() == target;
                                      }),
                       targets_.end());
    }

    void recheckAll() {
        std::vector<std::shared_ptr<Reachability>> live;
        {
            std::lock_guard lock(mutex_);
            for (const auto& weak : targets_) {
                if (auto strong = weak.lock())
                    live.push_back(std::move(strong));
            }
        }
        for (const auto& target : live)
            target->recheck();
    }

private:
    ReachabilityWatcher() {
        socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket_ >= 0) {
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups =
                RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
            if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                timeval timeout{2, 0};
                ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
                netlink_ = true;
            } else {
                ::close(socket_);
                socket_ = -1;
            }
        }
    }

    void run() {
        std::vector<char> buffer(16 * 1024);
        for (;;) {
            if (socket_ >= 0)
                ::recv(socket_, buffer.data(), buffer.size(), 0); // a change, or the time-out
            else
                std::this_thread::sleep_for(std::chrono::seconds(2));
            recheckAll();
        }
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<Reachability>> targets_;
    int socket_ = -1;
    bool netlink_ = false;
    std::thread thread_;
};

std::shared_ptr<Reachability> Reachability::forHost(std::string host) {
    return std::make_shared<Reachability>(Passkey{}, std::move(host));
}

Reachability::Reachability(Passkey, std::string host) : host_(std::move(host)) {}

Reachability::~Reachability() = default;

std::uint32_t Reachability::flags() const {
    return currentFlags(host_);
}

void Reachability::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

bool Reachability::startNotifier() {
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return true;
        started_ = true;
        lastFlags_ = currentFlags(host_);
    }
    return ReachabilityWatcher::shared().add(shared_from_this());
}

void Reachability::stopNotifier() {
    {
        std::lock_guard lock(mutex_);
        started_ = false;
    }
    ReachabilityWatcher::shared().remove(this);
}

void Reachability::recheck() {
    std::uint32_t flags = currentFlags(host_);
    {
        std::lock_guard lock(mutex_);
        if (!started_ || flags == lastFlags_)
            return;
        lastFlags_ = flags;
    }
    std::weak_ptr<Reachability> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak, flags] {
        auto self = weak.lock();
        if (!self)
            return;
        Callback callback;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->started_)
                return;
            callback = self->callback_;
        }
        if (callback)
            callback(*self, flags);
    });
}

std::atomic<std::int64_t>& Reachability::overrideFlags() {
    return gOverride;
}

void Reachability::recheckStarted() {
    ReachabilityWatcher::shared().recheckAll();
}

} // namespace net
