#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kinlink {

class KLSession;

enum KLInsightsFlushMode : int { KLInsightsFlushModeAutomatic = 0, KLInsightsFlushModeOnRequest = 1 };

enum KLInsightsFlushCause : unsigned {
    KLInsightsFlushCauseExplicit = 0,
    KLInsightsFlushCauseTimer = 1,
    KLInsightsFlushCauseSessionChange = 2,
    KLInsightsFlushCausePersistedEvents = 3,
    KLInsightsFlushCauseEventThreshold = 4,
    KLInsightsFlushCauseEagerFlushingEvent = 5,
};

enum KLInsightsAttributionStatus : int {
    KLInsightsAttributionStatusUnknown = 0,
    KLInsightsAttributionStatusFetching = 1,
    KLInsightsAttributionStatusSupported = 2,
    KLInsightsAttributionStatusUnsupported = 3,
};

// The app events a session holds until they are sent: each entry is
// {"event": the event, "isImplicit": bool}. The buffer takes at most 1000
// entries (accumulated and in flight together); more are counted as skipped.
class KLSessionInsightsState {
public:
    static constexpr std::size_t kMaxBufferedEvents = 1000;

    void addEvent(const fnd::Dictionary& event, bool isImplicit);
    std::size_t getAccumulatedEventCount() const;
    // Empties the in-flight list and zeroes both counters.
    void clearInFlightAndStats();
    // Counts every buffered entry as abandoned and empties both lists.
    void abandonEvents();
    // Moves the accumulated entries behind the in-flight ones; answers how
    // many are in flight then.
    std::size_t moveAccumulatedToInFlight();
    // The JSON array of the in-flight events, implicit ones only when
    // included; nothing when none remain.
    std::optional<std::string> jsonEncodeInFlightEvents(bool includeImplicitEvents) const;

    bool requestInFlight() const;
    void setRequestInFlight(bool inFlight);
    int numSkippedEventsDueToFullBuffer() const;
    int numAbandonedDueToSessionChange() const;
    std::size_t inFlightEventCount() const;
    // Adds persisted entries and counters (read back after a suspension).
    void mergePersisted(const fnd::Array& events, int numSkipped, int numAbandoned);
    // The in-flight entries and counters as the persisted file holds them.
    fnd::Dictionary persistedForm() const;

private:
    mutable std::mutex mutex_;
    fnd::Array accumulatedEvents_;
    fnd::Array inFlightEvents_;
    int numSkippedEventsDueToFullBuffer_ = 0;
    int numAbandonedDueToSessionChange_ = 0;
    bool requestInFlight_ = false;
};

// App events of the application and the library: named events with
// parameters and a value to sum, buffered per session and sent in batches
// as a file upload to the application's "activities" path; flushed every
// 300 s, when more than 500 accumulate and when asked; kept on disk while
// the application is inactive. The uploads go with the user's session, else
// a session of the application's own token (app id and client token), else
// none. Logging may come from any thread; flushing runs on the main thread.
class KLInsights {
public:
    static constexpr double kFlushInterval = 300;
    static constexpr double kAttributionRecheckInterval = 86400;
    static constexpr std::size_t kFlushThreshold = 500;

    static KLInsights& shared();

    // --- Explicit events (need a client token)
    static void logEvent(const std::string& eventName, double valueToSum = 1.0,
                         const fnd::Dictionary& parameters = {},
                         std::shared_ptr<KLSession> session = nullptr);
    // A library event; without a client token and an open session only the
    // share-sheet and permission-dialog events are kept.
    static void logImplicitEvent(const std::string& eventName, double valueToSum,
                                 const fnd::Dictionary& parameters, std::shared_ptr<KLSession> session);
    static void logPurchase(double purchaseAmount, const std::string& currency,
                            const fnd::Dictionary& parameters = {},
                            std::shared_ptr<KLSession> session = nullptr);
    static void logConversionPixel(const std::optional<std::string>& pixelID, double valueOfPixel,
                                   std::shared_ptr<KLSession> session = nullptr);
    static void startTimedEvent(const std::string& eventName, const fnd::Dictionary& parameters = {},
                                const std::string& timerID = {});
    static void logTimedEvent(const std::string& eventName, const fnd::Dictionary& parameters = {},
                              const std::string& timerID = {}, std::shared_ptr<KLSession> session = nullptr);

    static KLInsightsFlushMode flushBehavior();
    static void setFlushBehavior(KLInsightsFlushMode mode);
    static std::optional<std::string> appVersion();
    static void setAppVersion(std::optional<std::string> version);
    // Sends what the last session logged to holds now.
    static void flush();

    // The file the buffer waits in while the application is inactive.
    static std::filesystem::path persistedEventsPath();
    // Reports a misuse: logged under "developer_errors" and posted as the
    // logging-result notification with a code-8 error (user info "error").
    static void logAndNotify(const std::string& message);
    static const std::string& loggingResultNotificationName();

    // The application leaves or returns (its life-cycle notifications).
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    // Back to a fresh start (tests): no sessions, no timers' state, no settings.
    static void resetForTesting();

    ~KLInsights();

private:
    KLInsights();
    void logEvent(const std::string& eventName, double valueToSum, const fnd::Dictionary& parameters,
                  bool isImplicit, std::shared_ptr<KLSession> session);
    std::shared_ptr<KLSession> sessionToFlushTo(std::shared_ptr<KLSession> session);
    void flush(KLInsightsFlushCause cause, std::shared_ptr<KLSession> session);
    void flushOnMainQueue(KLInsightsFlushCause cause, std::shared_ptr<KLSession> session);
    void persistLastSession();

    mutable std::recursive_mutex mutex_;
    std::optional<std::string> appVersion_;
    KLInsightsFlushMode flushBehavior_ = KLInsightsFlushModeAutomatic;
    bool haveOutstandingPersistedData_ = false;
    std::shared_ptr<KLSession> lastSessionLoggedTo_;
    std::shared_ptr<KLSession> anonymousSession_;
    std::shared_ptr<KLSession> appAuthSession_;
    std::shared_ptr<fnd::Timer> flushTimer_;
    std::shared_ptr<fnd::Timer> attributionIDRecheckTimer_;
    const std::set<std::string> eventsNotRequiringToken_{"kl_share_sheet_launch", "kl_share_sheet_dismiss",
                                                         "kl_permissions_ui_launch",
                                                         "kl_permissions_ui_dismiss"};
    KLInsightsAttributionStatus appSupportsAttributionStatus_ = KLInsightsAttributionStatusUnknown;
    bool appSupportsImplicitLogging_ = false;
    bool haveFetchedAppSettings_ = false;
    std::mutex timedEventsMutex_;
    std::map<std::string, fnd::Dictionary> incompleteTimedEvents_;
    std::vector<fnd::ObserverToken> observers_;
};

} // namespace kinlink
