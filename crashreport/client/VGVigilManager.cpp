#include "crashreport/client/VGVigilManager.h"

#include "crashreport/client/VGVigilLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <cstdio>

namespace vigil {

namespace {

// The delay after which the update manager starts.
constexpr double kUpdateManagerStartDelay = 0.5;

} // namespace

void vigilDebugLog(const char* operation, int line, std::string_view text) {
    const VGVigilManager& manager = VGVigilManager::sharedVigilManager();
    if (!manager.isDebugLogEnabled() || manager.isAppStoreEnvironment())
        return;
    fnd::log(fnd::LogLevel::Info,
             "[VigilSDK] " + std::string(operation) + "/" + std::to_string(line) + " " + std::string(text));
}

void vigilLog(std::string_view text) {
    fnd::log(fnd::LogLevel::Warning, text);
}

VGVigilManager& VGVigilManager::sharedVigilManager() {
    // Made once, for the whole process, and never destroyed; what owns it is
    // kept too, so nothing of it is left without a reference.
    static const std::shared_ptr<VGVigilManager>* const shared =
        new std::shared_ptr<VGVigilManager>(create(isAppStoreBuild(fnd::Bundle::main())));
    return **shared;
}

std::shared_ptr<VGVigilManager> VGVigilManager::create(bool appStoreEnvironment) {
    auto manager = std::make_shared<VGVigilManager>(appStoreEnvironment);
    // Once the launch code has returned.
    std::weak_ptr<VGVigilManager> weak = manager;
    fnd::RunLoop::main().performAfter(0, [weak] {
        if (auto self = weak.lock())
            self->validateStartManagerIsInvoked();
    });
    return manager;
}

bool VGVigilManager::isAppStoreBuild(const fnd::Bundle& bundle) {
    return !bundle.pathForResource("embedded", "mobileprovision");
}

bool VGVigilManager::checkValidityOfAppIdentifier(const std::string& identifier) {
    if (identifier.size() != 32)
        return false;
    for (const char c : identifier)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

VGVigilManager::VGVigilManager(bool appStoreEnvironment) : appStoreEnvironment_(appStoreEnvironment) {}

void VGVigilManager::configureWithBetaIdentifier(const std::string& betaIdentifier,
                                                 const std::string& liveIdentifier,
                                                 std::weak_ptr<VGVigilDelegate> delegate) {
    delegate_ = std::move(delegate);
    appIdentifier_.clear();
    if (!checkValidityOfAppIdentifier(liveIdentifier))
        logInvalidIdentifier("liveIdentifier");
    appIdentifier_ = shouldUseLiveIdentifier() ? liveIdentifier : betaIdentifier;
    initializeModules();
}

void VGVigilManager::configureWithIdentifier(const std::string& identifier,
                                             std::weak_ptr<VGVigilDelegate> delegate) {
    delegate_ = std::move(delegate);
    appIdentifier_ = identifier;
    initializeModules();
}

bool VGVigilManager::shouldUseLiveIdentifier() const {
    if (auto delegate = delegate_.lock(); delegate && delegate->shouldUseLiveIdentifier())
        return true;
    return appStoreEnvironment_;
}

void VGVigilManager::initializeModules() {
    validAppIdentifier_ = checkValidityOfAppIdentifier(appIdentifier_);
    startManagerIsInvoked_ = false;
    crashManager_.reset();
    updateManager_.reset();
    if (!validAppIdentifier_) {
        logInvalidIdentifier("app identifier");
        return;
    }
    VG_DEBUG_LOG("INFO: Setup CrashManager");
    crashManager_ = VGCrashManager::initWithAppIdentifier(appIdentifier_, reporter_);
    crashManager_->setDelegate(delegate_);
    VG_DEBUG_LOG("INFO: Setup UpdateManager");
    updateManager_ = VGUpdateManager::initWithAppIdentifier(appIdentifier_, appStoreEnvironment_);
    updateManager_->setDelegate(delegate_);
    updateManager_->setDisableUpdateManager(disableUpdateManager_);
}

void VGVigilManager::startManager() {
    if (!validAppIdentifier_)
        return;
    VG_DEBUG_LOG("INFO: Starting VigilManager");
    startManagerIsInvoked_ = true;
    if (!disableCrashManager_) {
        VG_DEBUG_LOG("INFO: Start CrashManager");
        if (updateURL_)
            crashManager_->setUpdateURL(*updateURL_);
        crashManager_->startManager();
    }
    if (!disableUpdateManager_) {
        VG_DEBUG_LOG("INFO: Start UpdateManager with small delay");
        if (updateURL_)
            updateManager_->setUpdateURL(*updateURL_);
        std::weak_ptr<VGUpdateManager> weak = updateManager_;
        fnd::RunLoop::main().performAfter(kUpdateManagerStartDelay, [weak] {
            if (auto manager = weak.lock())
                manager->startManager();
        });
    }
}

void VGVigilManager::validateStartManagerIsInvoked() {
    if (validAppIdentifier_ && !appStoreEnvironment_ && !startManagerIsInvoked_)
        vigilLog("[VigilSDK] ERROR: You did not call [[VGVigilManager sharedVigilManager] startManager] to "
                 "startup "
                 "the VigilSDK! Please do so after setting up all properties. The SDK is NOT running.");
}

void VGVigilManager::logInvalidIdentifier(const std::string& what) const {
    if (!appStoreEnvironment_)
        vigilLog(
            "[VigilSDK] ERROR: The " + what +
            " is invalid! Please use the VigilApp app identifier you find on the apps website on VigilApp! "
            "The SDK is disabled!");
}

void VGVigilManager::setUpdateURL(const std::string& url) {
    updateURL_ = !url.empty() && url.back() == '/' ? url : url + "/";
}

void VGVigilManager::setDisableUpdateManager(bool disable) {
    if (updateManager_)
        updateManager_->setDisableUpdateManager(disable);
    disableUpdateManager_ = disable;
}

} // namespace vigil
