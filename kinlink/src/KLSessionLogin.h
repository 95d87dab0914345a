#pragma once

#include "kinlink/src/KLLoginPresenter.h"
#include "kinlink/src/KLSessionAuthorizer.h"
#include "kinlink/src/KLSessionTypes.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {
class LoopbackRedirectListener;
}

namespace kinlink {

class KLSession;

// The login half of a session: the routes a login takes (the device's
// Kinlink account, a switch to the Kinlink application, the user's
// browser, the login dialog), the answers that come back, and the check
// that a permission request's new token belongs to the same user.
//
// No route ever sees the user's password: the browser route opens the
// service's login page in the user's own browser, which comes back with the
// answer through the application's URL scheme ("kl<app id><suffix>://authorize",
// registered with the desktop) or, where that scheme is not registered, to a
// loopback address the library listens on. Every external login sends a
// single-use "state" value that its answer must carry.
class KLSessionLogin : public KLSessionAuthorizer, public std::enable_shared_from_this<KLSessionLogin> {
public:
    static std::shared_ptr<KLSessionLogin> shared();
    ~KLSessionLogin() override;

    void authorize(KLSession& session, const std::vector<std::string>& permissions,
                   KLSessionLoginBehavior behavior, KLSessionDefaultAudience audience,
                   bool isReauthorize) override;
    bool handleAuthorizationCallbacks(KLSession& session, const std::optional<std::string>& accessToken,
                                      const fnd::Dictionary& params, KLTokenLoginType loginType) override;

    // Deletes every cookie kept for the dialog host.
    static void deleteKinlinkCookies();
    // A fresh single-use state value.
    static std::string newStateValue();
    // The login page: the dialog base URL and "oauth".
    static std::string loginPageURL();

    // What logins show the user (the library's screens set it; see
    // KLLoginPresenter). Without one, the app switch, the browser and the
    // dialog are not there to be taken.
    static void setPresenter(std::shared_ptr<KLLoginPresenter> presenter);
    static std::shared_ptr<KLLoginPresenter> presenter();

private:
    struct Routes {
        bool deviceAccount = false;
        bool appSwitch = false;
        bool browser = false;
        bool dialog = false;
    };
    void authorize(KLSession& session, const std::vector<std::string>& permissions,
                   KLSessionDefaultAudience audience, Routes routes, bool isReauthorize);
    void authorizeUsingSystemAccountStore(KLSession& session, const std::vector<std::string>& permissions,
                                          KLSessionDefaultAudience audience, bool isReauthorize);
    static void logIntegratedAuthInsights(KLSession& session, const std::string& outcome,
                                          const std::vector<std::string>& permissions);
    // Opens the login page in the browser, coming back through the
    // application's scheme or the loopback listener; false when it can't.
    bool openInBrowser(KLLoginPresenter& shows, KLSession& session, fnd::Dictionary params);
    bool handleAuthorizationOpen(KLSession& session, const fnd::Dictionary& params,
                                 const std::optional<std::string>& accessToken, KLTokenLoginType loginType);
    bool handleReauthorize(KLSession& session, const fnd::Dictionary& params,
                           const std::optional<std::string>& accessToken);
    // Listeners of logins no longer waiting go.
    void dropFinishedListeners();

    std::vector<std::pair<std::weak_ptr<KLSession>, std::unique_ptr<net::LoopbackRedirectListener>>>
        listeners_;
};

} // namespace kinlink
