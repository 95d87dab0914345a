#pragma once

// Connects the crash reporter with the crash-collection service. At start it
// enables the crash reporter; when the last run crashed it takes the
// reporter's pending report into a folder of its own (with a companion file
// of user data) and purges the reporter's copy. Half a second later it asks
// the user whether to send the reports it keeps (unless the user chose to
// always send), turns each into text, wraps them in one XML document and
// uploads it as a multipart POST. The service's acceptance (a 2xx answer
// with a body) or refusal (400) deletes the reports; any other outcome keeps
// them for a later start.
//
// Beyond what the client always did:
// - Nothing is sent without the user's word: without its resource bundle
//   (the question's texts) or without a usable service URL (https, or http
//   to this machine) nothing is asked and the reports stay kept.
// - Every value in the document is escaped for XML; characters XML cannot
//   carry are left out; the multipart boundary is random and absent from
//   the document.
// - At most kMaximumKeptReports reports are kept: taking over a new one
//   deletes the oldest.
// - The pending reports are listed afresh each time (a second look does not
//   list a report twice); only regular files count.
// - A redirect is not followed (the reports would go elsewhere): it counts
//   as a failed upload.
// Main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/AlertView.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KRCrashReport;

namespace net {
class URLConnection;
}

namespace vigil {

class VGCrashManager;

// The crash reporter as the crash manager uses it.
class VGCrashReporterAccess {
public:
    virtual ~VGCrashReporterAccess() = default;
    virtual bool hasPendingCrashReport() = 0;
    virtual fnd::Result<fnd::Data> loadPendingCrashReportData() = 0;
    virtual fnd::Status purgePendingCrashReport() = 0;
    // Whether crash reporting is on in this process already.
    virtual bool isEnabled() = 0;
    virtual fnd::Status enableCrashReporter() = 0;

    // The process's KRCrashReporter.
    static std::shared_ptr<VGCrashReporterAccess> shared();
};

// What the crash manager tells and asks the application; every operation is
// optional (the defaults tell nothing and answer none).
class VGCrashManagerDelegate {
public:
    virtual ~VGCrashManagerDelegate() = default;
    virtual std::optional<std::string> applicationLogForCrashManager(VGCrashManager&) { return std::nullopt; }
    virtual std::optional<std::string> userNameForCrashManager(VGCrashManager&) { return std::nullopt; }
    virtual std::optional<std::string> userEmailForCrashManager(VGCrashManager&) { return std::nullopt; }
    virtual void crashManagerWillShowSubmitCrashReportAlert(VGCrashManager&) {}
    virtual void crashManagerWillCancelSendingCrashReport(VGCrashManager&) {}
    virtual void crashManagerWillSendCrashReportsAlways(VGCrashManager&) {}
    virtual void crashManagerWillSendCrashReport(VGCrashManager&) {}
    virtual void crashManagerDidFailWithError(VGCrashManager&, const fnd::Error&) {}
    virtual void crashManagerDidFinishSendingCrashReport(VGCrashManager&) {}
};

enum VGCrashManagerStatus : int {
    VGCrashManagerStatusDisabled = 0,
    VGCrashManagerStatusAlwaysAsk = 1,
    VGCrashManagerStatusAutoSend = 2,
};

inline constexpr const char* kVGCrashReporterErrorDomain = "VGCrashReporterErrorDomain";
enum VGCrashReporterError : int {
    VGCrashAPIAppVersionRejected = 1,
    VGCrashAPIReceivedEmptyResponse = 2,
    VGCrashAPIErrorWithStatusCode = 3,
};

// User defaults of the crash manager.
inline constexpr const char* kVGCrashManagerStatusDefaultsKey = "VGCrashManagerStatus";
inline constexpr const char* kVGCrashAutomaticallySendReportsDefaultsKey = "VGCrashAutomaticallySendReports";
// Files of the crash manager's folder.
inline constexpr const char* kVGCrashesFolderName = "net.vigilapp.VigilSDK";
inline constexpr const char* kVGCrashSettingsFileName = "VGCrashManager.plist";
inline constexpr const char* kVGCrashAnalyzerFileName = "VGCrashManager.analyzer";
inline constexpr const char* kVGCrashApprovedReportsKey = "VigilSDKCrashApprovedReports";
inline constexpr const char* kVGCrashMetaUserName = "VGCrashMetaUserName";
inline constexpr const char* kVGCrashMetaUserEmail = "VGCrashMetaUserEmail";
inline constexpr const char* kVGCrashMetaApplicationLog = "VGCrashMetaApplicationLog";
inline constexpr std::size_t kMaximumKeptReports = 10;

class VGCrashManager : public ui::AlertViewDelegate, public std::enable_shared_from_this<VGCrashManager> {
public:
    // Seconds: from start to looking for reports, and from the user's
    // answer to building the upload.
    static constexpr double kProcessingDelay = 0.5;
    static constexpr double kSendingDelay = 1.0;
    static constexpr double kUploadTimeout = 15;

