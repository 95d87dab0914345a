#include "screens/main/ApplicationServices.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLSession.h"
#include "screens/main/TallyoAnalyticsClient.h"
#include "screens/main/VigilCrashReportingClient.h"
#include "screens/main/ZoveVizeAppBook.h"

namespace morvaines {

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
    // The Kinlink client goes to the service named, the friends' pictures too.
    if (!services.identifiers.kinlinkServiceURL.empty())
        kinlink::KLConfiguration::set(
            kinlink::KLConfiguration::underAddress(services.identifiers.kinlinkServiceURL));
    if (!services.identifiers.kinlinkAppID.empty())
        kinlink::KLSession::setDefaultAppID(services.identifiers.kinlinkAppID);
    services.kinlink = KinlinkHandOver::activeSession();
    return services;
}

} // namespace morvaines
