#include "kinlink/src/KLSessionLogin.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLSystemAccountStoreAdapter.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/Device.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Environment.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/LoopbackRedirectListener.h"
#include "platform/net/URL.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace kinlink {

namespace {

constexpr std::uint32_t kQuickAnswerMilliseconds = 350;

// A login answer's expiry: whole seconds from now; none or 0 is never.
fnd::Date expiryFromParams(const fnd::Dictionary& params) {
    const fnd::Value& expiresIn = params.get("expires_in");
    std::optional<fnd::Date> expiry = KLUtility::expirationDateFromExpirationTimeString(
        expiresIn.isNull()
            ? std::nullopt
            : std::optional(expiresIn.isString() ? expiresIn.asString() : expiresIn.description()));
    return expiry.value_or(kKLDistantFuture);
}

std::string joinedPermissions(std::vector<std::string> permissions) {
    if (permissions.empty())
        return "<NoPermissionsSpecified>";
    std::sort(permissions.begin(), permissions.end(), [](const std::string& a, const std::string& b) {
        return fnd::asciiLowercase(a) < fnd::asciiLowercase(b);
    });
    std::string text;
    for (const std::string& p : permissions)
        text += (text.empty() ? "" : ",") + p;
    return text;
}

struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<KLLoginPresenter> presenter;
};

PresenterSlot& presenterSlot() {
    static PresenterSlot slot;
    return slot;
}

} // namespace

void KLSessionLogin::setPresenter(std::shared_ptr<KLLoginPresenter> presenter) {
    std::lock_guard lock(presenterSlot().mutex);
    presenterSlot().presenter = std::move(presenter);
}

std::shared_ptr<KLLoginPresenter> KLSessionLogin::presenter() {
    std::lock_guard lock(presenterSlot().mutex);
    return presenterSlot().presenter;
}

std::shared_ptr<KLSessionLogin> KLSessionLogin::shared() {
    static const std::shared_ptr<KLSessionLogin> instance = std::make_shared<KLSessionLogin>();
    return instance;
}

KLSessionLogin::~KLSessionLogin() = default;

std::string KLSessionLogin::newStateValue() {
    return KLUtility::randomHexString(16);
}

std::string KLSessionLogin::loginPageURL() {
    return KLConfiguration::current()->dialogBaseURL + "oauth";
}

void KLSessionLogin::deleteKinlinkCookies() {
    std::optional<net::URL> dialogBase = net::URL::parse(KLConfiguration::current()->dialogBaseURL);
    if (!dialogBase)
        return;
    net::HTTPCookieStorage& storage = net::HTTPCookieStorage::shared();
    for (const net::HTTPCookie& cookie : storage.cookiesForURL(*dialogBase))
        storage.deleteCookie(cookie);
}

// ---------------------------------------------------------------- starting a login

void KLSessionLogin::authorize(KLSession& session, const std::vector<std::string>& permissions,
                               KLSessionLoginBehavior behavior, KLSessionDefaultAudience audience,
                               bool isReauthorize) {
    Routes routes;
    switch (behavior) {
    case KLSessionLoginRoutesAppBrowserDialog:
        routes = {false, true, true, true};
        break;
    case KLSessionLoginRoutesAppBrowser:
        routes = {false, true, true, false};
        break;
    case KLSessionLoginRoutesDialog:
        routes = {false, false, false, true};
        break;
    case KLSessionLoginRoutesDeviceAccountFirst:
        routes = {true, true, true, false};
        break;
    }
    authorize(session, permissions, audience, routes, isReauthorize);
}

