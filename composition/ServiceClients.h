#pragma once

// The service clients the application starts at launch: the analytics
// session and the crash-reporting and update client. The delegate talks to
// them through these two small interfaces; TallyoAnalyticsClient and
// VigilCrashReportingClient are the real ones, tests record the calls.

#include <memory>
#include <optional>
#include <string>

namespace morvaines {

// The identifiers the clients are started with. They come from the build
// configuration (or the environment), never from source, and are never
// logged whole (see maskedIdentifier).
struct ServiceIdentifiers {
    std::string analyticsKey;        // 20 upper-case letters and digits; empty: analytics off
    std::string analyticsURL;        // where reports go (empty: the client's own)
    std::string crashBetaIdentifier; // 32 hexadecimal digits
    std::string crashLiveIdentifier; // 32 hexadecimal digits
    // The crash-collection and distribution service (https; empty: none,
    // crash reports are kept and no update is looked for).
    std::string crashServiceURL;
    // The Kinlink service when it is not the library's own: the address its
    // parts live under (https; empty: the library's hosts), and the
    // application's id there (empty: the bundle's "KinlinkAppID").
    std::string kinlinkServiceURL;
    std::string kinlinkAppID;
};

// An identifier as it may appear in a log: its first four characters, then
// how long it is ("QX7T… (20 characters)"); "(none)" when empty.
std::string maskedIdentifier(const std::string& identifier);

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Starts the analytics session with the service key.
    virtual void startSession(const std::string& apiKey) = 0;
};

// What the crash-reporting and update client asks of its delegate.
class CrashReportingClientDelegate {
public:
    virtual ~CrashReportingClientDelegate() = default;
    // An identifier of this device for the update check; none: the client's own.
    virtual std::optional<std::string> customDeviceIdentifierForUpdateManager() { return std::nullopt; }
};

class CrashReportingClient {
public:
    virtual ~CrashReportingClient() = default;
    // Keeps the application identifiers of the beta and the store builds
    // and the delegate for startManager().
    virtual void configure(const std::string& betaIdentifier, const std::string& liveIdentifier,
                           std::weak_ptr<CrashReportingClientDelegate> delegate) = 0;
    // Adds an always-send choice to the question whether to send a pending report.
    virtual void setShowAlwaysButton(bool show) = 0;
    // Starts the crash module now and the update module half a second later.
    virtual void startManager() = 0;
};

} // namespace morvaines
