#pragma once

#include "kinlink/src/KLAccessTokenData.h"
#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLLoginPresenter.h"
#include "kinlink/src/KLSessionAuthorizer.h"
#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "kinlink/src/KLSessionTypes.h"
#include "kinlink/src/KLSystemAccountStoreAdapter.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kinlink {

class KLSession;
class KLSessionInsightsState;

using KLSessionStateHandler =
    std::function<void(KLSession&, KLSessionState, const std::optional<fnd::Error>&)>;
// nullopt: the permissions were granted.
using KLSessionReauthorizeHandler = std::function<void(KLSession&, const std::optional<fnd::Error>&)>;

// What sessions reach beyond themselves: the login half, the disk cache's
// data of a session (removed on log-out) and the install ping.
struct KLSessionServices {
    std::shared_ptr<KLSessionAuthorizer> authorizer;
    std::function<void(const KLSession&)> removeDataForSession;
    std::function<void(const std::string& appID)> autoPublishInstall;

    // The library's own: its login routes, its disk cache, its install ping
    // (what sessions use until other services are set).
    static KLSessionServices standard();
};

// Notifications posted on the default centre with the session as sender.
namespace KLSessionNotification {
const std::string& didSetActiveSession();          // KLSessionDidSetActiveSessionNotification
const std::string& didUnsetActiveSession();        // KLSessionDidUnsetActiveSessionNotification
const std::string& didBecomeOpenActiveSession();   // KLSessionDidBecomeOpenActiveSessionNotification
const std::string& didBecomeClosedActiveSession(); // KLSessionDidBecomeClosedActiveSessionNotification
} // namespace KLSessionNotification

// A Kinlink login session: the application's identity, the current access
// token and a state machine that says whether the user is logged in. It
// loads a usable cached token when it is made, opens over a login route (or
// at once from that token), takes login answers from the URL the application
// was opened with, asks for further permissions, extends its token and
// closes. One session at a time is the process's active session.
//
// A session belongs to the thread that made it. The clock is the
// environment's (fnd::now()).
class KLSession : public KLLoginDialogDelegate, public std::enable_shared_from_this<KLSession> {
public:
    struct Tag {};
    // Missing values take their defaults: the default app id (else the main
    // bundle's "KinlinkAppID"), no permissions, the default URL scheme suffix
    // (else "KinlinkUrlSchemeSuffix", else empty), the default caching
    // strategy. Without an app id the invalid-operation check fails.
    static std::shared_ptr<KLSession>
    create(std::optional<std::string> appID = std::nullopt,
           std::optional<std::vector<std::string>> permissions = std::nullopt,
           KLSessionDefaultAudience defaultAudience = KLSessionDefaultAudienceNone,
           std::optional<std::string> urlSchemeSuffix = std::nullopt,
           std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy = nullptr);
    KLSession(Tag, std::optional<std::string> appID, std::optional<std::vector<std::string>> permissions,
              KLSessionDefaultAudience defaultAudience, std::optional<std::string> urlSchemeSuffix,
              std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy);
    ~KLSession() override;
    KLSession(const KLSession&) = delete;
    KLSession& operator=(const KLSession&) = delete;

    // --- Opening the active session
    static bool openActiveSessionWithReadPermissions(const std::vector<std::string>& permissions,
                                                     bool allowLoginUI, KLSessionStateHandler handler);
    static bool openActiveSessionWithPublishPermissions(const std::vector<std::string>& permissions,
                                                        KLSessionDefaultAudience audience, bool allowLoginUI,
                                                        KLSessionStateHandler handler);
    static bool openActiveSessionWithPermissions(const std::vector<std::string>& permissions,
                                                 bool allowLoginUI, KLSessionStateHandler handler);
    static bool openActiveSessionWithAllowLoginUI(bool allowLoginUI);
    // Makes a session; without login UI it is kept only when it loaded a
    // usable cached token (else false, no handler call, the active session
    // unchanged); otherwise it becomes the active session and opens (behavior
    // 3 with the system account, else 0). Answers isOpen().
    static bool openActiveSessionWithPermissions(const std::optional<std::vector<std::string>>& permissions,
                                                 bool allowLoginUI, bool allowSystemAccount, bool isRead,
                                                 KLSessionDefaultAudience audience,
                                                 KLSessionStateHandler handler);

    void openWithCompletionHandler(KLSessionStateHandler handler);
    void openWithBehavior(KLSessionLoginBehavior behavior, KLSessionStateHandler handler);
    bool openFromAccessTokenData(const std::optional<KLAccessTokenData>& data, KLSessionStateHandler handler);