void KLSessionLogin::authorize(KLSession& session, const std::vector<std::string>& permissions,
                               KLSessionDefaultAudience audience, Routes routes, bool isReauthorize) {
    dropFinishedListeners();
    fnd::Dictionary params{{"client_id", session.appID()},
                           {"type", "user_agent"},
                           {"redirect_uri", "klconnect://success"},
                           {"display", "touch"},
                           {"sdk", "ios"}};
    if (!permissions.empty()) {
        std::string scope;
        for (const std::string& p : permissions)
            scope += (scope.empty() ? "" : ",") + p;
        params.set("scope", scope);
    }
    params.set("local_client_id", session.urlSchemeSuffix());
    deleteKinlinkCookies();

    std::shared_ptr<KLSystemAccountStoreAdapter> adapter = KLSystemAccountStoreAdapter::sharedInstance();
    if (routes.deviceAccount && (!isReauthorize || session.loginType() == KLTokenLoginTypeDeviceAccount) &&
        adapter->accountStore()->hasKinlinkAccountType()) {
        authorizeUsingSystemAccountStore(session, permissions, audience, isReauthorize);
        return;
    }
    const std::shared_ptr<KLLoginPresenter> shows = presenter();
    if (!shows && (routes.appSwitch || routes.browser || routes.dialog))
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLSession: no login screens are set up (KLLoginPresenter); "
                                     "only the device's account can log in");
    if (shows && dev::Device::current().isMultitaskingSupported()) {
        if (routes.appSwitch) {
            fnd::Dictionary appParams = params;
            appParams.set("state", session.beginExternalLogin(KLTokenLoginTypeKinlinkApp));
            KLRequestParameters query;
            for (const auto& [key, value] : appParams)
                query.set(key, value.asString());
            // The suffix is never absent (empty stands for none): always "klauth2".
            if (shows->openURL(KLRequest::serializeURL("klauth2://authorize", query)))
                return;
        }
        if (routes.browser && openInBrowser(*shows, session, params))
            return;
        session.setPendingLoginType(KLTokenLoginTypeNone);
    }
    if (shows && routes.dialog) {
        fnd::Dictionary dialogParams = params;
        dialogParams.set("state", newStateValue());
        std::shared_ptr<KLLoginDialog> dialog =
            shows->makeLoginDialog(loginPageURL(), dialogParams, session.weak_from_this());
        session.setLoginDialog(dialog);
        session.setPendingLoginType(KLTokenLoginTypeWebDialog);
        shows->showLoginDialog(dialog);
        return;
    }
    fnd::Error error =
        session.errorLoginFailedWithReason(KLErrorReason::loginNotCancelled(), std::nullopt, std::nullopt);
    if (isReauthorize)
        session.callReauthorizeHandlerAndClearState(error);
    else
        session.transitionAndCallHandler(KLSessionStateClosedLoginFailed, error, std::nullopt, std::nullopt,
                                         false, KLTokenLoginTypeNone);
}

bool KLSessionLogin::openInBrowser(KLLoginPresenter& shows, KLSession& session, fnd::Dictionary params) {
    const std::string appBaseUrl = session.appBaseUrl();
    std::unique_ptr<net::LoopbackRedirectListener> listener;
    if (shows.canOpenURL(appBaseUrl)) {
        params.set("redirect_uri", appBaseUrl);
    } else {
        // No application answers the scheme here: the browser comes back
        // to a loopback address instead, and the answer goes the same way.
        std::weak_ptr<KLSession> weak = session.weak_from_this();
        fnd::Result<std::unique_ptr<net::LoopbackRedirectListener>> started =
            net::LoopbackRedirectListener::start(
                "authorize",
                KLUtility::localizedStringForKey(
                    "KLL:LoopbackDone", "The login answer reached the application. You can close this page."),
                [weak, appBaseUrl](const std::string& query) {
                    if (auto session = weak.lock())
                        session->handleOpenURL(appBaseUrl + "?" + query);
                });
        if (!started) {
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                         "KLSession: no way back from the browser: " +
                                             started.error().localizedDescription());
            return false;
        }
        listener = std::move(*started);
        params.set("redirect_uri", listener->redirectURL());
    }
    params.set("state", session.beginExternalLogin(KLTokenLoginTypeBrowser));
    KLRequestParameters query;
    for (const auto& [key, value] : params)
        query.set(key, value.asString());
    if (!shows.openURL(KLRequest::serializeURL(loginPageURL(), query)))
        return false;
    if (listener)
        listeners_.emplace_back(session.weak_from_this(), std::move(listener));
    return true;
}

void KLSessionLogin::dropFinishedListeners() {
    std::erase_if(listeners_, [](const auto& entry) {
        auto session = entry.first.lock();
        return !session || entry.second->answered() || session->pendingLoginType() != KLTokenLoginTypeBrowser;
    });
}

// ---------------------------------------------------------------- the device's account