    // A manager for the identifier; the crash reporter is the process's
    // unless `reporter` is given.
    static std::shared_ptr<VGCrashManager>
    initWithAppIdentifier(const std::string& appIdentifier,
                          std::shared_ptr<VGCrashReporterAccess> reporter = nullptr);
    VGCrashManager(const std::string& appIdentifier, std::shared_ptr<VGCrashReporterAccess> reporter);
    ~VGCrashManager() override;
    VGCrashManager(const VGCrashManager&) = delete;
    VGCrashManager& operator=(const VGCrashManager&) = delete;

    void startManager();

    // The service base URL ending with "/"; empty: none, nothing is sent.
    const std::string& updateURL() const { return updateURL_; }
    void setUpdateURL(std::string url) { updateURL_ = std::move(url); }
    void setDelegate(std::weak_ptr<VGCrashManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    int crashManagerStatus() const { return crashManagerStatus_; }
    void setCrashManagerStatus(int status);
    bool shouldShowAlwaysButton() const { return showAlwaysButton_; }
    void setShowAlwaysButton(bool show) { showAlwaysButton_ = show; }
    bool didCrashInLastSession() const { return didCrashInLastSession_; }
    // Seconds from the crashed run's start to its crash; -1 when unknown.
    double timeintervalCrashInLastSessionOccured() const { return timeintervalCrashInLastSessionOccured_; }
    // The idle time-out of an upload (kUploadTimeout unless set).
    void setUploadTimeout(double seconds) { uploadTimeout_ = seconds; }

    const std::filesystem::path& crashesDir() const { return crashesDir_; }
    const std::vector<std::filesystem::path>& crashFiles() const { return crashFiles_; }
    bool isSendingInProgress() const { return sendingInProgress_; }

    void invokeDelayedProcessing();
    bool hasPendingCrashReport();
    bool hasNonApprovedCrashReports() const;
    void handleCrashReport();
    // Takes away the mark that a crash report is being read; a mark left
    // behind would skip the next report (logged).
    void removeAnalyzerMark();
    void cleanCrashReports();
    void sendCrashReports();
    void performSendingCrashReports();
    void postXML(const std::string& xml);
    void loadSettings();
    void saveSettings();
    static std::string extractAppUUIDs(const KRCrashReport& report);
    static std::string getDevicePlatform();
    // Whether a report may go to the service URL.
    bool hasUsableServiceURL() const;

    // --- ui::AlertViewDelegate ---
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    // The upload's answer (the connection's callbacks land here).
    void didReceiveResponse(int statusCode);
    void didReceiveData(const fnd::Data& data);
    void didFinishLoading();
    void didFailWithError(const fnd::Error& error);

private:
    void showPrompt();
    void finishUpload();
    void reportError(const fnd::Error& error);
    std::shared_ptr<VGCrashManagerDelegate> delegate() const { return delegate_.lock(); }
    void deleteReport(const std::filesystem::path& report);
    void keepNewestReports();

    std::string appIdentifier_;
    std::string updateURL_;
    std::weak_ptr<VGCrashManagerDelegate> delegate_;
    std::shared_ptr<VGCrashReporterAccess> reporter_;
    int crashManagerStatus_ = VGCrashManagerStatusAlwaysAsk;
    bool showAlwaysButton_ = false;
    bool isSetup_ = false;
    void (*exceptionHandler_)() = nullptr;
    std::filesystem::path crashesDir_;
    std::filesystem::path settingsFile_;
    std::filesystem::path analyzerInProgressFile_;
    std::vector<std::filesystem::path> crashFiles_;
    std::map<std::string, bool> approvedCrashReports_;
    bool sendingInProgress_ = false;
    std::shared_ptr<net::URLConnection> urlConnection_;
    fnd::Data responseData_;
    int statusCode_ = 200;
    bool didCrashInLastSession_ = false;
    double timeintervalCrashInLastSessionOccured_ = -1;
    double uploadTimeout_ = kUploadTimeout;
    std::shared_ptr<ui::AlertView> prompt_;
    fnd::ScopedObservation reachable_;
};

} // namespace vigil
