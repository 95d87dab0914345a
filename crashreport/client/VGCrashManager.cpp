#include "crashreport/client/VGCrashManager.h"

#include "crashreport/Source/KRCrashReport.h"
#include "crashreport/Source/KRCrashReporter.h"
#include "crashreport/Source/KRCrashReporterException.h"
#include "crashreport/client/VGConnectionForwarder.h"
#include "crashreport/client/VGCrashReportTextFormatter.h"
#include "crashreport/client/VGVigilLog.h"
#include "crashreport/client/VGVigilManager.h"
#include "crashreport/client/VGVigilSDKHelper.h"
#include "crashreport/client/VGXMLText.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace fs = std::filesystem;

namespace vigil {

namespace {

// The upload's answer is read only for the debug log: a larger one is refused.
constexpr std::size_t kMaximumResponseSize = 64 * 1024;

class SharedReporterAccess : public VGCrashReporterAccess {
public:
    bool hasPendingCrashReport() override { return reporter().hasPendingCrashReport(); }
    fnd::Result<fnd::Data> loadPendingCrashReportData() override {
        return reporter().loadPendingCrashReportData();
    }
    fnd::Status purgePendingCrashReport() override { return reporter().purgePendingCrashReport(); }
    bool isEnabled() override { return reporter().enabled(); }
    fnd::Status enableCrashReporter() override { return reporter().enableCrashReporter(); }

private:
    static KRCrashReporter& reporter() { return KRCrashReporter::sharedReporter(); }
};

std::string infoString(const char* key) {
    return fnd::Bundle::main().objectForInfoDictionaryKey(key).asString();
}

// Whether a folder entry is a pending report: a regular file (links are not
// followed) with bytes, not one of the manager's own files.
bool isPendingReport(const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
        return false;
    const std::string name = entry.path().filename().string();
    for (const char* own : {".analyzer", ".plist", ".meta"})
        if (name.ends_with(own))
            return false;
    return entry.file_size(ec) > 0 && !ec;
}

fs::path metaPath(const fs::path& report) {
    return fs::path(report.string() + ".meta");
}

fnd::Value stringOrEmpty(const std::optional<std::string>& text) {
    return fnd::Value(text.value_or(""));
}

} // namespace

std::shared_ptr<VGCrashReporterAccess> VGCrashReporterAccess::shared() {
    static const std::shared_ptr<VGCrashReporterAccess> access = std::make_shared<SharedReporterAccess>();
    return access;
}

std::shared_ptr<VGCrashManager>
VGCrashManager::initWithAppIdentifier(const std::string& appIdentifier,
                                      std::shared_ptr<VGCrashReporterAccess> reporter) {
    auto manager = std::make_shared<VGCrashManager>(appIdentifier, std::move(reporter));
    std::weak_ptr<VGCrashManager> weak = manager;
    manager->reachable_ = fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(),
                                                 kVigilNetworkDidBecomeReachableNotification, nullptr,
                                                 [weak](const fnd::Notification&) {
                                                     if (auto self = weak.lock())
                                                         self->invokeDelayedProcessing();
                                                 });
    return manager;
}