void KLSessionLogin::authorizeUsingSystemAccountStore(KLSession& session,
                                                      const std::vector<std::string>& permissions,
                                                      KLSessionDefaultAudience audience, bool isReauthorize) {
    session.setLastRequestedSystemAudience(audience);
    const std::uint32_t start = KLUtility::currentTimeInMilliseconds();
    std::weak_ptr<KLSession> weak = session.weak_from_this();
    std::weak_ptr<KLSessionLogin> self = weak_from_this();
    KLSystemAccountStoreAdapter::sharedInstance()->requestAccessToKinlinkAccountStore(
        permissions, audience, isReauthorize, session.appID(),
        std::static_pointer_cast<KLSession>(session.shared_from_this()),
        [weak, self, start, permissions, audience, isReauthorize](std::optional<std::string> token,
                                                                  std::optional<fnd::Error> error) {
            std::shared_ptr<KLSession> session = weak.lock();
            std::shared_ptr<KLSessionLogin> login = self.lock();
            if (!session || !login)
                return;
            const bool accountMissing = !token && error && error->code == kKLAccountsErrorAccountNotFound;
            const bool quick = KLUtility::currentTimeInMilliseconds() - start <= kQuickAnswerMilliseconds;
            auto wrap = [&](const std::string& reason) {
                if (error && error->domain == klErrorDomain())
                    return *error;
                return session->errorLoginFailedWithReason(reason, std::nullopt, error);
            };
            const bool refused = error && error->domain == kKLAccountsErrorDomain &&
                                 error->code == kKLAccountsErrorPermissionDenied;
            if (!isReauthorize) {
                if (token) {
                    if (!quick)
                        logIntegratedAuthInsights(*session, "Authorization succeeded", permissions);
                    session->transitionAndCallHandler(KLSessionStateOpen, std::nullopt, token,
                                                      kKLDistantFuture, true, KLTokenLoginTypeDeviceAccount);
                } else if (accountMissing) {
                    login->authorize(*session, permissions, audience, Routes{false, true, true, true}, false);
                } else {
                    logIntegratedAuthInsights(*session, "Authorization cancelled", permissions);
                    session->transitionAndCallHandler(KLSessionStateClosedLoginFailed,
                                                      wrap(refused ? KLErrorReason::systemLoginCancelled()
                                                                   : KLErrorReason::systemLoginError()),
                                                      std::nullopt, std::nullopt, false,
                                                      KLTokenLoginTypeNone);
                }
                return;
            }
            if (token) {
                if (!quick)
                    logIntegratedAuthInsights(*session, "Reauthorization succeeded", permissions);
                std::vector<std::string> all = session->permissions();
                for (const std::string& p : permissions)
                    if (std::find(all.begin(), all.end(), p) == all.end())
                        all.push_back(p);
                session->completeReauthorize(token, kKLDistantFuture, all);
                return;
            }
            if (!quick)
                logIntegratedAuthInsights(*session, "Reauthorization cancelled", permissions);
            const bool silentRefusal = refused && !error->userInfo.contains(fnd::kLocalizedDescriptionKey);
            session->callReauthorizeHandlerAndClearState(
                wrap(silentRefusal ? KLErrorReason::reauthorizeUserCancelledSystem()
                                   : KLErrorReason::systemLoginError()));
            if (accountMissing)
                session->closeAndClearTokenInformation();
        });
}

void KLSessionLogin::logIntegratedAuthInsights(KLSession& session, const std::string& outcome,
                                               const std::vector<std::string>& permissions) {
    auto shared = std::static_pointer_cast<KLSession>(session.shared_from_this());
    const fnd::Dictionary launch{{"ui_dialog_type", "iOS integrated auth"},
                                 {"permissions_requested", joinedPermissions(permissions)}};
    KLInsights::logImplicitEvent("kl_permissions_ui_launch", 1.0, launch, shared);
    fnd::Dictionary dismiss = launch;
    dismiss.set("kl_dialog_outcome", outcome);
    KLInsights::logImplicitEvent("kl_permissions_ui_dismiss", 1.0, dismiss, shared);
}

// ---------------------------------------------------------------- answers

bool KLSessionLogin::handleAuthorizationCallbacks(KLSession& session,
                                                  const std::optional<std::string>& accessToken,
                                                  const fnd::Dictionary& params, KLTokenLoginType loginType) {
    dropFinishedListeners();
    if (session.isOpen()) {
        if (loginType == KLTokenLoginTypeNone)
            return false;
        return handleReauthorize(session, params, accessToken);
    }
    if (session.state() == KLSessionStateCreatedOpening)
        return handleAuthorizationOpen(session, params, accessToken, loginType);
    return false;
}

