#include "crashreport/client/VGUpdateManager.h"

#include "crashreport/client/VGConnectionForwarder.h"
#include "crashreport/client/VGUpdateViewController.h"
#include "crashreport/client/VGVigilLog.h"
#include "crashreport/client/VGVigilManager.h"
#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/device/Device.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"
#include "platform/system/LoadedImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <link.h>
#include <sys/utsname.h>

namespace vigil {

namespace {

// The answer of a check is a short list: a larger one is refused.
constexpr std::size_t kMaximumAnswerSize = 4u << 20;

std::string bundleString(const char* key) {
    return fnd::Bundle::main().objectForInfoDictionaryKey(key).asString();
}

} // namespace

std::shared_ptr<VGUpdateManager> VGUpdateManager::initWithAppIdentifier(const std::string& appIdentifier,
                                                                        bool isAppStoreEnvironment) {
    auto manager = std::make_shared<VGUpdateManager>(appIdentifier, isAppStoreEnvironment);
    std::weak_ptr<VGUpdateManager> weak = manager;
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (const char* name :
         {dev::kApplicationWillTerminateNotification, dev::kApplicationWillResignActiveNotification})
        manager->observations_.emplace_back(center, name, nullptr, [weak](const fnd::Notification&) {
            if (auto self = weak.lock())
                self->stopUsage();
        });
    return manager;
}

VGUpdateManager::VGUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment)
    : appIdentifier_(appIdentifier), isAppStoreEnvironment_(isAppStoreEnvironment),
      currentAppVersion_(bundleString("CFBundleVersion")), uuid_(executableUUID()) {
    const fnd::Value last = fnd::UserDefaults::standard().object(kVGUpdateDateOfLastCheck);
    if (last.isDate())
        lastCheck_ = last.asDate();
    if (!sdkResourceBundle())
        vigilLog(std::string("[VigilSDK] WARNING: ") + kVigilSDKResourcesBundle +
                 " is missing, make sure it is added!");
    loadAppCache();
    startUsage();
}

VGUpdateManager::~VGUpdateManager() {
    if (urlConnection_)
        urlConnection_->cancel();
}

