#pragma once

#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLRequest.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinlink {

class KLFrictionlessRequestSettings;
class KLSession;
class KLSessionManualTokenCachingStrategy;

// What the older single-object interface tells its user. Every message is optional.
class KLSessionDelegate {
public:
    virtual ~KLSessionDelegate() = default;
    virtual void klDidLogin() {}
    virtual void klDidNotLogin(bool cancelled) {}
    virtual void klDidExtendToken(const std::string& accessToken, const std::optional<fnd::Date>& expiresAt) {
    }
    virtual void klDidLogout() {}
    virtual void klSessionInvalidated() {}
};

// The library's older interface: one object per application that logs in,
// keeps a token (in memory), sends Graph and REST requests whose results go
// to a delegate, and shows dialogs; rebuilt on top of KLSession.
class Kinlink : public KLRequestDelegate,
                public KLLoginDialogDelegate,
                public std::enable_shared_from_this<Kinlink> {
public:
    static std::shared_ptr<Kinlink> create(std::string appId, std::optional<std::string> urlSchemeSuffix,
                                           std::weak_ptr<KLSessionDelegate> delegate);
    ~Kinlink() override;

    std::optional<std::string> accessToken() const;
    // Setting either rebuilds the session before the next request.
    void setAccessToken(std::optional<std::string> token);
    std::optional<fnd::Date> expirationDate() const;
    void setExpirationDate(std::optional<fnd::Date> date);
    // A token and an expiry after now.
    bool isSessionValid() const;

    // A new session with the permissions and the token cache, opened
    // (login routes of behavior 0).
    void authorize(const std::vector<std::string>& permissions);
    bool handleOpenURL(const std::string& url);
    // Closes the session, clears the token, deletes the dialog host's
    // cookies and empties the frictionless list; tells klDidLogout.
    void logout();
    void logout(const std::shared_ptr<KLSessionDelegate>& delegate);

    // A REST request of the "method" entry (which is taken out); nothing
    // without one ("API Method must be specified").
    std::shared_ptr<KLRequest> requestWithParams(fnd::Dictionary params,
                                                 std::weak_ptr<KLRequestDelegate> delegate);
    std::shared_ptr<KLRequest> requestWithMethodName(const std::string& methodName,
                                                     const fnd::Dictionary& params,
                                                     const std::string& httpMethod,
                                                     std::weak_ptr<KLRequestDelegate> delegate);
    std::shared_ptr<KLRequest> requestWithGraphPath(const std::string& graphPath,
                                                    std::weak_ptr<KLRequestDelegate> delegate);
    std::shared_ptr<KLRequest> requestWithGraphPath(const std::string& graphPath,
                                                    const fnd::Dictionary& params,
                                                    std::weak_ptr<KLRequestDelegate> delegate);
    std::shared_ptr<KLRequest> requestWithGraphPath(const std::string& graphPath,
                                                    const fnd::Dictionary& params,
                                                    const std::string& httpMethod,
                                                    std::weak_ptr<KLRequestDelegate> delegate);

    // The service's dialog `action` ("oauth" logs in through the login dialog).
    void dialog(const std::string& action, std::weak_ptr<KLDialogDelegate> delegate);
    void dialog(const std::string& action, const fnd::Dictionary& params,
                std::weak_ptr<KLDialogDelegate> delegate);

    void enableFrictionlessRequests();
    void reloadFrictionlessRecipientCache();
    bool isFrictionlessRequestsEnabled() const;
    bool isFrictionlessEnabledForRecipient(const std::string& recipient) const;
    bool isFrictionlessEnabledForRecipients(const fnd::Array& recipients) const;

    const std::shared_ptr<KLSession>& session() const { return session_; }
    bool hasUpdatedAccessToken() const { return hasUpdatedAccessToken_; }
    const std::shared_ptr<KLDialog>& currentDialog() const { return dialog_; }
    // Stand-in for observing "accessToken" and "expirationDate" (prior
    // notifications included), forwarded from the token cache.
    using PropertyObserver = std::function<void(std::string_view key, bool prior)>;
    void setPropertyObserver(PropertyObserver observer) { propertyObserver_ = std::move(observer); }

    // KLLoginDialogDelegate
    void klDialogLogin(const std::string& token, const std::optional<fnd::Date>& expirationDate) override;
    void klDialogNotLogin(bool cancelled) override;
    // KLRequestDelegate (the token extension's answer)
    void requestDidLoad(KLRequest& request, const KLGraphItem& result) override;
    void requestDidFailWithError(KLRequest& request, const fnd::Error& error) override;

    struct Tag {};
    Kinlink(Tag, std::string appId, std::optional<std::string> urlSchemeSuffix,
            std::weak_ptr<KLSessionDelegate> delegate);

private:
    void updateSessionIfTokenUpdated();
    void extendAccessTokenIfNeeded();
    bool shouldExtendAccessToken() const;
    void invalidateSession();
    std::shared_ptr<KLRequest> openRequest(std::shared_ptr<KLRequest> request,
                                           std::weak_ptr<KLRequestDelegate> delegate);
    std::shared_ptr<KLSessionDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }

    std::weak_ptr<KLSessionDelegate> sessionDelegate_;
    // The requests in flight with their connections: a facade that goes
    // away cancels them, so nothing it started outlives it.
    std::map<std::shared_ptr<KLRequest>, std::weak_ptr<KLRequestConnection>> requests_;
    std::shared_ptr<KLSession> session_;
    std::shared_ptr<KLSessionManualTokenCachingStrategy> tokenCaching_;
    std::shared_ptr<KLDialog> dialog_;
    std::string appId_;
    std::optional<std::string> urlSchemeSuffix_;
    bool isExtendingAccessToken_ = false;
    std::shared_ptr<KLRequest> requestExtendingAccessToken_;
    fnd::Date lastAccessTokenUpdate_;
    std::shared_ptr<KLFrictionlessRequestSettings> frictionlessRequestSettings_;
    bool hasUpdatedAccessToken_ = false;
    PropertyObserver propertyObserver_;
};

} // namespace kinlink
