#include "analytics/TallyoUploader.h"

#include "analytics/Tallyo.h"
#include "analytics/TallyoHttpAsyncTask.h"
#include "analytics/TallyoNetworkUtil.h"
#include "analytics/TallyoReport.h"
#include "analytics/TallyoSession.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUtil.h"

#include <memory>
#include <vector>

namespace analytics {

namespace {

std::mutex gTaskMutex;
std::shared_ptr<TallyoHttpAsyncTask> gTaskInFlight;

void forgetTask(const TallyoHttpAsyncTask& task) {
    std::shared_ptr<TallyoHttpAsyncTask> released;
    std::lock_guard lock(gTaskMutex);
    if (gTaskInFlight.get() == &task)
        released = std::move(gTaskInFlight);
}

// What every upload reports back to: the answer acts on the current session.
class UploadCompletion : public TallyoHttpAsyncTaskDelegate {
public:
    UploadCompletion(bool withTimeout, std::vector<fnd::Data> sent)
        : withTimeout_(withTimeout), sent_(std::move(sent)) {}

    void requestSuccessful(TallyoHttpAsyncTask& task, const TallyoHTTPResponse& response) override {
        forgetTask(task);
        TallyoUtil::guarded([&] {
            if (TallyoUtil::isDebugLogEnabled())
                response.saveToDisk();
            if (!withTimeout_) {
                const auto current = TallyoSession::currentSession();
                if (response.isSuccess()) {
                    if (current)
                        current->setInternetAvailable(true);
                    TallyoSessionStore::removeSentSessions(sent_);
                    TallyoSessionStore::setSentSession();
                    TallyoUtil::debugLog("TallyoSession: Sent ", sent_.size(), " session(s).");
                } else {
                    if (current)
                        current->setInternetAvailable(false);
                    TallyoUtil::debugLog("TallyoSession: Could not connect to server.");
                }
            }
        });
        Tallyo::stopBackgroundTask();
    }

    void requestDidFail(TallyoHttpAsyncTask& task, const TallyoHTTPResponse&) override {
        forgetTask(task);
        if (const auto current = TallyoSession::currentSession())
            current->setInternetAvailable(false);
        TallyoUtil::debugLog("TallyoSession: Could not connect to server.");
        Tallyo::stopBackgroundTask();
    }

    void requestDidCancel(TallyoHttpAsyncTask& task, const TallyoHTTPResponse&) override {
        forgetTask(task);
        Tallyo::stopBackgroundTask();
    }

private:
    const bool withTimeout_;
    const std::vector<fnd::Data> sent_;
};

} // namespace

void TallyoUploader::sendSessionsToServerForCreateSession() {
    sendSessionsToServerWithTimeout(false, false, false);
}

void TallyoUploader::sendSessionsToServerForSessionPause() {
    sendSessionsToServerWithTimeout(true, false, true);
}

void TallyoUploader::sendSessionsToServerForEndOfSession() {
    sendSessionsToServerWithTimeout(true, false, true);
}

void TallyoUploader::sendSessionsToServerForAdditionalInfo() {
    sendSessionsToServerWithTimeout(true, true, false);
}

std::mutex& TallyoUploader::getNetworkLock() {
    static std::mutex lock;
    return lock;
}

void TallyoUploader::sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView,
                                                     bool sendCurrentSession) {
    std::unique_lock networkLock(getNetworkLock(), std::try_to_lock);
    if (!networkLock.owns_lock()) {
        TallyoUtil::debugLog("TallyoSession: Could not acquire network lock. Skipping");
        return;
    }
    TallyoUtil::debugLog("TallyoSession: Sending sessions to server withTimeout[", withTimeout ? 1 : 0, "]");
    std::vector<fnd::Data> sessions = TallyoSessionStore::savedSessions();
    if (sendCurrentSession)
        if (const auto current = TallyoSession::currentSession())
            sessions.push_back(current->data());

    if (const auto canned = Tallyo::savedResponseURL()) {
        if (const auto response = TallyoHTTPResponse::readFromURL(*canned))
            TallyoUtil::debugLog("Tallyo: HTTP Response[", response->description(), "]");
        return;
    }
    const std::string url = TallyoNetworkUtil::serverURL();
    if (url.empty()) {
        TallyoUtil::debugLog("TallyoSession: No server URL set. Skipping");
        return;
    }
    const fnd::Dictionary headers{{"content-type", "application/octet-stream"}};
    fnd::Data report = TallyoReport::dataForSessions(sessions);
    const std::size_t sentCount = sessions.size();
    auto completion = std::make_shared<UploadCompletion>(withTimeout, std::move(sessions));
    auto task = TallyoHttpAsyncTask::sendMethod("POST", url, std::move(report), headers,
                                                withTimeout ? kShortTimeoutSeconds : kLongTimeoutSeconds,
                                                useWebView, std::move(completion));
    if (!task)
        return;
    task->setTag("sendSessions");
    task->taskParams().set("withTimeout", withTimeout);
    task->taskParams().set("sessions", static_cast<std::int64_t>(sentCount));
    std::lock_guard lock(gTaskMutex);
    gTaskInFlight = std::move(task);
}

void TallyoUploader::cancelTask() {
    std::shared_ptr<TallyoHttpAsyncTask> task;
    {
        std::lock_guard lock(gTaskMutex);
        task = std::move(gTaskInFlight);
    }
    if (task)
        task->cancelTask();
}

bool TallyoUploader::isUploading() {
    std::lock_guard lock(gTaskMutex);
    return gTaskInFlight != nullptr;
}

} // namespace analytics
