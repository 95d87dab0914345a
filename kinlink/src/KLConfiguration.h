#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kinlink {

// The library's reverse-DNS prefix. Every user-defaults key, notification
// name, error key, login-failure reason and exception name of the library is
// this prefix, a colon and a fixed suffix; the library's error domain is the
// prefix itself and the JSON codec's domain the prefix with ".JSON.ErrorDomain".
inline constexpr std::string_view kKLReverseDNSPrefix = "org.morvaines.kinlink";

// "<prefix>:<suffix>".
std::string klPrefixed(std::string_view suffix);

// Defines `const std::string& function()` answering "<prefix>:<suffix>",
// made once.
#define KL_DEFINE_PREFIXED_NAME(function, suffix)                                                            \
    const std::string& function() {                                                                          \
        static const std::string name = ::kinlink::klPrefixed(suffix);                                       \
        return name;                                                                                         \
    }

// Where the library finds the Kinlink service: every base URL in one place.
// The defaults name the service's hosts neutrally; tests point them at a fake
// service on 127.0.0.1.
struct KLConfiguration {
    // Graph requests ("<graph>/me/friends"); no trailing slash.
    std::string graphBaseURL = "https://graph.kinlink.example";
    // REST methods ("<rest>auth.extendSSOAccessToken"); ends with "/".
    std::string restBaseURL = "https://api.kinlink.example/method/";
    // Web dialogs ("<dialog>feed"); ends with "/".
    std::string dialogBaseURL = "https://m.kinlink.example/dialog/";
    // The service's web site, named in the locked-account message.
    std::string webSiteURL = "https://www.kinlink.example";
    // The developer site, named in the device-login mismatch log line.
    std::string developerSiteURL = "https://developers.kinlink.example/apps";
    // Hosts whose answers the disk cache keeps (a host equal to one of these
    // or ending in "." followed by one).
    std::vector<std::string> contentDeliveryDomains = {"cdn.kinlink.example"};

    // A service whose parts all live under one address (a staging or test
    // service): "<base>/graph", "<base>/rest/method/", "<base>/dialog/",
    // "<base>/", "<base>/developers"; no content-delivery host.
    static KLConfiguration underAddress(const std::string& base);

    // The configuration in force; safe from any thread.
    static std::shared_ptr<const KLConfiguration> current();
    static void set(KLConfiguration configuration);
};

} // namespace kinlink
