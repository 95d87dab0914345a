#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"

#include <memory>
#include <mutex>
#include <string>

namespace analytics {

class TallyoReachability;

// The agent's view of the network: the status written into session records
// (kept from a watched reachability target), the analytics service's report
// URL and its ad service's URLs. Safe from any thread.
//
// The report URL has no built-in host: the application sets it. Every
// service URL must be https, or http to this machine's loopback address only
// (tests); a URL carrying user credentials is refused.
class TallyoNetworkUtil {
public:
    // The status written into session records.
    enum NetworkStatus { None = 0, WiFi = 2, Cellular = 3 };

    static constexpr const char* kStatusChangedNotification = "TallyoNetworkStatusChangedNotification";

    // Once per process: observes reachability changes, watches the service's
    // host, and takes the initial status from the internet-connection target.
    static void initNetworkReachability();
    // Takes the status of the notification's reachability target and posts
    // "TallyoNetworkStatusChangedNotification".
    static void updateNetworkStatus(const fnd::Notification& notification);
    // Before the watch starts: status None and reachable.
    static bool isNetworkReachable();
    static NetworkStatus networkStatus();
    // The sender of the status notification.
    static const void* notificationSender();

    // The report URL ("" until one is set).
    static std::string serverURL();
    // Keeps `url` when it is acceptable (see above); false, keeping the old
    // one, otherwise.
    static bool setServerURL(const std::string& url);
    // Switches the report URL between https (true) and http (false, only for
    // a loopback host); same host and path.
    static void setSecureTransportEnabled(bool enabled);
    // Whether `url` is one uploads may go to.
    static bool isAcceptableServerURL(const std::string& url);

    // The ad service's URLs (nothing in this application reads them): until
    // one is set, the report URL's scheme, host and port with the path
    // "v3/getAds.do" or "postAdLog.do" ("" while there is no report URL).
    // The setters keep an acceptable URL (see above), or answer false and
    // keep the old one.
    static std::string adServerUrl();
    static bool setAdServerUrl(const std::string& url);
    static std::string adLogServerUrl();
    static bool setAdLogServerUrl(const std::string& url);

private:
    friend class TallyoTestApi; // tests stop the watch and forget the status and the URL

    struct State {
        std::mutex mutex;
        bool started = false;
        fnd::ScopedObservation observer;
        std::shared_ptr<TallyoReachability> watched;
        NetworkStatus status = None;
        bool notReachable = false;
        std::string serverURL;
        std::string adServerURL;    // empty: from the report URL
        std::string adLogServerURL; // empty: from the report URL
    };
    // `url` when set, else the report URL's with `path`.
    static std::string serviceURL(const std::string State::*url, const char* path);
    // Stores `url` in `field` when it is acceptable; logs the refusal otherwise.
    static bool setServiceURL(std::string State::*field, const std::string& url);
    static State& state();
};

} // namespace analytics
