/*
 * Facade over KLSession and KLRequest that offers a token-based interface. The token and expiry
 * live in a manual token caching strategy shared with each session it creates. The setters only
 * raise hasUpdatedAccessToken_, and each request first calls updateSessionIfTokenUpdated to
 * rebuild the session from that cache. Each request then calls extendAccessTokenIfNeeded, which
 * sends at most one extension request whose answer returns to requestDidLoad. Running requests sit
 * in requests_ until they complete or the facade is destroyed. Frictionless request state is
 * forwarded to one settings object.
 */
#include "kinlink/src/Kinlink.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLFrictionlessRecipientCache.h"
#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSessionLogin.h"
#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"

#include <cmath>

namespace kinlink {

namespace {

// Data values stay binary, strings pass as they are, and any other value is sent as its
// description text, so a number becomes its printed form.
KLRequestParameters requestParameters(const fnd::Dictionary& params) {
    KLRequestParameters parameters;
    for (const auto& [key, value] : params) {
        if (value.isData())
            parameters.set(key, value.asData());
        else
            parameters.set(key, value.isString() ? value.asString() : value.description());
    }
    return parameters;
}

} // namespace

std::shared_ptr<Kinlink> Kinlink::create(std::string appId, std::optional<std::string> urlSchemeSuffix,
                                         std::weak_ptr<KLSessionDelegate> delegate) {
    // The facade's logins are shown with the library's views.
    KLLoginViews::install();
    auto facade =
        std::make_shared<Kinlink>(Tag{}, std::move(appId), std::move(urlSchemeSuffix), std::move(delegate));
    std::weak_ptr<Kinlink> weak = facade;
    // The observer holds the facade weakly, because the facade owns the strategy; changes reported
    // after the facade is gone are dropped.
    facade->tokenCaching_->setObserver([weak](std::string_view key, bool prior) {
        if (auto self = weak.lock(); self && self->propertyObserver_)
            self->propertyObserver_(key, prior);
    });
    return facade;
}

// Starting at the distant past makes a token set by hand count as over 24 hours old, so the next
// request asks for an extension.
Kinlink::Kinlink(Tag, std::string appId, std::optional<std::string> urlSchemeSuffix,
                 std::weak_ptr<KLSessionDelegate> delegate)
    : sessionDelegate_(std::move(delegate)),
      tokenCaching_(std::make_shared<KLSessionManualTokenCachingStrategy>()), appId_(std::move(appId)),
      urlSchemeSuffix_(std::move(urlSchemeSuffix)), lastAccessTokenUpdate_(kKLDistantPast),
      frictionlessRequestSettings_(std::make_shared<KLFrictionlessRequestSettings>()) {}

Kinlink::~Kinlink() {
    tokenCaching_->setObserver(nullptr);
    // Moved out first: a cancelled request tells its delegate, which may
    // start or end other requests.
    auto inFlight = std::move(requests_);
    for (const auto& [request, connection] : inFlight) {
        // Connections are held weakly, so ones that already ended are skipped.
        request->setStateObserver(nullptr);
        if (std::shared_ptr<KLRequestConnection> running = connection.lock())
            running->cancel();
    }
}

// ---------------------------------------------------------------- the token

std::optional<std::string> Kinlink::accessToken() const {
    return tokenCaching_->accessToken();
}

void Kinlink::setAccessToken(std::optional<std::string> token) {
    tokenCaching_->setAccessToken(std::move(token));
    // Only marks the change; the session picks up the new token on the next request.
    hasUpdatedAccessToken_ = true;
}

std::optional<fnd::Date> Kinlink::expirationDate() const {
    return tokenCaching_->expirationDate();
}

void Kinlink::setExpirationDate(std::optional<fnd::Date> date) {
    tokenCaching_->setExpirationDate(date);
    hasUpdatedAccessToken_ = true;
}

bool Kinlink::isSessionValid() const {
    std::optional<fnd::Date> expiry = expirationDate();
    // Returns false when the token or expiry is missing or the expiry is not in the future.
    return accessToken() && expiry && *expiry > fnd::now();
}

// ---------------------------------------------------------------- logging in and out

void Kinlink::authorize(const std::vector<std::string>& permissions) {
    // The old session and cached token are dropped, so the new login cannot reuse the old token.
    if (session_)
        session_->close();
    session_.reset();
    tokenCaching_->clearToken();
    session_ =
        KLSession::create(appId_, permissions, KLSessionDefaultAudienceNone, urlSchemeSuffix_, tokenCaching_);
    std::weak_ptr<Kinlink> weak = weak_from_this();
    session_->openWithCompletionHandler(
        [weak](KLSession& session, KLSessionState state, const std::optional<fnd::Error>& error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (state == KLSessionStateOpen) {
                self->klDialogLogin(session.accessToken().value_or(""), session.expirationDate());
            } else if (state == KLSessionStateClosedLoginFailed) {
                const fnd::Dictionary info = error ? error->userInfo : fnd::Dictionary{};
                const fnd::Value& reason = info.get(KLErrorKey::loginFailedReason());
                // Counts as cancelled only with no original error code and a reason that is
                // missing or the inline-login-cancelled one; a failure with an original error code
                // is reported as not cancelled.
                const bool cancelled =
                    !info.contains(KLErrorKey::loginFailedOriginalErrorCode()) &&
                    (reason.isNull() || reason.asString() == KLErrorReason::inlineLoginCancelled());
                self->klDialogNotLogin(cancelled);
            }
        });
}

void Kinlink::klDialogLogin(const std::string& token, const std::optional<fnd::Date>& expirationDate) {
    // Keeps the facade alive until the delegate call below returns, even if the delegate drops its
    // last reference.
    auto self = shared_from_this();
    // The login dialog's own answer is kept; one the session took is already.
    if (accessToken() != token) {
        setAccessToken(token);
        setExpirationDate(expirationDate);
    }
    // Restarts the 24-hour count that shouldExtendAccessToken checks.
    lastAccessTokenUpdate_ = fnd::now();
    reloadFrictionlessRecipientCache();
    if (auto delegate = sessionDelegate())
        delegate->klDidLogin();
}

void Kinlink::klDialogNotLogin(bool cancelled) {
    if (auto delegate = sessionDelegate())
        delegate->klDidNotLogin(cancelled);
}

bool Kinlink::handleOpenURL(const std::string& url) {
    return session_ && session_->handleOpenURL(url);
}

// session_ stays in place, closed. Cookies and the recipient cache are cleared so the next login
// and frictionless checks start empty.
void Kinlink::invalidateSession() {
    if (session_)
        session_->close();
    tokenCaching_->clearToken();
    KLSessionLogin::deleteKinlinkCookies();
    frictionlessRequestSettings_->updateRecipientCacheWithRecipients({});
}

void Kinlink::logout() {
    logout(nullptr);
}

void Kinlink::logout(const std::shared_ptr<KLSessionDelegate>& delegate) {
    auto self = shared_from_this();
    invalidateSession();
    std::shared_ptr<KLSessionDelegate> own = sessionDelegate();
    if (own)
        own->klDidLogout();
    // A delegate equal to the facade's own is told only once.
    if (delegate && delegate != own)
        delegate->klDidLogout();
}

// ---------------------------------------------------------------- requests

void Kinlink::updateSessionIfTokenUpdated() {
    if (!hasUpdatedAccessToken_)
        return;
    hasUpdatedAccessToken_ = false;
    // The new session keeps the old permissions and reads the token from the shared cache. It is
    // opened, with no handler, only when it found a loaded token there.
    std::vector<std::string> permissions = session_ ? session_->permissions() : std::vector<std::string>{};
    if (session_)
        session_->close();
    session_ =
        KLSession::create(appId_, permissions, KLSessionDefaultAudienceNone, urlSchemeSuffix_, tokenCaching_);
    if (session_->state() == KLSessionStateCreatedTokenLoaded)
        session_->openWithCompletionHandler(nullptr);
}

bool Kinlink::shouldExtendAccessToken() const {
    // At least 24 whole hours since the token was last set.
    return isSessionValid() && std::floor(fnd::now().timeIntervalSince(lastAccessTokenUpdate_) / 3600) > 23;
}

void Kinlink::extendAccessTokenIfNeeded() {
    if (!shouldExtendAccessToken() || isExtendingAccessToken_)
        return;
    // Set before the call because requestWithMethodName comes back into this method, and the flag
    // stops a second extension from starting. The facade is that request's delegate, so the answer
    // clears the flag in requestDidLoad or requestDidFailWithError.
    isExtendingAccessToken_ = true;
    requestExtendingAccessToken_ =
        requestWithMethodName("auth.extendSSOAccessToken", {}, "GET", weak_from_this());
}

std::shared_ptr<KLRequest> Kinlink::openRequest(std::shared_ptr<KLRequest> request,
                                                std::weak_ptr<KLRequestDelegate> delegate) {
    request->setDelegate(std::move(delegate));
    std::weak_ptr<Kinlink> weak = weak_from_this();
    // When the request completes, it is kept alive for the rest of the observer, an expired
    // session is invalidated and reported, and the request leaves requests_.
    request->setStateObserver([weak](KLRequest& changed) {
        auto self = weak.lock();
        if (!self || changed.state() != KLRequestStateComplete)
            return;
        std::shared_ptr<KLRequest> kept = changed.shared_from_this();
        if (changed.sessionDidExpire()) {
            self->invalidateSession();
            if (auto d = self->sessionDelegate())
                d->klSessionInvalidated();
        }
        changed.setStateObserver(nullptr);
        self->requests_.erase(kept);
    });
    auto connection = KLRequestConnection::create();
    requests_.emplace(request, connection);
    connection->addRequest(request, nullptr);
    connection->start();
    return request;
}

std::shared_ptr<KLRequest> Kinlink::requestWithParams(fnd::Dictionary params,
                                                      std::weak_ptr<KLRequestDelegate> delegate) {
    const fnd::Value* method = params.find("method");
    // Without a method key, a warning is logged and no request is made.
    if (!method) {
        fnd::log(fnd::LogLevel::Warning, "API Method must be specified");
        return nullptr;
    }
    const std::string name = method->isString() ? method->asString() : method->description();
    // The value becomes the REST method name and is not sent as a parameter.
    params.remove("method");
    return requestWithMethodName(name, params, "GET", std::move(delegate));
}

std::shared_ptr<KLRequest> Kinlink::requestWithMethodName(const std::string& methodName,
                                                          const fnd::Dictionary& params,
                                                          const std::string& httpMethod,
                                                          std::weak_ptr<KLRequestDelegate> delegate) {
    // The session is rebuilt first, so the request below is built on the current token's session.
    updateSessionIfTokenUpdated();
    extendAccessTokenIfNeeded();
    return openRequest(KLRequest::createRest(session_, methodName, requestParameters(params), httpMethod),
                       std::move(delegate));
}

std::shared_ptr<KLRequest> Kinlink::requestWithGraphPath(const std::string& graphPath,
                                                         std::weak_ptr<KLRequestDelegate> delegate) {
    return requestWithGraphPath(graphPath, {}, "GET", std::move(delegate));
}

std::shared_ptr<KLRequest> Kinlink::requestWithGraphPath(const std::string& graphPath,
                                                         const fnd::Dictionary& params,
                                                         std::weak_ptr<KLRequestDelegate> delegate) {
    return requestWithGraphPath(graphPath, params, "GET", std::move(delegate));
}

std::shared_ptr<KLRequest> Kinlink::requestWithGraphPath(const std::string& graphPath,
                                                         const fnd::Dictionary& params,
                                                         const std::string& httpMethod,
                                                         std::weak_ptr<KLRequestDelegate> delegate) {
    updateSessionIfTokenUpdated();
    extendAccessTokenIfNeeded();
    return openRequest(KLRequest::create(session_, graphPath, requestParameters(params), httpMethod),
                       std::move(delegate));
}

// The in-progress flag is cleared whatever the answer holds, so a later request can try again.
void Kinlink::requestDidLoad(KLRequest&, const KLGraphItem& result) {
    auto self = shared_from_this();
    isExtendingAccessToken_ = false;
    requestExtendingAccessToken_.reset();
    const fnd::Value answer = result.jsonValue();
    const fnd::Value& token = answer["access_token"];
    const fnd::Value& expiresAt = answer["expires_at"];
    if (!token.isString() || expiresAt.isNull())
        return;
    const double seconds = expiresAt.asReal();
    // An expires_at of 0 maps to the distant future; any other value is read as seconds since the
    // Unix epoch.
    const std::optional<fnd::Date> expiry =
        seconds == 0 ? kKLDistantFuture : fnd::Date::fromUnixTime(seconds);
    setAccessToken(token.asString());
    setExpirationDate(expiry);
    lastAccessTokenUpdate_ = fnd::now();
    // Rebuilds the session with the new token now rather than on the next request.
    updateSessionIfTokenUpdated();
    if (auto delegate = sessionDelegate())
        delegate->klDidExtendToken(token.asString(), expiry);
}

void Kinlink::requestDidFailWithError(KLRequest&, const fnd::Error&) {
    isExtendingAccessToken_ = false;
    requestExtendingAccessToken_.reset();
}

// ---------------------------------------------------------------- dialogs

void Kinlink::dialog(const std::string& action, std::weak_ptr<KLDialogDelegate> delegate) {
    dialog(action, {}, std::move(delegate));
}

void Kinlink::dialog(const std::string& action, const fnd::Dictionary& params,
                     std::weak_ptr<KLDialogDelegate> delegate) {
    // Only one dialog is held; opening another drops the previous one.
    dialog_.reset();
    const std::string url = KLConfiguration::current()->dialogBaseURL + action;
    fnd::Dictionary all = params;
    // These replace any caller values with the same keys, unlike in KLWebDialogs, where the
    // caller's values win.
    all.set("display", "touch");
    all.set("sdk", "2");
    all.set("redirect_uri", "klconnect://success");
    if (action == "oauth") {
        // The login dialog reports to the facade, not to the caller's delegate, and gets a fresh
        // state value but no app_id.
        all.set("type", "user_agent");
        all.set("state", KLSessionLogin::newStateValue());
        dialog_ = KLLoginDialog::create(url, all, weak_from_this());
        dialog_->show();
        return;
    }
    all.set("app_id", appId_);
    if (isSessionValid())
        extendAccessTokenIfNeeded();
    bool invisible = false;
    if (action == "apprequests" && isFrictionlessRequestsEnabled()) {
        all.set("frictionless", "1");
        all.set("get_frictionless_recipients", "1");
        if (const fnd::Value* to = all.find("to")) {
            // The dialog is hidden only when "to" is present and each recipient it lists is
            // frictionless. One recipient that is not makes the dialog visible, and without "to"
            // it stays visible.
            invisible = true;
            for (const std::string& recipient : klDialogRecipients(*to))
                invisible = invisible && isFrictionlessEnabledForRecipient(recipient);
        }
    }
    dialog_ = KLDialog::create(url, all, invisible, frictionlessRequestSettings_, std::move(delegate));
    dialog_->show();
}

// ---------------------------------------------------------------- frictionless requests

void Kinlink::enableFrictionlessRequests() {
    frictionlessRequestSettings_->enableWithKinlink(shared_from_this());
}

void Kinlink::reloadFrictionlessRecipientCache() {
    frictionlessRequestSettings_->reloadRecipientCacheWithKinlink(shared_from_this());
}

bool Kinlink::isFrictionlessRequestsEnabled() const {
    // These checks forward to the settings object that is also handed to each non-login dialog.
    return frictionlessRequestSettings_->enabled();
}

bool Kinlink::isFrictionlessEnabledForRecipient(const std::string& recipient) const {
    return frictionlessRequestSettings_->isFrictionlessEnabledForRecipient(recipient);
}

bool Kinlink::isFrictionlessEnabledForRecipients(const fnd::Array& recipients) const {
    return frictionlessRequestSettings_->isFrictionlessEnabledForRecipients(recipients);
}

} // namespace kinlink
