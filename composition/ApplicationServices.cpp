/*
 * Builds the services the application delegate runs on, points the Kinlink client at the
 * configured service, and recognises URLs that come back from a Kinlink login or dialog.
 * applicationServices creates the book and the screens, and adds the analytics and crash clients
 * only when their identifiers are non-empty. It configures Kinlink before it reads the active
 * session, so the session is taken after the address and app id are set.
 */
#include "composition/ApplicationServices.h"

#include "composition/TallyoAnalyticsClient.h"
#include "composition/VigilCrashReportingClient.h"
#include "composition/ZoveVizeAppBook.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"
#include "platform/net/URL.h"

namespace morvaines {

bool configureKinlinkService(const ServiceIdentifiers& identifiers) {
    if (!identifiers.kinlinkServiceURL.empty()) {
        // The service gets the user's login: never in the clear to another machine.
        const std::optional<net::URL> url = net::URL::parse(identifiers.kinlinkServiceURL);
        // A URL that does not parse is refused the same way as one that is neither https nor
        // loopback, and the function returns before the app id is set.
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

bool isKinlinkAnswerURL(std::string_view url, const ServiceIdentifiers& identifiers) {
    // Only the text before the first colon is taken as the scheme; a string with no colon matches
    // neither kind.
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string scheme = fnd::asciiLowercase(url.substr(0, colon));
    if (scheme == kinlink::kKLDialogScheme)
        return true;
    // An empty app id in the identifiers falls back to the session's default; with neither, only
    // the dialog scheme can match.
    const std::optional<std::string> appID = identifiers.kinlinkAppID.empty()
                                                 ? kinlink::KLSession::defaultAppID()
                                                 : std::optional<std::string>(identifiers.kinlinkAppID);
    if (!appID)
        return false;
    const std::string base = kinlink::KLUtility::stringAppBaseUrlFromAppId(
        *appID, kinlink::KLSession::defaultUrlSchemeSuffix().value_or(""));
    // The expected scheme is the base URL's text up to its colon, compared in lower case; a base
    // with no colon gives npos, so the whole base is compared.
    return scheme == fnd::asciiLowercase(base.substr(0, base.find(':')));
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
    // The result is ignored: a refused address is already logged, the client keeps its own
    // service, and start-up goes on.
    configureKinlinkService(services.identifiers);
    services.kinlink = KinlinkHandOver::activeSession();
    return services;
}

} // namespace morvaines
