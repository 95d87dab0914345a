#include "tests/support/net/ReachabilityTestApi.h"

namespace net {

void ReachabilityTestApi::setOverride(std::optional<bool> reachable) {
    setOverrideFlags(!reachable ? std::nullopt
                                : std::optional<std::uint32_t>(*reachable ? kReachabilityReachable : 0u));
}

void ReachabilityTestApi::setOverrideFlags(std::optional<std::uint32_t> flags) {
    Reachability::overrideFlags() = flags ? static_cast<std::int64_t>(*flags) : -1;
    Reachability::recheckStarted();
}

} // namespace net