VGCrashManager::VGCrashManager(const std::string& appIdentifier,
                               std::shared_ptr<VGCrashReporterAccess> reporter)
    : appIdentifier_(appIdentifier),
      reporter_(reporter ? std::move(reporter) : VGCrashReporterAccess::shared()) {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    if (!defaults.object(kVGCrashManagerStatusDefaultsKey).isNull()) {
        crashManagerStatus_ = static_cast<int>(defaults.integerForKey(kVGCrashManagerStatusDefaultsKey));
    } else {
        if (defaults.boolForKey(kVGCrashAutomaticallySendReportsDefaultsKey)) {
            crashManagerStatus_ = VGCrashManagerStatusAutoSend;
            defaults.removeObject(kVGCrashAutomaticallySendReportsDefaultsKey);
        }
        defaults.set(kVGCrashManagerStatusDefaultsKey, fnd::Value(crashManagerStatus_));
    }
    if (fnd::AppHome::isSet()) {
        crashesDir_ = fnd::AppHome::caches() / kVGCrashesFolderName;
        if (fnd::Status made = fnd::FileManager::createDirectory(crashesDir_); !made)
            vigilLog("[VigilSDK] WARNING: the crash reports have no folder: " +
                     made.error().localizedDescription());
    }
    settingsFile_ = crashesDir_ / kVGCrashSettingsFileName;
    analyzerInProgressFile_ = crashesDir_ / kVGCrashAnalyzerFileName;
    if (!crashesDir_.empty() && fnd::FileManager::exists(analyzerInProgressFile_))
        removeAnalyzerMark();
    if (!sdkResourceBundle())
        vigilLog(std::string("[VigilSDK] WARNING: ") + kVigilSDKResourcesBundle +
                 " is missing, crash reports are kept and not sent!");
}

VGCrashManager::~VGCrashManager() {
    if (urlConnection_)
        urlConnection_->cancel();
}

void VGCrashManager::setCrashManagerStatus(int status) {
    crashManagerStatus_ = status;
    fnd::UserDefaults::standard().set(kVGCrashManagerStatusDefaultsKey, fnd::Value(status));
}

void VGCrashManager::startManager() {
    if (crashManagerStatus_ == VGCrashManagerStatusDisabled)
        return;
    if (!isSetup_) {
        try {
            if (reporter_->hasPendingCrashReport()) {
                didCrashInLastSession_ = true;
                handleCrashReport();
            }
            if (reporter_->isEnabled()) {
                // The program enabled it before its first thread started.
                exceptionHandler_ = std::get_terminate();
            } else {
                const auto noted = std::get_terminate();
                if (fnd::Status enabled = reporter_->enableCrashReporter(); !enabled)
                    vigilLog("[VigilSDK] WARNING: Could not enable crash reporter: " +
                             enabled.error().localizedDescription());
                const auto current = std::get_terminate();
                if (current && current != noted) {
                    exceptionHandler_ = current;
                    VG_DEBUG_LOG("INFO: Exception handler successfully initialized.");
                } else {
                    vigilLog(
                        "[VigilSDK] ERROR: Exception handler could not be set. Make sure there is no other "
                        "exception handler set up!");
                }
            }
        } catch (const std::exception& exception) {
            vigilLog(std::string("[VigilSDK] WARNING: ") + exception.what());
        }
        isSetup_ = true;
    }
    std::weak_ptr<VGCrashManager> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(kProcessingDelay, [weak] {
        if (auto self = weak.lock())
            self->invokeDelayedProcessing();
    });
}

void VGCrashManager::removeAnalyzerMark() {
    if (fnd::Status removed = fnd::FileManager::remove(analyzerInProgressFile_); !removed)
        vigilLog("[VigilSDK] WARNING: the mark of a crash report being read stays, and no report is taken "
                 "over while it does: " +
                 removed.error().localizedDescription());
}

