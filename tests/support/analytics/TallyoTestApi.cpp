#include "tests/support/analytics/TallyoTestApi.h"

#include "analytics/Tallyo.h"
#include "analytics/TallyoAgentState.h"
#include "analytics/TallyoAutoIncrement.h"
#include "analytics/TallyoFileCache.h"
#include "analytics/TallyoHeartBeater.h"
#include "analytics/TallyoImageCache.h"
#include "analytics/TallyoNetworkUtil.h"
#include "analytics/TallyoOptions.h"
#include "analytics/views/TallyoPageViewDelegate.h"
#include "analytics/TallyoReachability.h"
#include "analytics/TallyoSession.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUploader.h"
#include "analytics/TallyoUtil.h"

#include <memory>
#include <mutex>
#include <utility>

namespace analytics {

std::vector<TallyoTestApi::RecordedEvent> TallyoTestApi::sessionEvents() {
    std::vector<RecordedEvent> events;
    if (const auto session = TallyoSession::currentSession())
        for (const TallyoEvent& event : session->eventLog())
            events.push_back({event.name(), event.parameters(), event.started()});
    return events;
}

void TallyoTestApi::startNewSession() {
    if (const auto session = TallyoSession::currentSession())
        session->saveSession();
    std::string key;
    {
        TallyoAgentState& s = Tallyo::agentState();
        std::lock_guard lock(s.mutex);
        key = s.apiKey;
    }
    TallyoSession::createActiveTallyoSession(key);
}

void TallyoTestApi::reset() {
    Tallyo::stopBackgroundTask();
    TallyoAgentState& s = Tallyo::agentState();
    std::vector<fnd::ScopedObservation> observers; // ended outside the lock
    {
        std::lock_guard startLock(s.startMutex);
        std::lock_guard lock(s.mutex);
        s.started = false;
        s.apiKey.clear();
        s.appVersion.reset();
        s.userID.reset();
        s.gender.reset();
        s.savedResponseURL.reset();
        s.pauseDate.reset();
        observers = std::move(s.observers);
    }
    observers.clear();
    TallyoUploader::cancelTask();
    TallyoSession::setCurrentSession(nullptr);
    {
        std::lock_guard throttle(TallyoSession::pageViewMutex_);
        TallyoSession::lastPageView_.reset();
    }
    TallyoSessionStore::setFileKey({});
    resetNetwork();
    dropHeartBeater();
    {
        std::lock_guard lock(TallyoImageCache::instanceMutex_);
        TallyoImageCache::instance_.reset();
    }
    {
        std::lock_guard lock(TallyoFileCache::instanceMutex_);
        TallyoFileCache::instance_.reset();
    }
    {
        std::vector<TallyoPageViewDelegate::Installed> dropped; // released outside the lock
        std::lock_guard lock(TallyoPageViewDelegate::installedMutex_);
        dropped.swap(TallyoPageViewDelegate::installed_);
    }
    TallyoAutoIncrement::instance().resetAll();
    for (int slot = 0; slot < TallyoOptions::kSlotCount; ++slot)
        TallyoOptions::setValue(static_cast<TallyoOptions::Slot>(slot), TallyoOptions::kInitialValues[slot]);
    resetUtil();
}

void TallyoTestApi::resetUtil() {
    TallyoUtil::setDebugLogEnabled(false);
    TallyoUtil::setShowErrorInLogEnabled(false);
    TallyoUtil::systemVersion_.store(0, std::memory_order_relaxed);
}

void TallyoTestApi::resetNetwork() {
    TallyoNetworkUtil::State& s = TallyoNetworkUtil::state();
    fnd::ScopedObservation observer; // ended outside the lock
    std::shared_ptr<TallyoReachability> watched;
    {
        std::lock_guard lock(s.mutex);
        observer = std::move(s.observer);
        watched = std::move(s.watched);
        s.started = false;
        s.status = TallyoNetworkUtil::None;
        s.notReachable = false;
        s.serverURL.clear();
        s.adServerURL.clear();
        s.adLogServerURL.clear();
    }
    observer.reset();
    if (watched)
        watched->tallyoStopNotifier();
}

void TallyoTestApi::dropHeartBeater() {
    std::shared_ptr<TallyoHeartBeater> dropped; // released outside the lock
    std::lock_guard lock(TallyoHeartBeater::instanceMutex_);
    dropped = std::move(TallyoHeartBeater::instance_);
}

} // namespace analytics
