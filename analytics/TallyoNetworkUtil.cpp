#include "analytics/TallyoNetworkUtil.h"

#include "analytics/TallyoReachability.h"
#include "analytics/TallyoUtil.h"
#include "platform/net/URL.h"

namespace analytics {

namespace {

const char gSender = 0; // the identity the status notification is posted with

// The status of a target mapped to the agent's record value; sets `notReachable`.
TallyoNetworkUtil::NetworkStatus mapStatus(TallyoReachability::Status status, bool& notReachable) {
    notReachable = status == TallyoReachability::NotReachable;
    switch (status) {
    case TallyoReachability::ReachableViaWWAN:
        return TallyoNetworkUtil::Cellular;
    case TallyoReachability::ReachableViaWiFi:
        return TallyoNetworkUtil::WiFi;
    default:
        return TallyoNetworkUtil::None;
    }
}

// `url` with its scheme replaced (it is an absolute http(s) URL).
std::string withScheme(const net::URL& url, const std::string& scheme) {
    const std::string& text = url.absoluteString();
    return scheme + text.substr(url.scheme().size());
}

} // namespace

TallyoNetworkUtil::State& TallyoNetworkUtil::state() {
    static State s;
    return s;
}

void TallyoNetworkUtil::initNetworkReachability() {
    State& s = state();
    std::string host;
    {
        std::lock_guard lock(s.mutex);
        if (s.started)
            return;
        s.started = true;
        const auto url = net::URL::parse(s.serverURL);
        host = url && !url->host().empty() ? url->host() : "0.0.0.0";
    }
    fnd::ScopedObservation observer(
        fnd::NotificationCenter::defaultCenter(), TallyoReachability::kChangedNotification, nullptr,
        [](const fnd::Notification& notification) { updateNetworkStatus(notification); });
    auto watched = TallyoReachability::tallyoReachabilityWithHostName(host);
    if (watched)
        watched->tallyoStartNotifier();
    const auto internet = TallyoReachability::tallyoReachabilityForInternetConnection();
    const TallyoReachability::Status status =
        internet ? internet->tallyoCurrentReachabilityStatus() : TallyoReachability::NotReachable;
    {
        std::lock_guard lock(s.mutex);
        s.observer = std::move(observer);
        s.watched = std::move(watched);
        s.status = mapStatus(status, s.notReachable);
    }
    TallyoUtil::debugLog("initial network status [", static_cast<int>(status), "] ========= ");
}

void TallyoNetworkUtil::updateNetworkStatus(const fnd::Notification& notification) {
    const auto* target = std::any_cast<std::shared_ptr<TallyoReachability>>(&notification.payload);
    if (!target || !*target)
        return;
    const TallyoReachability::Status status = (*target)->tallyoCurrentReachabilityStatus();
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.status = mapStatus(status, s.notReachable);
    }
    TallyoUtil::debugLog("updated network status [", static_cast<int>(status), "] ======== ");
    fnd::NotificationCenter::defaultCenter().post(kStatusChangedNotification, notificationSender());
}

bool TallyoNetworkUtil::isNetworkReachable() {
    std::lock_guard lock(state().mutex);
    return !state().notReachable;
}

TallyoNetworkUtil::NetworkStatus TallyoNetworkUtil::networkStatus() {
    std::lock_guard lock(state().mutex);
    return state().status;
}

const void* TallyoNetworkUtil::notificationSender() {
    return &gSender;
}

std::string TallyoNetworkUtil::serverURL() {
    std::lock_guard lock(state().mutex);
    return state().serverURL;
}

bool TallyoNetworkUtil::isAcceptableServerURL(const std::string& text) {
    const auto url = net::URL::parse(text);
    return url && net::isSecureOrLoopbackURL(*url);
}

bool TallyoNetworkUtil::setServiceURL(std::string State::*field, const std::string& url) {
    if (!isAcceptableServerURL(url)) {
        TallyoUtil::log(
            "Tallyo: server URL refused: it must be https (http only to this machine) and carry no "
            "credentials");
        return false;
    }
    std::lock_guard lock(state().mutex);
    state().*field = url;
    return true;
}

bool TallyoNetworkUtil::setServerURL(const std::string& url) {
    return setServiceURL(&State::serverURL, url);
}

std::string TallyoNetworkUtil::serviceURL(const std::string State::*url, const char* path) {
    std::lock_guard lock(state().mutex);
    if (!(state().*url).empty())
        return state().*url;
    const auto report = net::URL::parse(state().serverURL);
    const auto resolved = report ? report->resolve(std::string("/") + path) : std::nullopt;
    return resolved ? resolved->absoluteString() : std::string();
}

std::string TallyoNetworkUtil::adServerUrl() {
    return serviceURL(&State::adServerURL, "v3/getAds.do");
}

bool TallyoNetworkUtil::setAdServerUrl(const std::string& url) {
    return setServiceURL(&State::adServerURL, url);
}

std::string TallyoNetworkUtil::adLogServerUrl() {
    return serviceURL(&State::adLogServerURL, "postAdLog.do");
}

bool TallyoNetworkUtil::setAdLogServerUrl(const std::string& url) {
    return setServiceURL(&State::adLogServerURL, url);
}

void TallyoNetworkUtil::setSecureTransportEnabled(bool enabled) {
    std::lock_guard lock(state().mutex);
    const auto url = net::URL::parse(state().serverURL);
    if (!url)
        return;
    if (enabled) {
        state().serverURL = withScheme(*url, "https");
    } else if (net::isLoopbackHost(url->host())) {
        state().serverURL = withScheme(*url, "http");
    } else {
        TallyoUtil::log("Tallyo: reports to another machine stay on https");
    }
}

} // namespace analytics