void VGUpdateManager::setDelegate(std::weak_ptr<VGUpdateManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void VGUpdateManager::startManager() {
    std::weak_ptr<VGUpdateManager> weak = weak_from_this();
    auto checkLater = [weak] {
        fnd::RunLoop::main().performAfter(kCheckDelay, [weak] {
            if (auto self = weak.lock())
                self->checkForUpdate();
        });
    };
    if (!isAppStoreEnvironment_) {
        if (disableUpdateManager_)
            return;
        VG_DEBUG_LOG("INFO: Start UpdateManager");
        if (checkForTracker_ || (checkForUpdateOnLaunch_ && shouldCheckForUpdates()))
            checkLater();
    } else if (checkForTracker_) {
        sendUsageData_ = false;
        checkLater();
    }
    if (!didSetupDidBecomeActiveNotifications_) {
        auto& center = fnd::NotificationCenter::defaultCenter();
        for (const char* name :
             {dev::kApplicationDidBecomeActiveNotification, kVigilNetworkDidBecomeReachableNotification})
            observations_.emplace_back(center, name, nullptr, [weak](const fnd::Notification&) {
                if (auto self = weak.lock())
                    self->didBecomeActiveActions();
            });
        didSetupDidBecomeActiveNotifications_ = true;
    }
}

void VGUpdateManager::didBecomeActiveActions() {
    if (disableUpdateManager_)
        return;
    startUsage();
    if (checkForUpdateOnLaunch_)
        checkForUpdate();
}

bool VGUpdateManager::shouldCheckForUpdates() const {
    switch (updateSetting_) {
    case VGUpdateCheckStartup:
        return true;
    case VGUpdateCheckDaily:
        return !lastCheck_ || std::fabs(fnd::now().timeIntervalSince(*lastCheck_)) / 86400 >= 1;
    default:
        return false;
    }
}

void VGUpdateManager::checkForUpdate() {
    if ((isAppStoreEnvironment_ || disableUpdateManager_) && !checkForTracker_)
        return;
    if (updateAvailable_ && hasNewerMandatoryVersion())
        showCheckForUpdateAlert();
    checkForUpdateShowFeedback(false);
}

bool VGUpdateManager::hasUsableServiceURL() const {
    const auto url = net::URL::parse(updateURL_);
    return url && net::isSecureOrLoopbackURL(*url);
}

void VGUpdateManager::checkForUpdateShowFeedback(bool feedback) {
    if (checkInProgress_)
        return;
    showFeedback_ = feedback;
    setCheckInProgress(true);
    if (!checkForTracker_ && !shouldCheckForUpdates() && !currentViewController_) {
        VG_DEBUG_LOG("INFO: Update not needed right now");
        setCheckInProgress(false);
        return;
    }
    if (auto delegate = this->delegate())
        if (const auto send = delegate->updateManagerShouldSendUsageData(*this))
            sendUsageData_ = *send;
    std::string path =
        "api/2/apps/" + sdkPercentEscaped(encodedAppIdentifier()) + "?format=json&udid=" +
        (isAppStoreEnvironment_ ? std::string("appstore") : sdkPercentEscaped(deviceIdentifier())) +
        "&sdk=" + kVigilSDKName + "&sdk_version=" + kVigilSDKVersion + "&uuid=" + uuid_.value_or("");
    if (sendUsageData_)
        path += "&app_version=" + sdkPercentEscaped(bundleString("CFBundleVersion")) +
                "&os=iOS&os_version=" + sdkPercentEscaped(dev::Device::current().systemVersion()) +
                "&device=" + sdkPercentEscaped(getDevicePlatform()) +
                "&lang=" + sdkPercentEscaped(preferredLocalization()) +
                "&first_start_at=" + sdkPercentEscaped(installationDateString()) +
                "&usage_time=" + sdkPercentEscaped(currentUsageString());
    if (checkForTracker_)
        path += "&jmc=yes";
    const auto url = net::URL::parse(updateURL_ + path);
    VG_DEBUG_LOG("INFO: Sending api request to " + updateURL_ + path);
    if (!url || !hasUsableServiceURL()) {
        setCheckInProgress(false);
        reportError(fnd::Error(kVGUpdaterErrorDomain, VGUpdateAPIClientCannotCreateConnection,
                               "Url Connection could not be created."));
        return;
    }
    net::URLRequest request(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, checkTimeout_);
    request.setHTTPMethod("GET");
    request.setValue("Vigil/iOS", "User-Agent");
    request.setValue("gzip", "Accept-Encoding");
    request.setHTTPShouldHandleCookies(false);
    request.setMaximumResponseSize(kMaximumAnswerSize);
    receivedData_.clear();
    statusCode_ = 0;
    urlConnection_ = net::URLConnection::create(
        std::move(request), std::make_shared<VGConnectionForwarder<VGUpdateManager>>(weak_from_this()));
}

void VGUpdateManager::didReceiveResponse(int statusCode) {
    statusCode_ = statusCode;
    receivedData_.clear();
    if (statusCode == 404) {
        if (urlConnection_)
            urlConnection_->cancel();
        urlConnection_.reset();
        setCheckInProgress(false);
        reportError(fnd::Error(
            kVGUpdaterErrorDomain, VGUpdateAPIServerReturnedInvalidStatus,
            fnd::formatString("Vigil API received HTTP Status Code %d", {fnd::Value(statusCode)})));
    }
}

void VGUpdateManager::didReceiveData(const fnd::Data& data) {
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void VGUpdateManager::didFailWithError(const fnd::Error& error) {
    receivedData_.clear();
    urlConnection_.reset();
    setCheckInProgress(false);
    reportError(error);
}

void VGUpdateManager::didFinishLoading() {
    setCheckInProgress(false);
    urlConnection_.reset();
    const fnd::Data body = std::move(receivedData_);
    receivedData_.clear();
    // Only a 2xx answer is the service's list (a redirect is not followed).
    if (statusCode_ < 200 || statusCode_ >= 300) {
        reportError(fnd::Error(
            kVGUpdaterErrorDomain, VGUpdateAPIServerReturnedInvalidStatus,
            fnd::formatString("Vigil API received HTTP Status Code %d", {fnd::Value(statusCode_)})));
        return;
    }
    if (body.empty()) {
        reportError(fnd::Error(kVGUpdaterErrorDomain, VGUpdateAPIServerReturnedEmptyResponse,
                               "Server returned an empty response."));
        return;
    }
    const std::string text(body.begin(), body.end());
    VG_DEBUG_LOG("INFO: Received API response: " + text);
    auto answer = fnd::readJSON(text);
    if (!answer) {
        reportError(answer.error());
        return;
    }
    handleAnswer(*answer);
    showFeedback_ = false;
}

void VGUpdateManager::handleAnswer(const fnd::Value& answer) {
    if (checkForTracker_ && answer["tracker"].isDictionary())
        trackerConfig_ = answer["tracker"].asDictionary();
    else
        trackerConfig_.reset();
    if (isAppStoreEnvironment_)
        return;
    const fnd::Value& list = checkForTracker_ ? answer["versions"] : answer;
    if (!list.isArray()) {
        reportError(fnd::Error(kVGUpdaterErrorDomain, VGUpdateAPIServerReturnedInvalidData,
                               "Invalid data received from server."));
        return;
    }
    setLastCheck(fnd::now());
    if (list.asArray().empty()) {
        VG_DEBUG_LOG("WARNING: No versions available for download on VigilApp.");
        return;
    }
    const std::optional<std::string> noted = newestAppVersion().version;
    std::vector<VGAppVersionMetaInfo> versions;
    for (const fnd::Value& element : list.asArray()) {
        VGAppVersionMetaInfo record = VGAppVersionMetaInfo::appVersionMetaInfoFromDict(element);
        if (record.isValid())
            versions.push_back(std::move(record));
        else
            reportError(fnd::Error(kVGUpdaterErrorDomain, VGUpdateAPIServerReturnedInvalidData,
                                   "Invalid data received from server."));
    }
    if (versions != appVersions_) {
        setAppVersions(std::move(versions));
        saveAppCache();
    }
    checkUpdateAvailable();
    if (showFeedback_ && !updateAvailable_) {
        const VGAppVersionMetaInfo& newest = newestAppVersion();
        const std::string shortVersion = bundleString("CFBundleShortVersionString");
        const std::string installed = shortVersion.empty()
                                          ? currentAppVersion_
                                          : fnd::formatString("%@ ", {fnd::Value(shortVersion)}) +
                                                fnd::formatString("(%@)", {fnd::Value(currentAppVersion_)});
        const std::string text = fnd::formatString(
            "%@ %@ %@", {fnd::Value(newest.name.value_or("")),
                         fnd::Value(sdkLocalizedString("UpdateVersion")), fnd::Value(installed)});
        messageAlert_ = ui::AlertView::make(sdkLocalizedString("UpdateNoUpdateAvailableTitle"),
                                            sdkLocalizedFormat("UpdateNoUpdateAvailableMessage", {text}), {},
                                            sdkLocalizedString("VigilOK"));
        messageAlert_->show();
    }
    if (updateAvailable_ &&
        (showUpdateReminder_ || newestAppVersion().version != noted || hasNewerMandatoryVersion()) &&
        !currentViewController_)
        showCheckForUpdateAlert();
}

void VGUpdateManager::checkUpdateAvailable() {
    const VGAppVersionMetaInfo& newest = newestAppVersion();
    if (compareVersionType_ == 1)
        setUpdateAvailable(sdkCompareVersions(newest.version, currentAppVersion_) ==
                           VGComparisonResult::Descending);
    else
        setUpdateAvailable(newest.version.value_or("") != currentAppVersion_);
}

bool VGUpdateManager::hasNewerMandatoryVersion() const {
    for (const VGAppVersionMetaInfo& version : appVersions_) {
        if (version.version == currentAppVersion_ ||
            sdkCompareVersions(version.version, currentAppVersion_) == VGComparisonResult::Ascending)
            break;
        if (version.mandatory.value_or(false))
            return true;
    }
    return false;
}

bool VGUpdateManager::isIgnored(const VGAppVersionMetaInfo& version) const {
    const auto ignored = fnd::UserDefaults::standard().stringForKey(kVGUpdateIgnoredVersion);
    return ignored && version.version == *ignored;
}

void VGUpdateManager::showCheckForUpdateAlert() {
    if (isAppStoreEnvironment_ || disableUpdateManager_ || updateAlert_)
        return;
    const bool mandatory = hasNewerMandatoryVersion();
    // A version the user chose to ignore is not offered again.
    if (!mandatory && isIgnored(newestAppVersion()))
        return;
    const std::string title = sdkLocalizedString("UpdateAvailable");
    const std::string about = newestAppVersion().nameAndVersionString();
    if (mandatory) {
        updateAlert_ =
            ui::AlertView::make(title, sdkLocalizedFormat("UpdateAlertMandatoryTextWithAppVersion", {about}),
                                weak_from_this(), std::nullopt, {sdkLocalizedString("UpdateInstall")});
    } else {
        std::vector<std::string> buttons = {sdkLocalizedString("UpdateShow"),
                                            sdkLocalizedString("UpdateRemindLater")};
        if (showDirectInstallOption_)
            buttons.push_back(sdkLocalizedString("UpdateInstall"));
        updateAlert_ =
            ui::AlertView::make(title, sdkLocalizedFormat("UpdateAlertTextWithAppVersion", {about}),
                                weak_from_this(), sdkLocalizedString("UpdateIgnore"), buttons);
    }
    updateAlertMandatory_ = mandatory;
    updateAlert_->show();
}

void VGUpdateManager::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != updateAlert_.get())
        return;
    updateAlert_.reset();
    if (updateAlertMandatory_) {
        initiateAppDownload();
        return;
    }
    switch (buttonIndex) {
    case VGUpdateAlertIgnore:
        if (const auto& version = newestAppVersion().version) {
            fnd::UserDefaults::standard().set(kVGUpdateIgnoredVersion, fnd::Value(*version));
            fnd::ignoreResult(fnd::UserDefaults::standard().synchronize(),
                              fnd::UserDefaults::kWrittenLaterAnyway);
        }
        break;
    case VGUpdateAlertShow:
        showUpdateView();
        break;
    case VGUpdateAlertInstall:
        initiateAppDownload();
        break;
    default: // later: the next check asks again
        break;
    }
}

