#pragma once

#include "platform/foundation/Value.h"

#include <vector>

namespace analytics {

// The binary report the agent posts: a header naming the application, the
// device and the agent, the session records, and a CRC-32 of everything
// before it. Big-endian throughout.
class TallyoReport {
public:
    static constexpr std::uint16_t kFormat = 22;
    static constexpr std::uint16_t kAgentVersion = 95;
    static constexpr std::uint16_t kPlatformPhone = 2;
    static constexpr std::uint16_t kPlatformPad = 8;

    // The report of the given session records (empty ones are left out), for
    // the current session's key and version.
    static fnd::Data dataForSessions(const std::vector<fnd::Data>& records);
};

} // namespace analytics