bool KLSessionLogin::handleAuthorizationOpen(KLSession& session, const fnd::Dictionary& params,
                                             const std::optional<std::string>& accessToken,
                                             KLTokenLoginType loginType) {
    if (accessToken && !accessToken->empty()) {
        session.transitionAndCallHandler(KLSessionStateOpen, std::nullopt, accessToken,
                                         expiryFromParams(params), true, loginType);
        return true;
    }
    const std::string error = params.get("error").asString();
    if (error == "service_disabled_use_browser") {
        authorize(session, session.initializedPermissions(), session.defaultAudience(),
                  Routes{false, false, true, false}, false);
    } else if (error == "service_disabled") {
        authorize(session, session.initializedPermissions(), session.defaultAudience(), Routes{}, false);
    } else {
        const fnd::Error inner = session.errorLoginFailedWithReason(error, std::nullopt, std::nullopt);
        const fnd::Value& code = params.get("error_code");
        session.transitionAndCallHandler(
            KLSessionStateClosedLoginFailed,
            session.errorLoginFailedWithReason(KLErrorReason::userLoginCancelled(),
                                               code.isNull() ? std::nullopt : std::optional(code), inner),
            std::nullopt, std::nullopt, false, KLTokenLoginTypeNone);
    }
    return true;
}

bool KLSessionLogin::handleReauthorize(KLSession& session, const fnd::Dictionary& params,
                                       const std::optional<std::string>& accessToken) {
    if (!accessToken || accessToken->empty()) {
        session.callReauthorizeHandlerAndClearState(session.errorLoginFailedWithReason(
            KLErrorReason::reauthorizeUserCancelled(), std::nullopt, std::nullopt));
        return true;
    }
    const fnd::Date expiry = expiryFromParams(params);
    auto shared = std::static_pointer_cast<KLSession>(session.shared_from_this());
    // The new token must belong to the user of the old one: "me" with each,
    // and the permissions the user granted. The step ends with the error of
    // the first request (in this order) that failed; an answer without what
    // was asked for is one that can't be read. Another user is only two
    // users' ids that came and differ.
    enum Request : std::size_t { kOldUser, kNewUser, kPermissions, kRequests };
    struct Answers {
        std::size_t count = 0;
        std::array<KLGraphItem, kRequests> results;
        std::array<std::optional<fnd::Error>, kRequests> errors;
    };
    auto answers = std::make_shared<Answers>();
    std::weak_ptr<KLSession> weak = shared;
    auto finishWhenAll = [answers, weak, accessToken, expiry] {
        if (++answers->count < kRequests)
            return;
        std::shared_ptr<KLSession> session = weak.lock();
        if (!session)
            return;
        auto fail = [&](fnd::Error error) { session->callReauthorizeHandlerAndClearState(std::move(error)); };
        for (const std::optional<fnd::Error>& error : answers->errors)
            if (error)
                return fail(*error);
        const fnd::Value oldUser = answers->results[kOldUser].jsonValue()["id"];
        const fnd::Value newUser = answers->results[kNewUser].jsonValue()["id"];
        const fnd::Value granted = answers->results[kPermissions].jsonValue()["data"];
        const bool readable = oldUser.isString() && !oldUser.asString().empty() && newUser.isString() &&
                              !newUser.asString().empty() && granted.isArray() &&
                              (granted.asArray().empty() || granted[0].isDictionary());
        if (!readable)
            return fail(fnd::Error(klErrorDomain(), KLLibraryErrorResultShape,
                                   fnd::Dictionary{{KLErrorKey::session(), session->errorInfo()}}));
        if (oldUser != newUser)
            return fail(session->errorLoginFailedWithReason(KLErrorReason::reauthorizeWrongUser(),
                                                            std::nullopt, std::nullopt));
        std::vector<std::string> permissions;
        if (!granted.asArray().empty())
            for (const auto& [permission, value] : granted[0].asDictionary())
                permissions.push_back(permission);
        session->completeReauthorize(accessToken, expiry, std::move(permissions));
    };
    auto answer = [answers, finishWhenAll](Request request) {
        return [answers, finishWhenAll, request](KLRequestConnection&, const KLGraphItem& result,
                                                 const std::optional<fnd::Error>& error) {
            answers->results[request] = result;
            answers->errors[request] = error;
            finishWhenAll();
        };
    };
    auto connection = KLRequestConnection::create();
    connection->addRequest(KLRequest::create(shared, "me"), answer(kOldUser));
    connection->addRequest(KLRequest::create(nullptr, "me", {{"access_token", *accessToken}}),
                           answer(kNewUser));
    connection->addRequest(KLRequest::create(shared, "me/permissions"), answer(kPermissions));
    connection->start();
    return true;
}

} // namespace kinlink
