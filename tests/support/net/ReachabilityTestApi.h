#pragma once

#include "platform/net/Reachability.h"

#include <cstdint>
#include <optional>

namespace net {

// What tests do with reachability that the program never does: replace the
// system's answer for the whole process. Started notifiers whose flags change
// are told. (Test support: the program never links it.)
class ReachabilityTestApi {
public:
    ReachabilityTestApi() = delete;

    // Every target reads as reachable (kReachabilityReachable) or unreachable
    // (0); nullopt gives the system's answer back.
    static void setOverride(std::optional<bool> reachable);
    // The same with the whole set of flags every target reads (a cellular
    // link, say).
    static void setOverrideFlags(std::optional<std::uint32_t> flags);
};

} // namespace net