std::shared_ptr<ui::Window> VGUpdateManager::findVisibleWindow() {
    for (const auto& window : ui::Window::windows())
        if (window->rootViewController()) {
            VG_DEBUG_LOG("INFO: UIWindow with rootViewController found: " + window->className());
            return window;
        }
    for (const auto& window : ui::Window::windows())
        if (!window->isHidden())
            return window;
    return nullptr;
}

std::shared_ptr<VGUpdateViewController> VGUpdateManager::vigilViewController(bool modal) {
    return std::make_shared<VGUpdateViewController>(shared_from_this(), modal);
}

void VGUpdateManager::showUpdateView() {
    if (isAppStoreEnvironment_) {
        vigilLog("[VigilSDK] This should not be called from an app store build!");
        return;
    }
    if (currentViewController_) {
        VG_DEBUG_LOG("INFO: Update view already visible, aborting");
        return;
    }
    std::shared_ptr<ui::ViewController> parent;
    if (auto delegate = this->delegate())
        parent = delegate->viewControllerForUpdateManager(*this);
    const auto window = findVisibleWindow();
    if (!parent && window)
        parent = window->rootViewController();
    while (parent && parent->presentedViewController())
        parent = parent->presentedViewController();
    auto screen = vigilViewController(true);
    navController_ = ui::NavigationController::withRoot(screen);
    navController_->navigationBar()->setBarStyle(static_cast<ui::BarStyle>(barStyle_));
    if (!parent) {
        if (!window)
            return;
        vigilLog(
            "[VigilSDK] Warning: No rootViewController found and no view controller set via delegate, using "
            "UIWindow-approach: " +
            window->className());
        screen->setModalAnimated(false);
        window->addSubview(navController_->view());
        return;
    }
    navController_->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    if (dev::Device::current().userInterfaceIdiom() == dev::UserInterfaceIdiom::Pad)
        navController_->setModalPresentationStyle(
            static_cast<ui::ModalPresentationStyle>(modalPresentationStyle_));
    screen->setModalAnimated(true);
    parent->presentViewController(navController_, true);
}

