#pragma once

#include <set>
#include <string>

namespace kinlink {

// Logging behaviours: every log entry of the library belongs to one, and is
// written only while it is enabled.
namespace KLLoggingBehavior {
inline constexpr const char* kRequests = "kl_requests";
inline constexpr const char* kURLConnections = "klurl_connections";
inline constexpr const char* kAccessTokens = "include_access_tokens";
inline constexpr const char* kSessionStateTransitions = "state_transitions";
inline constexpr const char* kPerformanceCharacteristics = "perf_characteristics";
inline constexpr const char* kInsights = "insights";
inline constexpr const char* kDeveloperErrors = "developer_errors";
} // namespace KLLoggingBehavior

// The library's process-wide settings.
class KLSettings {
public:
    // The enabled logging behaviours; {"developer_errors"} until changed.
    static std::set<std::string> loggingBehavior();
    static void setLoggingBehavior(std::set<std::string> behaviors);
    static bool isLoggingBehaviorEnabled(const std::string& behavior);
};

} // namespace kinlink