void VGCrashManager::handleCrashReport() {
    loadSettings();
    if (!crashesDir_.empty() && !fnd::FileManager::exists(analyzerInProgressFile_)) {
        if (fnd::Status marked = fnd::FileManager::createFile(analyzerInProgressFile_, ""); !marked)
            vigilLog(
                "[VigilSDK] WARNING: a crash report is read without the mark that skips it should reading "
                "it crash: " +
                marked.error().localizedDescription());
        saveSettings();
        auto bytes = reporter_->loadPendingCrashReportData();
        if (bytes) {
            // Named by the moment it was taken over; a name taken already
            // (two takings within a second) moves on to the next second.
            double seconds = std::floor(fnd::now().timeIntervalSinceReferenceDate() + 0.5);
            fs::path report = crashesDir_ / fnd::formatString("%.0f", {fnd::Value(seconds)});
            while (fnd::FileManager::exists(report))
                report = crashesDir_ / fnd::formatString("%.0f", {fnd::Value(seconds += 1)});
            if (fnd::Status kept = fnd::FileManager::atomicWrite(report, *bytes); !kept)
                vigilLog("[VigilSDK] ERROR: the crash report could not be kept: " +
                         kept.error().localizedDescription());
            auto delegate = this->delegate();
            fnd::Dictionary meta;
            meta.set(kVGCrashMetaUserName,
                     stringOrEmpty(delegate ? delegate->userNameForCrashManager(*this) : std::nullopt));
            meta.set(kVGCrashMetaUserEmail,
                     stringOrEmpty(delegate ? delegate->userEmailForCrashManager(*this) : std::nullopt));
            meta.set(kVGCrashMetaApplicationLog,
                     stringOrEmpty(delegate ? delegate->applicationLogForCrashManager(*this) : std::nullopt));
            if (fnd::Status written = fnd::PropertyList::writeFile(metaPath(report), fnd::Value(meta),
                                                                   fnd::PropertyListFormat::Binary);
                !written)
                VG_DEBUG_LOG("ERROR: Writing crash meta data failed. " +
                             written.error().localizedDescription());
            if (auto decoded = KRCrashReport::initWithData(*bytes)) {
                const auto& startup = decoded->applicationInfo().applicationStartupTimestamp();
                const auto& crashed = decoded->systemInfo().timestamp();
                if (startup && crashed)
                    timeintervalCrashInLastSessionOccured_ =
                        crashed->timeIntervalSinceReferenceDate() - startup->timeIntervalSinceReferenceDate();
            }
            keepNewestReports();
        } else {
            VG_DEBUG_LOG("ERROR: Could not load crash report: " + bytes.error().localizedDescription());
        }
    }
    if (!crashesDir_.empty() && fnd::FileManager::exists(analyzerInProgressFile_))
        removeAnalyzerMark();
    saveSettings();
    if (fnd::Status purged = reporter_->purgePendingCrashReport(); !purged)
        vigilLog("[VigilSDK] WARNING: the crash report taken over stays pending and is taken again: " +
                 purged.error().localizedDescription());
}

void VGCrashManager::keepNewestReports() {
    std::vector<fs::path> reports;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(crashesDir_, ec), end; !ec && it != end; it.increment(ec))
        if (isPendingReport(*it))
            reports.push_back(it->path());
    if (reports.size() <= kMaximumKeptReports)
        return;
    // Oldest first: the names are the seconds they were taken at.
    std::sort(reports.begin(), reports.end(), [](const fs::path& a, const fs::path& b) {
        return sdkNumericCompare(a.filename().string(), b.filename().string()) ==
               VGComparisonResult::Ascending;
    });
    for (std::size_t i = 0; i + kMaximumKeptReports < reports.size(); ++i)
        deleteReport(reports[i]);
}

void VGCrashManager::deleteReport(const fs::path& report) {
    std::error_code ec;
    fs::remove(report, ec);
    fs::remove(metaPath(report), ec);
}

bool VGCrashManager::hasPendingCrashReport() {
    if (crashManagerStatus_ == VGCrashManagerStatusDisabled)
        return false;
    crashFiles_.clear();
    std::error_code ec;
    if (!crashesDir_.empty() && fs::is_directory(crashesDir_, ec)) {
        for (fs::recursive_directory_iterator it(crashesDir_, ec), end; !ec && it != end; it.increment(ec))
            if (isPendingReport(*it))
                crashFiles_.push_back(it->path());
        std::sort(crashFiles_.begin(), crashFiles_.end());
    }
    if (crashFiles_.empty())
        return false;
    VG_DEBUG_LOG("INFO: " + std::to_string(crashFiles_.size()) + " pending crash reports found.");
    return true;
}

bool VGCrashManager::hasNonApprovedCrashReports() const {
    if (approvedCrashReports_.empty())
        return true;
    return std::any_of(crashFiles_.begin(), crashFiles_.end(), [this](const fs::path& file) {
        return !approvedCrashReports_.contains(file.string());
    });
}