std::string VGUpdateManager::downloadPageURL() const {
    return updateURL_ + "apps/" + sdkPercentEscaped(encodedAppIdentifier());
}

bool VGUpdateManager::initiateAppDownload() {
    if (isAppStoreEnvironment_)
        return false;
    if (!updateAvailable_) {
        VG_DEBUG_LOG("WARNING: No update available. Aborting.");
        return false;
    }
    const std::string page = downloadPageURL();
    const auto url = net::URL::parse(page);
    if (!url || !net::isSecureOrLoopbackURL(*url))
        return false;
    VG_DEBUG_LOG("INFO: API Server Call: " + page);
    const bool opened = ui::Application::shared().openURL(page);
    VG_DEBUG_LOG("INFO: System returned: " + std::to_string(opened));
    return opened;
}

void VGUpdateManager::startUsage() {
    usageStartTimestamp_ = fnd::now();
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::string version = bundleString("CFBundleVersion");
    if (defaults.stringForKey(kVGUpdateUsageTimeForVersionString) == version)
        return;
    defaults.set(kVGUpdateDateOfVersionInstallation, fnd::Value(fnd::now().timeIntervalSinceReferenceDate()));
    defaults.set(kVGUpdateUsageTimeForVersionString, fnd::Value(version));
    defaults.set(kVGUpdateUsageTimeOfCurrentVersion, fnd::Value(0.0));
    fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
}

