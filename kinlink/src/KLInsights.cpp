#include "kinlink/src/KLInsights.h"

#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/ApplicationNotifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"

#include <cmath>
#include <sstream>
#include <thread>

namespace kinlink {

namespace {

constexpr double kTenYears = 10 * 365.25 * 86400;

std::string threadText() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

bool isEventEntryImplicit(const fnd::Value& entry) {
    return entry["isImplicit"].asBool();
}

} // namespace

// ---------------------------------------------------------------- a session's buffer

void KLSessionInsightsState::addEvent(const fnd::Dictionary& event, bool isImplicit) {
    std::lock_guard lock(mutex_);
    if (accumulatedEvents_.size() + inFlightEvents_.size() >= kMaxBufferedEvents) {
        ++numSkippedEventsDueToFullBuffer_;
        return;
    }
    accumulatedEvents_.push_back(fnd::Dictionary{{"event", event}, {"isImplicit", isImplicit}});
}

std::size_t KLSessionInsightsState::getAccumulatedEventCount() const {
    std::lock_guard lock(mutex_);
    return accumulatedEvents_.size();
}

void KLSessionInsightsState::clearInFlightAndStats() {
    std::lock_guard lock(mutex_);
    inFlightEvents_.clear();
    numSkippedEventsDueToFullBuffer_ = 0;
    numAbandonedDueToSessionChange_ = 0;
}

void KLSessionInsightsState::abandonEvents() {
    std::lock_guard lock(mutex_);
    numAbandonedDueToSessionChange_ += static_cast<int>(accumulatedEvents_.size() + inFlightEvents_.size());
    accumulatedEvents_.clear();
    inFlightEvents_.clear();
}

std::size_t KLSessionInsightsState::moveAccumulatedToInFlight() {
    std::lock_guard lock(mutex_);
    for (fnd::Value& entry : accumulatedEvents_)
        inFlightEvents_.push_back(std::move(entry));
    accumulatedEvents_.clear();
    return inFlightEvents_.size();
}

std::optional<std::string>
KLSessionInsightsState::jsonEncodeInFlightEvents(bool includeImplicitEvents) const {
    fnd::Array events;
    {
        std::lock_guard lock(mutex_);
        for (const fnd::Value& entry : inFlightEvents_)
            if (includeImplicitEvents || !isEventEntryImplicit(entry))
                events.push_back(entry["event"]);
    }
    if (events.empty())
        return std::nullopt;
    return KLUtility::simpleJSONEncode(fnd::Value(std::move(events)));
}

bool KLSessionInsightsState::requestInFlight() const {
    std::lock_guard lock(mutex_);
    return requestInFlight_;
}

void KLSessionInsightsState::setRequestInFlight(bool inFlight) {
    std::lock_guard lock(mutex_);
    requestInFlight_ = inFlight;
}

int KLSessionInsightsState::numSkippedEventsDueToFullBuffer() const {
    std::lock_guard lock(mutex_);
    return numSkippedEventsDueToFullBuffer_;
}

int KLSessionInsightsState::numAbandonedDueToSessionChange() const {
    std::lock_guard lock(mutex_);
    return numAbandonedDueToSessionChange_;
}

std::size_t KLSessionInsightsState::inFlightEventCount() const {
    std::lock_guard lock(mutex_);
    return inFlightEvents_.size();
}

void KLSessionInsightsState::mergePersisted(const fnd::Array& events, int numSkipped, int numAbandoned) {
    std::lock_guard lock(mutex_);
    numSkippedEventsDueToFullBuffer_ += numSkipped;
    numAbandonedDueToSessionChange_ += numAbandoned;
    for (const fnd::Value& entry : events)
        if (entry["event"].isDictionary())
            inFlightEvents_.push_back(entry);
}

fnd::Dictionary KLSessionInsightsState::persistedForm() const {
    std::lock_guard lock(mutex_);
    return fnd::Dictionary{{"numAbandoned", numAbandonedDueToSessionChange_},
                           {"numSkipped", numSkippedEventsDueToFullBuffer_},
                           {"events", inFlightEvents_}};
}

// ---------------------------------------------------------------- the shared instance

namespace {
std::unique_ptr<KLInsights>& sharedSlot() {
    static std::unique_ptr<KLInsights> slot;
    return slot;
}
std::mutex& sharedSlotMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

KLInsights& KLInsights::shared() {
    std::lock_guard lock(sharedSlotMutex());
    if (!sharedSlot())
        sharedSlot().reset(new KLInsights());
    return *sharedSlot();
}

void KLInsights::resetForTesting() {
    std::unique_ptr<KLInsights> old;
    {
        std::lock_guard lock(sharedSlotMutex());
        old = std::move(sharedSlot());
    }
    old.reset();
    KLUtility::resetFetchedAppSettings();
}

KLInsights::KLInsights() {
    fnd::RunLoop& loop = fnd::RunLoop::main();
    flushTimer_ = loop.scheduleTimer(kFlushInterval, true, [](fnd::Timer&) {
        KLInsights& self = shared();
        std::shared_ptr<KLSession> last;
        {
            std::lock_guard lock(self.mutex_);
            if (self.flushBehavior_ == KLInsightsFlushModeOnRequest)
                return;
            last = self.lastSessionLoggedTo_;
        }
        if (last && (last->insightsState()->getAccumulatedEventCount() > 0 ||
                     last->insightsState()->inFlightEventCount() > 0))
            self.flush(KLInsightsFlushCauseTimer, last);
    });
    attributionIDRecheckTimer_ = loop.scheduleTimer(kAttributionRecheckInterval, true, [](fnd::Timer&) {
        KLInsights& self = shared();
        std::lock_guard lock(self.mutex_);
        self.appSupportsAttributionStatus_ = KLInsightsAttributionStatusUnknown;
    });
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    auto leaving = [](const fnd::Notification&) { shared().applicationWillResignActive(); };
    observers_.push_back(center.addObserver(dev::kApplicationWillResignActiveNotification, nullptr, leaving));
    observers_.push_back(center.addObserver(dev::kApplicationWillTerminateNotification, nullptr, leaving));
    observers_.push_back(
        center.addObserver(dev::kApplicationDidBecomeActiveNotification, nullptr,
                           [](const fnd::Notification&) { shared().applicationDidBecomeActive(); }));
}

KLInsights::~KLInsights() {
    for (fnd::ObserverToken token : observers_)
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
    if (flushTimer_)
        flushTimer_->invalidate();
    if (attributionIDRecheckTimer_)
        attributionIDRecheckTimer_->invalidate();
}

// ---------------------------------------------------------------- logging

void KLInsights::logEvent(const std::string& eventName, double valueToSum, const fnd::Dictionary& parameters,
                          std::shared_ptr<KLSession> session) {
    shared().logEvent(eventName, valueToSum, parameters, false, std::move(session));
}

void KLInsights::logImplicitEvent(const std::string& eventName, double valueToSum,
                                  const fnd::Dictionary& parameters, std::shared_ptr<KLSession> session) {
    KLInsights& self = shared();
    if (!KLSettings::clientToken()) {
        std::shared_ptr<KLSession> chosen = session ? session : KLSession::activeSessionIfOpen();
        if ((!chosen || !chosen->isOpen()) && !self.eventsNotRequiringToken_.count(eventName))
            return;
    }
    self.logEvent(eventName, valueToSum, parameters, true, std::move(session));
}

void KLInsights::logPurchase(double purchaseAmount, const std::string& currency,
                             const fnd::Dictionary& parameters, std::shared_ptr<KLSession> session) {
    fnd::Dictionary withCurrency = parameters;
    withCurrency.set("kl_currency", currency);
    logEvent("kl_mobile_purchase", purchaseAmount, withCurrency, session);
    if (flushBehavior() != KLInsightsFlushModeOnRequest)
        shared().flush(KLInsightsFlushCauseEagerFlushingEvent, std::move(session));
}

void KLInsights::logConversionPixel(const std::optional<std::string>& pixelID, double valueOfPixel,
                                    std::shared_ptr<KLSession> session) {
    if (!pixelID) {
        logAndNotify("Conversion Pixel ID cannot be nil");
        return;
    }
    logEvent("kl_log_offsite_pixel", valueOfPixel,
             fnd::Dictionary{{"kl_offsite_pixel_id", *pixelID}, {"kl_offsite_pixel_value", valueOfPixel}},
             session);
    if (flushBehavior() != KLInsightsFlushModeOnRequest)
        shared().flush(KLInsightsFlushCauseEagerFlushingEvent, std::move(session));
}

void KLInsights::startTimedEvent(const std::string& eventName, const fnd::Dictionary& parameters,
                                 const std::string& timerID) {
    KLInsights& self = shared();
    const std::string key = eventName + "|" + timerID + "|" + threadText();
    std::lock_guard lock(self.timedEventsMutex_);
    if (self.incompleteTimedEvents_.count(key)) {
        logAndNotify("Timed event for '" + eventName + "' has already been started with timerID '" + timerID +
                     "' on this thread");
        return;
    }
    fnd::Dictionary started{{"startTime", fnd::now().unixTime()}};
    if (!parameters.empty())
        started.set("parameters", parameters);
    self.incompleteTimedEvents_[key] = std::move(started);
}

void KLInsights::logTimedEvent(const std::string& eventName, const fnd::Dictionary& parameters,
                               const std::string& timerID, std::shared_ptr<KLSession> session) {
    KLInsights& self = shared();
    const std::string key = eventName + "|" + timerID + "|" + threadText();
    fnd::Dictionary started;
    {
        std::lock_guard lock(self.timedEventsMutex_);
        auto it = self.incompleteTimedEvents_.find(key);
        if (it == self.incompleteTimedEvents_.end()) {
            logAndNotify("Timed event for '" + eventName + "' and timerID '" + timerID +
                         "' has not yet been started on this thread");
            return;
        }
        started = std::move(it->second);
        self.incompleteTimedEvents_.erase(it);
    }
    fnd::Dictionary merged = started["parameters"].asDictionary();
    for (const auto& [k, v] : parameters)
        merged.set(k, v);
    merged.set("_isTimedEvent", "1");
    const double elapsed = std::floor(fnd::now().unixTime() - started["startTime"].asReal());
    logEvent(eventName, elapsed, merged, std::move(session));
}

void KLInsights::logEvent(const std::string& eventName, double valueToSum, const fnd::Dictionary& parameters,
                          bool isImplicit, std::shared_ptr<KLSession> session) {
    {
        std::lock_guard lock(mutex_);
        if (isImplicit && haveFetchedAppSettings_ && !appSupportsImplicitLogging_)
            return;
    }
    KL_CHECK_OPERATION(isImplicit || KLSettings::clientToken(),
                       "KLInsights: Must set a client token with [KLSettings setClientToken] "
                       "in order to log KLInsights events.");
    for (const auto& [key, value] : parameters) {
        if (!value.isString() && !(value.isNumber() && !value.isBool())) {
            logAndNotify("The values in the parameters dictionary must be NSStrings or NSNumbers, '" +
                         value.description() + "' is not.");
            return;
        }
    }
    std::shared_ptr<KLSession> chosen = sessionToFlushTo(std::move(session));
    if (!chosen) {
        logAndNotify("KLInsights: no session to log the event '" + eventName + "' to (no Kinlink app id)");
        return;
    }
    fnd::Dictionary event = parameters;
    event.set("_eventName", eventName);
    event.set("_logTime", static_cast<long long>(std::llround(fnd::now().unixTime())));
    if (valueToSum != 1.0)
        event.set("_valueToSum", valueToSum);

    bool mergedPersisted = false;
    std::shared_ptr<KLSession> previous;
    {
        std::lock_guard lock(mutex_);
        if (appVersion_)
            event.set("_appVersion", *appVersion_);
        if (!lastSessionLoggedTo_)
            lastSessionLoggedTo_ = chosen;
        if (lastSessionLoggedTo_ != chosen) {
            previous = lastSessionLoggedTo_;
            lastSessionLoggedTo_ = chosen;
        }
        chosen->insightsState()->addEvent(event, isImplicit);
        if (haveOutstandingPersistedData_) {
            haveOutstandingPersistedData_ = false;
            mergedPersisted = true;
        }
    }
    if (previous)
        flush(KLInsightsFlushCauseSessionChange, previous);
    if (mergedPersisted) {
        fnd::Result<fnd::Data> read = fnd::FileManager::readFile(persistedEventsPath());
        if (read) {
            std::optional<fnd::Value> persisted =
                KLUtility::simpleJSONDecode(std::string(read->begin(), read->end()));
            (void)fnd::FileManager::remove(persistedEventsPath());
            if (persisted)
                chosen->insightsState()->mergePersisted(
                    (*persisted)["events"].asArray(),
                    static_cast<int>((*persisted)["numSkipped"].asInteger()),
                    static_cast<int>((*persisted)["numAbandoned"].asInteger()));
        }
    }
    if (flushBehavior() == KLInsightsFlushModeOnRequest)
        return;
    if (chosen->insightsState()->getAccumulatedEventCount() > kFlushThreshold)
        flush(KLInsightsFlushCauseEventThreshold, chosen);
    else if (mergedPersisted)
        flush(KLInsightsFlushCausePersistedEvents, chosen);
}

std::shared_ptr<KLSession> KLInsights::sessionToFlushTo(std::shared_ptr<KLSession> session) {
    // Without the application's id no session can be made: only one made
    // before, or an open one, can take the events.
    const bool haveAppID = !KLSession::defaultAppID().value_or("").empty();
    if (!session)
        session = haveAppID ? KLSession::activeSession() : KLSession::activeSessionIfOpen();
    if (session && session->accessToken())
        return session;
    std::lock_guard lock(mutex_);
    if (std::optional<std::string> clientToken = KLSettings::clientToken()) {
        if (!appAuthSession_) {
            if (!haveAppID)
                return nullptr;
            const std::string appID = KLSession::defaultAppID().value_or("");
            auto cache = std::make_shared<KLSessionManualTokenCachingStrategy>();
            cache->setAccessToken(appID + "|" + *clientToken);
            cache->setExpirationDate(fnd::now().addingTimeInterval(kTenYears));
            appAuthSession_ =
                KLSession::create(appID, std::nullopt, KLSessionDefaultAudienceNone, std::nullopt, cache);
            appAuthSession_->clearAffinitizedThread();
        }
        return appAuthSession_;
    }
    if (!anonymousSession_) {
        if (!haveAppID)
            return nullptr;
        anonymousSession_ =
            KLSession::create(std::nullopt, std::nullopt, KLSessionDefaultAudienceNone, std::nullopt,
                              KLSessionTokenCachingStrategy::nullCacheInstance());
        anonymousSession_->clearAffinitizedThread();
    }
    return anonymousSession_;
}

// ---------------------------------------------------------------- flushing

void KLInsights::flush() {
    KLInsights& self = shared();
    std::shared_ptr<KLSession> last;
    {
        std::lock_guard lock(self.mutex_);
        last = self.lastSessionLoggedTo_;
    }
    self.flush(KLInsightsFlushCauseExplicit, last);
}

void KLInsights::flush(KLInsightsFlushCause cause, std::shared_ptr<KLSession> session) {
    if (!session)
        return;
    // The shared instance of the moment: a flush queued before a reset
    // reaches the new one.
    fnd::DispatchQueue::main()->async([cause, session] { shared().flushOnMainQueue(cause, session); });
}

void KLInsights::flushOnMainQueue(KLInsightsFlushCause cause, std::shared_ptr<KLSession> session) {
    std::shared_ptr<KLSessionInsightsState> state = session->insightsState();
    bool supportsImplicit;
    {
        std::lock_guard lock(mutex_);
        if (state->requestInFlight() || appSupportsAttributionStatus_ == KLInsightsAttributionStatusFetching)
            return;
        if (appSupportsAttributionStatus_ == KLInsightsAttributionStatusUnknown) {
            appSupportsAttributionStatus_ = KLInsightsAttributionStatusFetching;
            const std::string appID = KLSession::defaultAppID().value_or("");
            KLUtility::fetchAppSettings(appID, [cause, session](const std::optional<KLFetchedAppSettings>& s,
                                                                const std::optional<fnd::Error>& error) {
                KLInsights& self = shared();
                {
                    std::lock_guard lock(self.mutex_);
                    self.appSupportsAttributionStatus_ = !error && s && s->supportsAttribution
                                                             ? KLInsightsAttributionStatusSupported
                                                             : KLInsightsAttributionStatusUnsupported;
                    // Settings that could not be fetched are not "fetched":
                    // implicit events stay until they are.
                    if (!error && s) {
                        self.appSupportsImplicitLogging_ = s->supportsImplicitSdkLogging;
                        self.haveFetchedAppSettings_ = true;
                    }
                }
                self.flushOnMainQueue(cause, session);
            });
            return;
        }
        supportsImplicit = appSupportsImplicitLogging_;
    }
    if (state->moveAccumulatedToInFlight() == 0)
        return;
    std::optional<std::string> json = state->jsonEncodeInFlightEvents(supportsImplicit);
    if (!json) {
        KLLogger::singleShotLogEntry(
            KLLoggingBehavior::kInsights,
            "KLInsights: Flushing skipped - no events after removing implicitly logged "
            "ones.\n");
        return;
    }
    KLRequestParameters parameters{{"event", "CUSTOM_APP_EVENTS"}};
    parameters.set("custom_events_file", fnd::Data(json->begin(), json->end()));
    parameters.set("num_skipped_events", std::to_string(state->numSkippedEventsDueToFullBuffer()));
    parameters.set("num_abandoned_events", std::to_string(state->numAbandonedDueToSessionChange()));
    bool ownSession;
    KLInsightsAttributionStatus attribution;
    {
        std::lock_guard lock(mutex_);
        ownSession = session == appAuthSession_ || session == anonymousSession_;
        attribution = appSupportsAttributionStatus_;
    }
    if (ownSession) {
        if (attribution == KLInsightsAttributionStatusSupported)
            if (std::optional<std::string> id = KLUtility::attributionID())
                parameters.set("attribution", *id);
        const AdvertisingTrackingStatus tracking = KLUtility::advertisingTrackingStatus();
        if (std::optional<std::string> advertiser = KLUtility::advertiserID();
            advertiser && tracking != AdvertisingTrackingDisallowed)
            parameters.set("advertiser_id", *advertiser);
        if (tracking != AdvertisingTrackingUnspecified)
            parameters.set("advertiser_tracking_enabled", tracking == AdvertisingTrackingAllowed ? "1" : "0");
    }
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kInsights,
                                 "KLInsights: Flushing @ " +
                                     std::to_string(std::llround(fnd::now().unixTime())) + ", " +
                                     std::to_string(state->inFlightEventCount()) + " events due to " +
                                     std::to_string(cause) + "\n" + *json);
    state->setRequestInFlight(true);
    KLRequest::create(session, KLSession::defaultAppID().value_or("") + "/activities", std::move(parameters),
                      "POST")
        ->startWithCompletionHandler(
            [state](KLRequestConnection&, const KLGraphItem&, const std::optional<fnd::Error>& error) {
                if (!error) {
                    state->clearInFlightAndStats();
                } else if (error->userInfo.get(KLErrorKey::httpStatusCode()).asInteger() == 400) {
                    // The service will never take this batch: it goes.
                    state->clearInFlightAndStats();
                    logAndNotify("Failed flushing app events: " + error->localizedDescription());
                }
                state->setRequestInFlight(false);
            });
}

// ---------------------------------------------------------------- suspension

std::filesystem::path KLInsights::persistedEventsPath() {
    std::string name(kKLReverseDNSPrefix);
    for (char& c : name)
        if (c == '.')
            c = '-';
    return fnd::AppHome::documents() / (name + "-InsightsPersistedEvents.json");
}

void KLInsights::applicationWillResignActive() {
    persistLastSession();
}

void KLInsights::persistLastSession() {
    std::shared_ptr<KLSession> last;
    {
        std::lock_guard lock(mutex_);
        last = lastSessionLoggedTo_;
    }
    if (!last || !fnd::AppHome::isSet())
        return;
    std::shared_ptr<KLSessionInsightsState> state = last->insightsState();
    if (state->requestInFlight())
        return;
    const std::size_t count = state->moveAccumulatedToInFlight();
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kInsights,
                                 "KLInsights Persist: Writing " + std::to_string(count) + " events");
    if (count == 0)
        return;
    std::optional<std::string> json = KLUtility::simpleJSONEncode(fnd::Value(state->persistedForm()));
    // UTF-8 text; the buffer is emptied only once the file holds the events.
    if (json && fnd::FileManager::atomicWrite(persistedEventsPath(), *json))
        state->clearInFlightAndStats();
}