bool VGCrashManager::hasUsableServiceURL() const {
    const auto url = net::URL::parse(updateURL_);
    return url && net::isSecureOrLoopbackURL(*url);
}

void VGCrashManager::invokeDelayedProcessing() {
    VG_DEBUG_LOG("INFO: Start delayed CrashManager processing");
    if (exceptionHandler_ && std::get_terminate() != exceptionHandler_)
        VG_DEBUG_LOG(
            "[VigilSDK] WARNING: Another exception handler was added. If this invokes any kind exit() "
            "after processing the exception, which causes any subsequent error handler not to be "
            "invoked, these crashes will NOT be reported to VigilApp!");
    if (sendingInProgress_ || !hasPendingCrashReport())
        return;
    // Nothing is asked or sent where the question can't be put or the
    // reports can't go: they stay for a later start.
    if (!sdkResourceBundle() || !hasUsableServiceURL()) {
        VG_DEBUG_LOG("INFO: Crash reports kept: no resource bundle or no usable service URL");
        return;
    }
    sendingInProgress_ = true;
    if (crashManagerStatus_ != VGCrashManagerStatusAutoSend && hasNonApprovedCrashReports())
        showPrompt();
    else
        sendCrashReports();
}

void VGCrashManager::showPrompt() {
    if (auto delegate = this->delegate())
        delegate->crashManagerWillShowSubmitCrashReportAlert(*this);
    std::string appName = infoString("CFBundleDisplayName");
    if (appName.empty())
        appName = sdkLocalizedString("VigilAppNamePlaceholder");
    auto delegate = this->delegate();
    const bool named =
        delegate && (delegate->userNameForCrashManager(*this) || delegate->userEmailForCrashManager(*this));
    const std::string message = sdkLocalizedFormat(
        named ? "CrashDataFoundDescription" : "CrashDataFoundAnonymousDescription", {appName});
    const std::string title = sdkLocalizedFormat("CrashDataFoundTitle", {appName});
    std::vector<std::string> buttons = {sdkLocalizedString("CrashSendReport")};
    if (showAlwaysButton_)
        buttons.push_back(sdkLocalizedString("CrashSendReportAlways"));
    prompt_ = ui::AlertView::make(title, message, weak_from_this(), sdkLocalizedString("CrashDontSendReport"),
                                  buttons);
    prompt_->show();
}

void VGCrashManager::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != prompt_.get())
        return;
    prompt_.reset();
    switch (buttonIndex) {
    case 0:
        if (auto delegate = this->delegate())
            delegate->crashManagerWillCancelSendingCrashReport(*this);
        sendingInProgress_ = false;
        cleanCrashReports();
        break;
    case 1:
        sendCrashReports();
        break;
    case 2:
        setCrashManagerStatus(VGCrashManagerStatusAutoSend);
        fnd::ignoreResult(fnd::UserDefaults::standard().synchronize(),
                          fnd::UserDefaults::kWrittenLaterAnyway);
        if (auto delegate = this->delegate())
            delegate->crashManagerWillSendCrashReportsAlways(*this);
        sendCrashReports();
        break;
    default:
        sendingInProgress_ = false;
        cleanCrashReports();
        break;
    }
}

void VGCrashManager::cleanCrashReports() {
    for (const fs::path& report : crashFiles_)
        deleteReport(report);
    crashFiles_.clear();
    approvedCrashReports_.clear();
    saveSettings();
}

void VGCrashManager::sendCrashReports() {
    std::weak_ptr<VGCrashManager> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(kSendingDelay, [weak] {
        if (auto self = weak.lock())
            self->performSendingCrashReports();
    });
}

std::string VGCrashManager::extractAppUUIDs(const KRCrashReport& report) {
    std::string out;
    for (const VGAppImageUUID& image : VGCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(report))
        out += "<uuid type=\"" + xmlEscaped(image.type) + "\" arch=\"" + xmlEscaped(image.arch) + "\">" +
               xmlEscaped(image.uuid) + "</uuid>";
    return out;
}