    // --- Permissions after opening
    void requestNewReadPermissions(const std::vector<std::string>& permissions,
                                   KLSessionReauthorizeHandler handler);
    void requestNewPublishPermissions(const std::vector<std::string>& permissions,
                                      KLSessionDefaultAudience audience, KLSessionReauthorizeHandler handler);
    void reauthorizeWithReadPermissions(const std::vector<std::string>& permissions,
                                        KLSessionReauthorizeHandler handler);
    void reauthorizeWithPublishPermissions(const std::vector<std::string>& permissions,
                                           KLSessionDefaultAudience audience,
                                           KLSessionReauthorizeHandler handler);
    void reauthorizeWithPermissions(const std::vector<std::string>& permissions,
                                    KLSessionLoginBehavior behavior, KLSessionReauthorizeHandler handler);
    void reauthorizeWithPermissions(const std::vector<std::string>& permissions, bool isRead,
                                    KLSessionLoginBehavior behavior, KLSessionDefaultAudience audience,
                                    KLSessionReauthorizeHandler handler);
    // Request validation: the invalid-operation check fails for publish
    // requests without an audience and read requests with publish permissions.
    static void validateRequestForPermissions(const std::vector<std::string>& permissions,
                                              KLSessionDefaultAudience audience, bool allowSystemAccount,
                                              bool isRead);

    // --- Answers and life-cycle
    // A login answer "kl<appID><suffix>://authorize#..." (the query when
    // there is no fragment). Handled only while this session awaits an answer
    // from an app switch or the browser, and only when it carries the state
    // value that login was started with (single use). Anything else answers
    // false and changes nothing.
    bool handleOpenURL(const std::string& url);
    // An awaited app-switch or browser answer that never came: an opening
    // session closes (257), an open one fails its permission request.
    void handleDidBecomeActive();
    void close();
    // Log out: the disk cache's data of the session and the cached token go,
    // then the session closes (258) unless it already is closed.
    void closeAndClearTokenInformation(std::optional<fnd::Error> error = std::nullopt);
    void refreshAccessToken(std::optional<std::string> accessToken, std::optional<fnd::Date> expirationDate);
    // Whether a token extension should ride along with the next request.
    virtual bool shouldExtendAccessToken();

    // --- The active session
    // Creates a plain session and makes it active when there is none.
    static std::shared_ptr<KLSession> activeSession();
    static std::shared_ptr<KLSession> activeSessionIfOpen();
    static void setActiveSession(std::shared_ptr<KLSession> session);
    static void renewSystemCredentials(KLSystemAccountStoreAdapter::RenewHandler handler);
    // nullopt forgets the value, so it is read from the main bundle again.
    static void setDefaultAppID(std::optional<std::string> appID);
    static std::optional<std::string> defaultAppID();
    static void setDefaultUrlSchemeSuffix(std::optional<std::string> suffix);
    static std::optional<std::string> defaultUrlSchemeSuffix();
    // The services sessions use (the standard ones until set).
    static void setServices(KLSessionServices services);
    static KLSessionServices services();

    static std::string sessionStateDescription(int state);

    // --- Properties
    const std::string& appID() const { return appID_; }
    const std::string& urlSchemeSuffix() const;
    KLSessionState state() const { return state_.load(); }
    bool isOpen() const { return (state() & KLSessionStateOpenBit) != 0; }
    const std::optional<KLAccessTokenData>& accessTokenData() const { return accessTokenData_; }
    std::optional<std::string> accessToken() const;
    std::optional<fnd::Date> expirationDate() const;
    std::optional<fnd::Date> refreshDate() const;
    KLTokenLoginType loginType() const;
    // The token's permissions when there is a token, else those asked for at creation.
    std::vector<std::string> permissions() const;
    const std::vector<std::string>& initializedPermissions() const { return initializedPermissions_; }
    std::string appBaseUrl() const;
    const std::shared_ptr<KLSessionTokenCachingStrategy>& tokenCachingStrategy() const {
        return tokenCachingStrategy_;
    }
    fnd::Date attemptedRefreshDate() const { return attemptedRefreshDate_; }
    KLSessionDefaultAudience defaultAudience() const { return defaultAudience_; }
    KLSessionDefaultAudience lastRequestedSystemAudience() const {
        return lastRequestedSystemAudience_.load();
    }
    void setLastRequestedSystemAudience(KLSessionDefaultAudience audience) {
        lastRequestedSystemAudience_ = audience;
    }
    KLTokenLoginType pendingLoginType() const { return pendingLoginType_; }
    const std::optional<std::vector<std::string>>& reauthorizePermissions() const {
        return reauthorizePermissions_;
    }
    bool hasReauthorizeHandler() const { return static_cast<bool>(reauthorizeHandler_); }
    std::string description() const;
    // This session's buffered app events.
    const std::shared_ptr<KLSessionInsightsState>& insightsState() const { return insightsState_; }
    // The login dialog while it is shown.
    const std::shared_ptr<KLLoginDialog>& loginDialog() const { return loginDialog_; }
    void setLoginDialog(std::shared_ptr<KLLoginDialog> dialog) { loginDialog_ = std::move(dialog); }
    // What an error's ErrorSessionKey entry holds: app id, state and login type.
    fnd::Value errorInfo() const;

