#include "composition/ApplicationServices.h"

#include "composition/TallyoAnalyticsClient.h"
#include "composition/VigilCrashReportingClient.h"
#include "composition/ZoveVizeAppBook.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLSession.h"
#include "platform/foundation/Log.h"
#include "platform/net/URL.h"

namespace morvaines {

bool configureKinlinkService(const ServiceIdentifiers& identifiers) {
    if (!identifiers.kinlinkServiceURL.empty()) {
        // The service gets the user's login: never in the clear to another machine.
        const std::optional<net::URL> url = net::URL::parse(identifiers.kinlinkServiceURL);
        if (!url || !net::isSecureOrLoopbackURL(*url)) {
            fnd::log(fnd::LogLevel::Warning,
                     "Kinlink service address refused (https only, or http to this machine); "
                     "the Kinlink client keeps its own");
            return false;
        }
        kinlink::KLConfiguration::set(kinlink::KLConfiguration::underAddress(identifiers.kinlinkServiceURL));
    }
    if (!identifiers.kinlinkAppID.empty())
        kinlink::KLSession::setDefaultAppID(identifiers.kinlinkAppID);
    return true;
}

AppDelegate::Services applicationServices(ServiceIdentifiers identifiers) {
    AppDelegate::Services services;
    services.book = std::make_shared<ZoveVizeAppBook>();
    services.identifiers = std::move(identifiers);
    if (!services.identifiers.analyticsKey.empty())
        services.analytics = std::make_shared<TallyoAnalyticsClient>(services.identifiers.analyticsURL);
    if (!services.identifiers.crashBetaIdentifier.empty() ||
        !services.identifiers.crashLiveIdentifier.empty())
        services.crashReporting =
            std::make_shared<VigilCrashReportingClient>(services.identifiers.crashServiceURL);
    services.screens = AppScreens::standard();
    configureKinlinkService(services.identifiers);
    services.kinlink = KinlinkHandOver::activeSession();
    return services;
}

} // namespace morvaines