std::string VGCrashManager::getDevicePlatform() {
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
}

void VGCrashManager::performSendingCrashReports() {
    std::string crashes;
    const std::string executable = infoString("CFBundleExecutable");
    const std::string senderVersion = infoString("CFBundleVersion");
    const std::string platform = getDevicePlatform();
    const std::vector<fs::path> files = crashFiles_;
    for (const fs::path& file : files) {
        auto bytes = fnd::FileManager::readFile(file);
        std::optional<fnd::Result<KRCrashReport>> report;
        if (bytes && !bytes->empty())
            report = KRCrashReport::initWithData(*bytes);
        if (!report || !*report) {
            if (report)
                VG_DEBUG_LOG("WARNING: Could not parse crash report");
            deleteReport(file);
            std::erase(crashFiles_, file);
            continue;
        }
        const KRCrashReport& crash = **report;
        const std::string guid =
            crash.reportInfo() && crash.reportInfo()->reportGUID() ? *crash.reportInfo()->reportGUID() : "";
        const std::string text = VGCrashReportTextFormatter::stringValueForCrashReport(crash);
        std::string userName, email, applicationLog;
        if (auto meta = fnd::PropertyList::readFile(metaPath(file))) {
            userName = (*meta)[kVGCrashMetaUserName].asString();
            email = (*meta)[kVGCrashMetaUserEmail].asString();
            applicationLog = (*meta)[kVGCrashMetaApplicationLog].asString();
        } else {
            VG_DEBUG_LOG("ERROR: Reading crash meta data. " + meta.error().localizedDescription());
        }
        crashes += "<crash><applicationname>" + xmlEscaped(executable) + "</applicationname><uuids>" +
                   extractAppUUIDs(crash) + "</uuids><bundleidentifier>" +
                   xmlEscaped(crash.applicationInfo().applicationIdentifier()) +
                   "</bundleidentifier><systemversion>" +
                   xmlEscaped(crash.systemInfo().operatingSystemVersion()) + "</systemversion><platform>" +
                   xmlEscaped(platform) + "</platform><senderversion>" + xmlEscaped(senderVersion) +
                   "</senderversion><version>" + xmlEscaped(crash.applicationInfo().applicationVersion()) +
                   "</version><uuid>" + xmlEscaped(guid) + "</uuid><log>" + cdataSection(text) +
                   "</log><userid>" + xmlEscaped(userName) + "</userid><contact>" + xmlEscaped(email) +
                   "</contact><description>" + cdataSection(applicationLog) + "</description></crash>";
        approvedCrashReports_[file.string()] = true;
    }
    saveSettings();
    if (crashes.empty()) {
        sendingInProgress_ = false;
        return;
    }
    VG_DEBUG_LOG("INFO: Sending crash reports:\n" + crashes);
    postXML("<crashes>" + crashes + "</crashes>");
}

void VGCrashManager::postXML(const std::string& xml) {
    const auto url = net::URL::parse(updateURL_ + "api/2/apps/" + sdkPercentEscaped(appIdentifier_) +
                                     "/crashes?sdk=" + kVigilSDKName + "&sdk_version=" + kVigilSDKVersion +
                                     "&feedbackEnabled=no");
    if (!url || !net::isSecureOrLoopbackURL(*url)) {
        VG_DEBUG_LOG("INFO: Sending crash reports could not start!");
        sendingInProgress_ = false;
        return;
    }
    net::URLRequest request(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, uploadTimeout_);
    request.setValue("Quincy/iOS", "User-Agent");
    request.setValue("gzip", "Accept-Encoding");
    request.setHTTPMethod("POST");
    request.setHTTPShouldHandleCookies(false);
    request.setMaximumResponseSize(kMaximumResponseSize);
    const std::string boundary = multipartBoundary(xml);
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-type");
    request.setHTTPBody("--" + boundary + "\r\n" +
                        "Content-Disposition: form-data; name=\"xml\"; filename=\"crash.xml\"\r\n" +
                        "Content-Type: text/xml\r\n\r\n" + xml + "\r\n--" + boundary + "--\r\n");
    statusCode_ = 200;
    responseData_.clear();
    urlConnection_ = net::URLConnection::create(
        std::move(request), std::make_shared<VGConnectionForwarder<VGCrashManager>>(weak_from_this()));
    if (auto delegate = this->delegate())
        delegate->crashManagerWillSendCrashReport(*this);
    VG_DEBUG_LOG("INFO: Sending crash reports started.");
}