void KLInsights::applicationDidBecomeActive() {
    if (!fnd::AppHome::isSet() || !fnd::FileManager::exists(persistedEventsPath()))
        return;
    std::shared_ptr<KLSession> last;
    {
        std::lock_guard lock(mutex_);
        last = lastSessionLoggedTo_;
        if (!last) {
            haveOutstandingPersistedData_ = true; // merged into the next session logged to
            return;
        }
    }
    fnd::Result<fnd::Data> read = fnd::FileManager::readFile(persistedEventsPath());
    std::optional<fnd::Value> persisted;
    if (read)
        persisted = KLUtility::simpleJSONDecode(std::string(read->begin(), read->end()));
    const fnd::Array events = persisted ? (*persisted)["events"].asArray() : fnd::Array{};
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kInsights,
                                 "KLInsights Persist: Read " + std::to_string(events.size()) + " events");
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kInsights, "KLInsights Persist: Clearing");
    (void)fnd::FileManager::remove(persistedEventsPath());
    if (persisted)
        last->insightsState()->mergePersisted(events,
                                              static_cast<int>((*persisted)["numSkipped"].asInteger()),
                                              static_cast<int>((*persisted)["numAbandoned"].asInteger()));
    if (!events.empty() && flushBehavior() != KLInsightsFlushModeOnRequest)
        flush(KLInsightsFlushCausePersistedEvents, last);
}