void VGUpdateManager::stopUsage() {
    if (!usageStartTimestamp_)
        return;
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const double used = defaults.doubleForKey(kVGUpdateUsageTimeOfCurrentVersion) +
                        std::max(0.0, fnd::now().timeIntervalSince(*usageStartTimestamp_));
    defaults.set(kVGUpdateUsageTimeOfCurrentVersion, fnd::Value(used));
    usageStartTimestamp_.reset();
    fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
}

std::string VGUpdateManager::currentUsageString() const {
    const double seconds = fnd::UserDefaults::standard().doubleForKey(kVGUpdateUsageTimeOfCurrentVersion);
    if (seconds <= 0)
        return "0";
    return fnd::formatString("%.0f", {fnd::Value(std::ceil(seconds / 60) * 60)});
}

std::string VGUpdateManager::installationDateString() const {
    const double stored = fnd::UserDefaults::standard().doubleForKey(kVGUpdateDateOfVersionInstallation);
    const fnd::Date installed = stored == 0 ? fnd::now() : fnd::Date(stored);
    return fnd::DateFormatter::cached("MM/dd/yyyy", "en_US_POSIX")->string(installed);
}

std::string VGUpdateManager::deviceIdentifier() {
    if (auto delegate = this->delegate())
        if (auto identifier = delegate->customDeviceIdentifierForUpdateManager(*this);
            identifier && !identifier->empty())
            return *identifier;
    return "invalid";
}

std::string VGUpdateManager::encodedAppIdentifier() const {
    return appIdentifier_.empty() ? bundleString("CFBundleIdentifier") : appIdentifier_;
}

std::optional<std::string> VGUpdateManager::executableUUID() {
    std::optional<std::string> uuid;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            // The program is the first object the loader lists.
            auto image = sys::LoadedImage::parse(*info, false);
            if (image && !image->buildId().empty()) {
                static const char* const digits = "0123456789abcdef";
                std::string hex;
                for (const std::uint8_t byte : image->buildId()) {
                    hex += digits[byte >> 4];
                    hex += digits[byte & 15];
                }
                *static_cast<std::optional<std::string>*>(data) = hex;
            }
            return 1;
        },
        &uuid);
    return uuid;
}

