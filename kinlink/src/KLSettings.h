#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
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

// What the install ping hands its handler: the service's answer (null
// without one) or an error.
using KLInstallPingHandler =
    std::function<void(const fnd::Value& response, const std::optional<fnd::Error>& error)>;

// The library's process-wide settings: the logging behaviours, the client
// token app events need, and the install ping.
class KLSettings {
public:
    // The enabled logging behaviours; {"developer_errors"} until changed.
    static std::set<std::string> loggingBehavior();
    static void setLoggingBehavior(std::set<std::string> behaviors);
    static bool isLoggingBehaviorEnabled(const std::string& behavior);

    static std::optional<std::string> clientToken();
    static void setClientToken(std::optional<std::string> token);

    // Whether autoPublishInstall() pings (true until a ping was attempted).
    static bool shouldAutoPublishInstall();
    static void setShouldAutoPublishInstall(bool autoPublish);
    // Once per process, 0.1 s later on the main queue, the install ping for
    // the app id (or the default one); a failed upload lets a later call
    // schedule it again.
    static void autoPublishInstall(const std::optional<std::string>& appID);
    // Tells the service once that the application was installed, naming the
    // attribution or advertiser identifier; answered from the stored
    // response after the first success. Without either identifier (this
    // platform has neither) nothing is sent: the handler gets error 10.
    static void publishInstall(const std::optional<std::string>& appID,
                               KLInstallPingHandler handler = nullptr);
};

} // namespace kinlink
