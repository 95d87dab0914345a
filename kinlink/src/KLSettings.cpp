#include "kinlink/src/KLSettings.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"

#include <atomic>
#include <mutex>

namespace kinlink {

namespace {

struct SettingsState {
    std::mutex mutex;
    std::set<std::string> behaviors{KLLoggingBehavior::kDeveloperErrors};
    std::optional<std::string> clientToken;
    bool shouldAutoPublishInstall = true;
    // The install ping's once-only guard; a failed upload resets it.
    bool pingScheduled = false;
};

SettingsState& settings() {
    static SettingsState s;
    return s;
}

fnd::Error installPingError(const std::string& description) {
    return fnd::Error(klErrorDomain(), KLLibraryErrorInstallPing, description);
}

void call(const KLInstallPingHandler& handler, const fnd::Value& response,
          const std::optional<fnd::Error>& error) {
    if (handler)
        handler(response, error);
}

} // namespace

std::set<std::string> KLSettings::loggingBehavior() {
    std::lock_guard lock(settings().mutex);
    return settings().behaviors;
}

void KLSettings::setLoggingBehavior(std::set<std::string> set) {
    std::lock_guard lock(settings().mutex);
    settings().behaviors = std::move(set);
}

bool KLSettings::isLoggingBehaviorEnabled(const std::string& behavior) {
    std::lock_guard lock(settings().mutex);
    return settings().behaviors.count(behavior) != 0;
}

std::optional<std::string> KLSettings::clientToken() {
    std::lock_guard lock(settings().mutex);
    return settings().clientToken;
}

void KLSettings::setClientToken(std::optional<std::string> token) {
    std::lock_guard lock(settings().mutex);
    settings().clientToken = std::move(token);
}

bool KLSettings::shouldAutoPublishInstall() {
    std::lock_guard lock(settings().mutex);
    return settings().shouldAutoPublishInstall;
}

void KLSettings::setShouldAutoPublishInstall(bool autoPublish) {
    std::lock_guard lock(settings().mutex);
    settings().shouldAutoPublishInstall = autoPublish;
    if (autoPublish)
        settings().pingScheduled = false;
}

void KLSettings::autoPublishInstall(const std::optional<std::string>& appID) {
    {
        std::lock_guard lock(settings().mutex);
        if (!settings().shouldAutoPublishInstall || settings().pingScheduled)
            return;
        settings().pingScheduled = true;
    }
    fnd::DispatchQueue::main()->after(0.1, [appID] { publishInstall(appID); });
}

void KLSettings::publishInstall(const std::optional<std::string>& givenAppID, KLInstallPingHandler handler) {
    const std::optional<std::string> appID = givenAppID ? givenAppID : KLSession::defaultAppID();
    if (!appID || appID->empty()) {
        call(handler, {},
             installPingError(
                 "A valid App ID was not supplied or detected.  Please call with a valid App ID or "
                 "configure the app correctly to include KL App ID."));
        return;
    }
    {
        std::lock_guard lock(settings().mutex);
        settings().shouldAutoPublishInstall = false;
    }
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::string pingKey = klPrefixed("lastAttributionPing" + *appID);
    const std::string responseKey = klPrefixed("lastInstallResponse" + *appID);
    if (!defaults.object(pingKey).isNull()) {
        call(handler, defaults.object(responseKey), std::nullopt);
        return;
    }
    const std::optional<std::string> attribution = KLUtility::attributionID();
    // The advertiser id only while the user lets it be used for tracking.
    std::optional<std::string> advertiser = KLUtility::advertiserID();
    if (KLUtility::advertisingTrackingStatus() == AdvertisingTrackingDisallowed)
        advertiser.reset();
    if (!attribution && !advertiser) {
        call(handler, {},
             installPingError(
                 "A valid attribution ID or advertiser ID was not found.  Publishing install when "
                 "neither of them is present is a no-op."));
        return;
    }
    KLUtility::fetchAppSettings(*appID, [appID, attribution, advertiser, handler, pingKey,
                                         responseKey](const std::optional<KLFetchedAppSettings>& appSettings,
                                                      const std::optional<fnd::Error>& error) {
        if (error || !appSettings)
            return; // tried again by a later ping
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        if (!appSettings->supportsAttribution) {
            defaults.set(pingKey, fnd::Value(fnd::now()));
            defaults.removeObject(responseKey);
            (void)defaults.synchronize();
            call(
                handler, {},
                installPingError("The application has not enabled install insights. To turn them on, visit " +
                                 KLConfiguration::current()->developerSiteURL));
            return;
        }
        auto object = KLGraphObject::graphObject();
        object->setObject(KLGraphItem(fnd::Value("MOBILE_APP_INSTALL")), "event");
        if (attribution)
            object->setObject(KLGraphItem(fnd::Value(*attribution)), "attribution");
        if (advertiser)
            object->setObject(KLGraphItem(fnd::Value(*advertiser)), "advertiser_id");
        KLRequest::createForPost(nullptr, *appID + "/activities", object)
            ->startWithCompletionHandler(
                [handler, pingKey, responseKey](KLRequestConnection&, const KLGraphItem& result,
                                                const std::optional<fnd::Error>& failed) {
                    if (!failed) {
                        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
                        defaults.set(pingKey, fnd::Value(fnd::now()));
                        defaults.set(responseKey, result.jsonValue());
                        (void)defaults.synchronize();
                    } else {
                        std::lock_guard lock(settings().mutex);
                        settings().pingScheduled = false;
                    }
                    call(handler, result.jsonValue(), failed);
                });
    });
}

} // namespace kinlink
