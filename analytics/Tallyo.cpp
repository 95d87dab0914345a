#include "analytics/Tallyo.h"

#include "analytics/TallyoAgentState.h"
#include "analytics/TallyoAutoIncrement.h"
#include "analytics/TallyoFileCache.h"
#include "analytics/TallyoHeartBeater.h"
#include "analytics/TallyoImageCache.h"
#include "analytics/TallyoNetworkUtil.h"
#include "analytics/TallyoOptions.h"
#include "analytics/TallyoProtocolData.h"
#include "analytics/TallyoSession.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUploader.h"
#include "analytics/TallyoUtil.h"
#include "platform/device/ApplicationNotifications.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"

#include <algorithm>
#include <mutex>

namespace analytics {

namespace {

TallyoAgentState& state() {
    static TallyoAgentState s;
    return s;
}

template <typename T> std::optional<T> read(const std::optional<T>& field) {
    std::lock_guard lock(state().mutex);
    return field;
}

// Runs `work` on the current session, if there is one, inside the guard.
template <typename Work> void withCurrentSession(Work&& work) {
    TallyoUtil::guarded([&] {
        if (const auto session = TallyoSession::currentSession())
            work(*session);
    });
}

} // namespace

// --- starting ------------------------------------------------------------------------------

void Tallyo::startSession(const std::string& apiKey) {
    TallyoAgentState& s = state();
    {
        std::lock_guard lock(s.startMutex);
        if (s.started) {
            TallyoUtil::log(
                "Tallyo: startSession has been called already. It should only be called once. Returning.");
            return;
        }
        TallyoUtil::debugLog("Tallyo: startSession called for the first time");
        s.started = true;
    }
    TallyoUtil::debugLog("Tallyo: Start session called with apiKey[", TallyoUtil::maskedKey(apiKey), "]");
    TallyoUtil::guarded([&] {
        std::string key = apiKey;
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        {
            std::lock_guard lock(s.mutex);
            s.apiKey = key;
        }
        TallyoUtil::debugLog("Tallyo: Trim white space and use apiKey[", TallyoUtil::maskedKey(key), "]");
        TallyoHeartBeater::createAndStartInstance(1.0);
        TallyoFileCache::createInstanceWithApiKey(key, TallyoSession::getAgentVersion());
        TallyoNetworkUtil::initNetworkReachability();
        createAndSendSession();

        auto& center = fnd::NotificationCenter::defaultCenter();
        std::vector<fnd::ScopedObservation> observers;
        observers.emplace_back(center, dev::kApplicationWillTerminateNotification, nullptr,
                               [](const fnd::Notification&) { endSession(); });
        observers.emplace_back(center, dev::kApplicationWillResignActiveNotification, nullptr,
                               [](const fnd::Notification&) { pauseSession(); });
        observers.emplace_back(center, dev::kApplicationDidBecomeActiveNotification, nullptr,
                               [](const fnd::Notification&) { resumeSession(); });
        {
            std::lock_guard lock(s.mutex);
            s.observers = std::move(observers);
        }
        TallyoUtil::debugLog("Tallyo: Finish starting session with apiKey[", TallyoUtil::maskedKey(key), "]");
    });
}

void Tallyo::setServerURL(const std::string& url) {
    TallyoUtil::guarded([&] { TallyoNetworkUtil::setServerURL(url); });
}

void Tallyo::setSecureTransportEnabled(bool enabled) {
    TallyoUtil::guarded([&] { TallyoNetworkUtil::setSecureTransportEnabled(enabled); });
}

void Tallyo::setAppVersion(const std::string& version) {
    TallyoUtil::guarded([&] {
        if (TallyoSession::currentSession()) {
            TallyoUtil::log("Tallyo: Please call setAppVersion before startSession.");
            return;
        }
        TallyoUtil::debugLog("Tallyo: setAppVersion[", version, "]");
        std::lock_guard lock(state().mutex);
        state().appVersion = version;
    });
}

void Tallyo::setSavedResponseURL(const std::string& url) {
    TallyoUtil::guarded([&] {
        std::lock_guard lock(state().mutex);
        state().savedResponseURL = url;
    });
}

// --- events and errors ---------------------------------------------------------------------

void Tallyo::logEvent(const std::string& eventName) {
    logEvent(eventName, fnd::Dictionary(), false);
}

void Tallyo::logEvent(const std::string& eventName, const fnd::Dictionary& parameters) {
    logEvent(eventName, parameters, false);
}

void Tallyo::logEvent(const std::string& eventName, bool timed) {
    logEvent(eventName, fnd::Dictionary(), timed);
}

void Tallyo::logEvent(const std::string& eventName, const fnd::Dictionary& parameters, bool timed) {
    withCurrentSession([&](TallyoSession& session) { session.recordEvent(eventName, parameters, timed); });
}

void Tallyo::endTimedEvent(const std::string& eventName, const std::optional<fnd::Dictionary>& parameters) {
    withCurrentSession([&](TallyoSession& session) {
        session.endTimedEvent(eventName, parameters ? &*parameters : nullptr);
    });
}

void Tallyo::logErrorWithException(const std::string& errorID, const std::string& message,
                                   const std::exception* exception) {
    withCurrentSession(
        [&](TallyoSession& session) { session.recordErrorWithException(errorID, message, exception); });
}

void Tallyo::logErrorWithError(const std::string& errorID, const std::string& message,
                               const fnd::Error* error) {
    withCurrentSession(
        [&](TallyoSession& session) { session.recordErrorWithError(errorID, message, error); });
}

// --- page views ----------------------------------------------------------------------------

void Tallyo::logPageView() {
    withCurrentSession([](TallyoSession& session) { session.maybeIncrementPageView(); });
}

// --- attributes and options ----------------------------------------------------------------

void Tallyo::setLatitude(double latitude, double longitude, float horizontalAccuracy,
                         float verticalAccuracy) {
    withCurrentSession([&](TallyoSession& session) {
        session.setLatitude(latitude, longitude, horizontalAccuracy, verticalAccuracy);
    });
}

void Tallyo::setUserID(const std::string& userID) {
    withCurrentSession([&](TallyoSession& session) { session.setUserID(userID); });
    TallyoUtil::debugLog("Tallyo: setUserID[", userID, "]");
    std::lock_guard lock(state().mutex);
    state().userID = userID;
}

void Tallyo::setGender(const std::string& gender) {
    withCurrentSession([&](TallyoSession& session) { session.setGender(gender); });
    TallyoUtil::debugLog("Tallyo: setGender[", gender, "]");
    std::lock_guard lock(state().mutex);
    state().gender = gender;
}

void Tallyo::setAge(int age) {
    TallyoOptions::setValue(TallyoOptions::Age, age);
    withCurrentSession([&](TallyoSession& session) { session.setAge(age); });
}

void Tallyo::setEventLoggingEnabled(bool enabled) {
    TallyoOptions::setValue(TallyoOptions::EventLogging, enabled);
    withCurrentSession([&](TallyoSession& session) { session.setEventLoggingEnabled(enabled); });
}

void Tallyo::setSessionReportsOnCloseEnabled(bool enabled) {
    TallyoOptions::setValue(TallyoOptions::SessionReportsOnClose, enabled);
    withCurrentSession([&](TallyoSession& session) { session.setSessionReportsOnCloseEnabled(enabled); });
}

void Tallyo::setSessionReportsOnPauseEnabled(bool enabled) {
    TallyoOptions::setValue(TallyoOptions::SessionReportsOnPause, enabled);
    withCurrentSession([&](TallyoSession& session) { session.setSessionReportsOnPauseEnabled(enabled); });
}

void Tallyo::setSessionContinueSeconds(int seconds) {
    TallyoOptions::setValue(TallyoOptions::SessionContinueSeconds, seconds);
}

void Tallyo::setMaxSessionsSaved(int maximum) {
    TallyoSession::setMaxSessions(maximum);
}

void Tallyo::setShowErrorInLogEnabled(bool enabled) {
    TallyoUtil::setShowErrorInLogEnabled(enabled);
}

void Tallyo::setDebugLogEnabled(bool enabled) {
    TallyoUtil::setDebugLogEnabled(enabled);
}

// --- life-cycle ----------------------------------------------------------------------------

void Tallyo::createAndSendSession() {
    TallyoUtil::guarded([] {
        std::string key;
        {
            std::lock_guard lock(state().mutex);
            key = state().apiKey;
        }
        TallyoSession::createActiveTallyoSession(key);
        setSessionReportsOnCloseEnabled(TallyoOptions::isOn(TallyoOptions::SessionReportsOnClose));
        setSessionReportsOnPauseEnabled(TallyoOptions::isOn(TallyoOptions::SessionReportsOnPause));
        setEventLoggingEnabled(TallyoOptions::isOn(TallyoOptions::EventLogging));
        setAge(TallyoOptions::value(TallyoOptions::Age));
        if (const auto userID = read(state().userID))
            withCurrentSession([&](TallyoSession& session) { session.setUserID(*userID); });
        if (const auto gender = read(state().gender))
            withCurrentSession([&](TallyoSession& session) { session.setGender(*gender); });
        TallyoUploader::sendSessionsToServerForCreateSession();
    });
}

void Tallyo::pauseSession() {
    TallyoUtil::guarded([] {
        {
            std::lock_guard lock(state().mutex);
            state().pauseDate = fnd::now();
        }
        const auto session = TallyoSession::currentSession();
        if (!session)
            return;
        session->pauseSession();
        session->endSessionAndSend(false, false);
        if (!session->sessionReportsOnPauseEnabled())
            return;
        stopBackgroundTask();
        TallyoUtil::debugLog("Tallyo: start background task");
        dev::ScopedBackgroundTask task([] { stopBackgroundTask(); });
        {
            std::lock_guard lock(state().mutex);
            state().backgroundTask = std::move(task);
        }
        TallyoUploader::sendSessionsToServerForSessionPause();
        if (!TallyoUploader::isUploading())
            stopBackgroundTask(); // nothing went out: nothing to keep the process for
    });
}

void Tallyo::stopBackgroundTask() {
    std::optional<dev::ScopedBackgroundTask> task;
    {
        std::lock_guard lock(state().mutex);
        task.swap(state().backgroundTask);
    }
    if (!task)
        return;
    TallyoUtil::debugLog("Tallyo: stop background task");
    TallyoUploader::cancelTask();
    task->end();
}

void Tallyo::resumeSession() {
    TallyoUtil::guarded([] {
        const std::int64_t elapsed =
            TallyoProtocolData::timeIntervalFrom(read(state().pauseDate), fnd::now());
        // The limit is a 32-bit product, as the option slot is.
        const auto limit = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(TallyoOptions::value(TallyoOptions::SessionContinueSeconds)) * 1000u);
        const auto session = TallyoSession::currentSession();
        if (elapsed > limit) {
            if (session)
                session->saveSession();
            createAndSendSession();
            TallyoAutoIncrement::instance().resetAll();
        } else if (session) {
            session->resumeSession();
        }
    });
}

void Tallyo::endSession() {
    withCurrentSession([](TallyoSession& session) { session.endSession(); });
}

// --- what the agent tells ------------------------------------------------------------------

std::string Tallyo::getTallyoAgentVersion() {
    return TallyoSession::getAgentVersion();
}

std::optional<std::string> Tallyo::appVersion() {
    return read(state().appVersion);
}

std::optional<std::string> Tallyo::savedResponseURL() {
    return read(state().savedResponseURL);
}

bool Tallyo::isUploading() {
    return TallyoUploader::isUploading();
}

TallyoAgentState& Tallyo::agentState() {
    return state();
}

} // namespace analytics