// ---------------------------------------------------------------- settings and reports

KLInsightsFlushMode KLInsights::flushBehavior() {
    KLInsights& self = shared();
    std::lock_guard lock(self.mutex_);
    return self.flushBehavior_;
}

void KLInsights::setFlushBehavior(KLInsightsFlushMode mode) {
    KLInsights& self = shared();
    std::lock_guard lock(self.mutex_);
    self.flushBehavior_ = mode;
}

std::optional<std::string> KLInsights::appVersion() {
    KLInsights& self = shared();
    std::lock_guard lock(self.mutex_);
    return self.appVersion_;
}

void KLInsights::setAppVersion(std::optional<std::string> version) {
    KLInsights& self = shared();
    std::lock_guard lock(self.mutex_);
    self.appVersion_ = std::move(version);
}

KL_DEFINE_PREFIXED_NAME(KLInsights::loggingResultNotificationName, "KLInsightsLoggingResultNotification")

void KLInsights::logAndNotify(const std::string& message) {
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors, message);
    fnd::Error error(klErrorDomain(), KLLibraryErrorAppEvents,
                     fnd::Dictionary{{KLErrorKey::insightsReason(), message}});
    fnd::NotificationCenter::defaultCenter().post(loggingResultNotificationName(), nullptr,
                                                  fnd::Dictionary{{"error", error.asValue()}});
}

} // namespace kinlink