void VGCrashManager::didReceiveResponse(int statusCode) {
    statusCode_ = statusCode;
}

void VGCrashManager::didReceiveData(const fnd::Data& data) {
    responseData_.insert(responseData_.end(), data.begin(), data.end());
}

void VGCrashManager::didFinishLoading() {
    // Only a 2xx answer is the service's: a redirect is not followed, so
    // its answer means the reports did not arrive.
    if (statusCode_ >= 200 && statusCode_ < 300 && !responseData_.empty()) {
        cleanCrashReports();
        if (VGVigilManager::sharedVigilManager().isDebugLogEnabled()) {
            if (auto answer = fnd::PropertyList::read(responseData_))
                VG_DEBUG_LOG("INFO: Received API response: " + answer->description());
        }
        if (auto delegate = this->delegate())
            delegate->crashManagerDidFinishSendingCrashReport(*this);
    } else if (statusCode_ == 400) {
        cleanCrashReports();
        reportError(fnd::Error(kVGCrashReporterErrorDomain, VGCrashAPIAppVersionRejected,
                               "The server rejected receiving crash reports for this app version!"));
    } else if (!responseData_.empty()) {
        reportError(fnd::Error(kVGCrashReporterErrorDomain, VGCrashAPIErrorWithStatusCode,
                               "Sending failed with status code: " + std::to_string(statusCode_)));
    } else {
        reportError(fnd::Error(kVGCrashReporterErrorDomain, VGCrashAPIReceivedEmptyResponse,
                               "Sending failed with an empty response!"));
    }
    finishUpload();
}

void VGCrashManager::didFailWithError(const fnd::Error& error) {
    reportError(error);
    finishUpload();
}

void VGCrashManager::reportError(const fnd::Error& error) {
    if (auto delegate = this->delegate())
        delegate->crashManagerDidFailWithError(*this, error);
    VG_DEBUG_LOG("ERROR: " + error.localizedDescription());
}

void VGCrashManager::finishUpload() {
    sendingInProgress_ = false;
    urlConnection_.reset();
    responseData_.clear();
}

void VGCrashManager::saveSettings() {
    if (crashesDir_.empty())
        return;
    fnd::Dictionary settings;
    if (!approvedCrashReports_.empty()) {
        fnd::Dictionary approved;
        for (const auto& [path, yes] : approvedCrashReports_)
            approved.set(path, fnd::Value(yes));
        settings.set(kVGCrashApprovedReportsKey, fnd::Value(std::move(approved)));
    }
    if (fnd::Status written = fnd::PropertyList::writeFile(settingsFile_, fnd::Value(settings),
                                                           fnd::PropertyListFormat::Binary);
        !written)
        VG_DEBUG_LOG("ERROR: Writing settings. " + written.error().localizedDescription());
}

void VGCrashManager::loadSettings() {
    if (crashesDir_.empty() || !fnd::FileManager::exists(settingsFile_))
        return;
    auto settings = fnd::PropertyList::readFile(settingsFile_);
    if (!settings) {
        VG_DEBUG_LOG("ERROR: Reading settings. " + settings.error().localizedDescription());
        return;
    }
    const fnd::Value& approved = (*settings)[kVGCrashApprovedReportsKey];
    if (!approved.isDictionary())
        return;
    approvedCrashReports_.clear();
    for (const auto& [path, yes] : approved.asDictionary())
        approvedCrashReports_[path] = yes.asBool();
}

} // namespace vigil