std::string VGUpdateManager::getDevicePlatform() {
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
}

std::string VGUpdateManager::preferredLocalization() const {
    for (const std::string& language : fnd::localizationSearchOrder())
        if (fnd::FileManager::isDirectory(fnd::Bundle::main().path() / (language + ".lproj")))
            return language;
    return "en";
}

void VGUpdateManager::loadAppCache() {
    std::vector<VGAppVersionMetaInfo> versions;
    if (const auto data = fnd::UserDefaults::standard().dataForKey(kVGUpdateArrayOfLastCheck)) {
        if (auto root = fnd::KeyedUnarchiver::unarchive(*data, {VGAppVersionMetaInfo::kClassName}))
            for (const fnd::ArchiveItem& item : root->items())
                if (item.object())
                    versions.push_back(VGAppVersionMetaInfo::decode(*item.object()));
    }
    const bool cached = !versions.empty();
    setAppVersions(std::move(versions));
    if (cached)
        checkUpdateAvailable();
}

void VGUpdateManager::saveAppCache() {
    std::vector<fnd::ArchivedObjectPtr> objects;
    for (const VGAppVersionMetaInfo& version : appVersions_)
        objects.push_back(version.encode());
    if (auto archive = fnd::KeyedArchiver::archivedData(fnd::ArchiveItem(objects))) {
        fnd::UserDefaults::standard().set(kVGUpdateArrayOfLastCheck, fnd::Value(std::move(*archive)));
        fnd::ignoreResult(fnd::UserDefaults::standard().synchronize(),
                          fnd::UserDefaults::kWrittenLaterAnyway);
    }
}

void VGUpdateManager::setLastCheck(fnd::Date date) {
    lastCheck_ = date;
    fnd::UserDefaults::standard().set(kVGUpdateDateOfLastCheck, fnd::Value(date));
    fnd::ignoreResult(fnd::UserDefaults::standard().synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
}

void VGUpdateManager::setAppVersions(std::vector<VGAppVersionMetaInfo> versions) {
    if (versions.empty()) {
        // The running application stands for the list.
        VGAppVersionMetaInfo running;
        running.name = bundleString("CFBundleName");
        running.version = currentAppVersion_;
        running.shortVersion = bundleString("CFBundleShortVersionString");
        versions.push_back(std::move(running));
    }
    appVersions_ = std::move(versions);
    notify(kVGAppVersionsKey);
}

void VGUpdateManager::setCheckInProgress(bool inProgress) {
    checkInProgress_ = inProgress;
    notify(kVGCheckInProgressKey);
}

void VGUpdateManager::setUpdateAvailable(bool available) {
    updateAvailable_ = available;
    notify(kVGUpdateAvailableKey);
}

void VGUpdateManager::setCurrentVigilViewController(std::shared_ptr<VGUpdateViewController> controller) {
    currentViewController_ = std::move(controller);
}

std::uint64_t VGUpdateManager::addObserver(ChangeObserver observer) {
    const std::uint64_t id = nextObserverId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void VGUpdateManager::removeObserver(std::uint64_t id) {
    observers_.erase(id);
}

void VGUpdateManager::notify(std::string_view key) {
    // An observer may remove itself (or another) while it is told.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers)
        if (observers_.contains(id))
            observer(key);
}

void VGUpdateManager::reportError(const fnd::Error& error) {
    VG_DEBUG_LOG("ERROR: " + error.localizedDescription());
    if (!showFeedback_)
        return;
    // The service's and the connection's own words are for the log: the
    // user reads what failed in their language.
    vigilLog("The update check the user asked for failed: " + error.localizedDescription());
    messageAlert_ = ui::AlertView::make(sdkLocalizedString("UpdateError"), sdkLocalizedString("UpdateCheckFailed"),
                                        {}, sdkLocalizedString("OK"));
    messageAlert_->show();
    showFeedback_ = false;
}

} // namespace vigil
