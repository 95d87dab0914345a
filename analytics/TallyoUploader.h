#pragma once

#include <mutex>

namespace analytics {

// Sends the saved session records (and, for a pause or an end, the current
// session's record) to the analytics service as one report, and acts on the
// answer. Uploads are started on the main thread; callbacks arrive there.
//
// Only the start upload (long time-out) acts on the answer: success removes
// the records it carried from the saved ones and marks that an upload once
// succeeded; failure marks the current session offline. The shorter pause
// and end uploads change nothing, so their records go again next time (the
// service tells repeated sessions apart).
class TallyoUploader {
public:
    static constexpr int kShortTimeoutSeconds = 5;
    static constexpr int kLongTimeoutSeconds = 20;

    // On start and after a long pause: saved records only, long time-out.
    static void sendSessionsToServerForCreateSession();
    // On pause: saved records plus the current one, short time-out.
    static void sendSessionsToServerForSessionPause();
    // On end: saved records plus the current one, short time-out.
    static void sendSessionsToServerForEndOfSession();
    // For a web view: saved records only, short time-out (nothing in this
    // application calls it). With no web view on this system it goes over
    // HTTP as the others do.
    static void sendSessionsToServerForAdditionalInfo();
    // Builds the report and starts the request; skipped (not queued) while
    // another upload is being built, and when no service URL is set.
    static void sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool sendCurrentSession);

    // Cancels the upload in flight (no callback follows).
    static void cancelTask();
    // Whether an upload started and has not come back yet.
    static bool isUploading();
    static std::mutex& getNetworkLock();
};

} // namespace analytics