    // --- For the login half and subclasses
    // Applies an allowed move (table below); refused moves are logged and answer false.
    virtual bool transitionToState(KLSessionState state, std::optional<std::string> token,
                                   std::optional<fnd::Date> expirationDate, bool shouldCache,
                                   KLTokenLoginType loginType);
    // The transition, then the open handler's call (also for a refused move,
    // with the unchanged state and no error); a closed state drops the handler
    // and fails a pending permission request.
    void transitionAndCallHandler(KLSessionState state, std::optional<fnd::Error> error,
                                  std::optional<std::string> token, std::optional<fnd::Date> expirationDate,
                                  bool shouldCache, KLTokenLoginType loginType);
    void completeReauthorize(std::optional<std::string> token, std::optional<fnd::Date> expirationDate,
                             std::optional<std::vector<std::string>> permissions);
    void callReauthorizeHandlerAndClearState(std::optional<fnd::Error> error);
    fnd::Error errorLoginFailedWithReason(std::optional<std::string> reason,
                                          std::optional<fnd::Value> errorCode,
                                          std::optional<fnd::Error> innerError) const;
    // Marks an external login (app switch 2, browser 3) as awaited and
    // answers the random single-use state value its answer must carry.
    std::string beginExternalLogin(KLTokenLoginType loginType);
    // Marks the login dialog (4) or nothing (0) as awaited.
    void setPendingLoginType(KLTokenLoginType loginType);
    void checkThreadAffinity();
    void clearAffinitizedThread();

    // --- The login dialog's answer (KLLoginDialogDelegate): the dialog is
    // forgotten and the answer handled as one of login type 4.
    void klDialogLogin(const std::string& token, const std::optional<fnd::Date>& expirationDate) override;
    void klDialogNotLogin(bool cancelled) override;

    // Stand-in for key-value observation of "state", "isOpen", "accessToken",
    // "accessTokenData" and "expirationDate": called before (prior) and after
    // each change. Answers a token for removal.
    using PropertyObserver = std::function<void(KLSession&, std::string_view key, bool prior)>;
    std::uint64_t addPropertyObserver(PropertyObserver observer);
    void removePropertyObserver(std::uint64_t token);

protected:
    // The login step of an opening or a permission request: the login routes
    // of the session services (a subclass may log in its own way).
    virtual void authorize(const std::vector<std::string>& permissions, KLSessionLoginBehavior behavior,
                           KLSessionDefaultAudience audience, bool isReauthorize);

private:
    void loadCachedToken(const std::vector<std::string>& requestedPermissions);
    void notifyObservers(std::string_view key, bool prior);

    std::string appID_;
    std::string urlSchemeSuffix_;
    std::atomic<KLSessionState> state_{KLSessionStateCreated};
    std::optional<KLAccessTokenData> accessTokenData_;
    std::vector<std::string> initializedPermissions_;
    std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy_;
    fnd::Date attemptedRefreshDate_ = kKLDistantPast;
    std::optional<std::thread::id> affinitizedThread_;
    KLSessionStateHandler loginHandler_;
    KLSessionReauthorizeHandler reauthorizeHandler_;
    std::optional<std::vector<std::string>> reauthorizePermissions_;
    std::atomic<KLSessionDefaultAudience> lastRequestedSystemAudience_{KLSessionDefaultAudienceNone};
    bool isInStateTransition_ = false;
    KLTokenLoginType pendingLoginType_ = KLTokenLoginTypeNone;
    std::optional<std::string> pendingLoginState_;
    KLSessionDefaultAudience defaultAudience_;
    std::uint64_t perfTag_;
    std::shared_ptr<KLSessionInsightsState> insightsState_;
    std::shared_ptr<KLLoginDialog> loginDialog_;
    std::map<std::uint64_t, PropertyObserver> observers_;
    std::uint64_t nextObserverToken_ = 1;
};

} // namespace kinlink
