/*
 * Runs the life-cycle of one login session and the process-wide bookkeeping around it. A session
 * gets its app id from the caller or the bundle key "KinlinkAppID", then loads a cached token if
 * that token still covers the asked-for permissions. Opening and reauthorizing go to the
 * authorizer held in the services; its answers come back through handleOpenURL, the dialog
 * callbacks or completeReauthorize. Every state change goes through transitionToState, which
 * checks the move against a fixed table, rebuilds or clears the token data, brackets the change
 * with prior and posterior observer calls, and posts notifications when the session is the active
 * one. The active session, default app id, default suffix, services and performance tags are
 * shared by the process under one mutex.
 */
#include "kinlink/src/KLSession.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSessionLogin.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Check.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sys/random.h>

namespace kinlink {

namespace {

// Process-wide state, read and written only under `mutex`. The two Read flags tell "not looked up
// yet" apart from "looked up and absent", so a missing bundle key is not read again.
struct ProcessState {
    std::mutex mutex;
    std::shared_ptr<KLSession> activeSession;
    std::optional<std::string> defaultAppID;
    bool defaultAppIDRead = false;
    std::optional<std::string> defaultSuffix;
    bool defaultSuffixRead = false;
    std::optional<KLSessionServices> services;
    // Starts at 1 and only grows, so each session gets a performance tag no other session in the
    // process has.
    std::uint64_t nextPerfTag = 1;
};

// A function-local static, built on first use, so the mutex exists before any session touches it.
ProcessState& process() {
    static ProcessState s;
    return s;
}

// A value that is not a string, or is an empty string, counts as absent.
std::optional<std::string> infoString(const char* key) {
    fnd::Value v = fnd::Bundle::main().objectForInfoDictionaryKey(key);
    if (v.isString() && !v.asString().empty())
        return v.asString();
    return std::nullopt;
}

// True when every wanted permission appears in `have`; an empty `wanted` is always a subset. For
// example, {"email"} against {"email","user_likes"} is true, and {"email","publish_actions"}
// against {"email"} is false.
bool isSubset(const std::vector<std::string>& wanted, const std::vector<std::string>& have) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& p) {
        return std::find(have.begin(), have.end(), p) != have.end();
    });
}

// The fragment of a URL, else its query.
std::string_view answerPart(std::string_view url) {
    if (std::size_t hash = url.find('#'); hash != std::string_view::npos)
        return url.substr(hash + 1);
    if (std::size_t q = url.find('?'); q != std::string_view::npos)
        return url.substr(q + 1);
    return {};
}

// An absent date prints as "(null)", so description() always has text for each date.
std::string dateText(const std::optional<fnd::Date>& date) {
    return date ? fnd::Value(*date).description() : std::string("(null)");
}

} // namespace

namespace KLSessionNotification {
KL_DEFINE_PREFIXED_NAME(didSetActiveSession, "KLSessionDidSetActiveSessionNotification")
KL_DEFINE_PREFIXED_NAME(didUnsetActiveSession, "KLSessionDidUnsetActiveSessionNotification")
KL_DEFINE_PREFIXED_NAME(didBecomeOpenActiveSession, "KLSessionDidBecomeOpenActiveSessionNotification")
KL_DEFINE_PREFIXED_NAME(didBecomeClosedActiveSession, "KLSessionDidBecomeClosedActiveSessionNotification")
} // namespace KLSessionNotification

// ---------------------------------------------------------------- creation

std::shared_ptr<KLSession>
KLSession::create(std::optional<std::string> appID, std::optional<std::vector<std::string>> permissions,
                  KLSessionDefaultAudience defaultAudience, std::optional<std::string> urlSchemeSuffix,
                  std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy) {
    // The Tag argument lets make_shared call the constructor while create() stays the way to build
    // one. The install hook gets the resolved app id, so the constructor has to run first.
    auto session =
        std::make_shared<KLSession>(Tag{}, std::move(appID), std::move(permissions), defaultAudience,
                                    std::move(urlSchemeSuffix), std::move(tokenCachingStrategy));
    // services() hands back a copy, so the hook is called without holding the process mutex; an
    // empty hook is skipped.
    if (auto publish = services().autoPublishInstall)
        publish(session->appID());
    return session;
}

KLSession::KLSession(Tag, std::optional<std::string> appID,
                     std::optional<std::vector<std::string>> permissions,
                     KLSessionDefaultAudience defaultAudience, std::optional<std::string> urlSchemeSuffix,
                     std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy)
    : defaultAudience_(defaultAudience) {
    // Only an absent app id falls back to the bundle default. Both an absent default and an empty
    // string then fail the operation check.
    if (!appID)
        appID = defaultAppID();
    KL_CHECK_OPERATION(
        appID && !appID->empty(),
        "KLSession: No AppID provided; either pass an AppID to init, or add a string valued key with the "
        "appropriate id named KinlinkAppID to the bundle *.plist");
    appID_ = std::move(*appID);
    // Absent permissions become an empty list, which every cached token satisfies in
    // loadCachedToken.
    initializedPermissions_ = permissions.value_or(std::vector<std::string>{});
    // An explicit suffix, even an empty one, is kept as given; only an absent one falls back to
    // the default, and to "" when that is absent too.
    urlSchemeSuffix_ = urlSchemeSuffix ? std::move(*urlSchemeSuffix) : defaultUrlSchemeSuffix().value_or("");
    tokenCachingStrategy_ = tokenCachingStrategy ? std::move(tokenCachingStrategy)
                                                 : KLSessionTokenCachingStrategy::defaultInstance();
    // Binds the session to the thread that builds it; checkThreadAffinity compares later calls
    // against this thread.
    affinitizedThread_ = std::this_thread::get_id();
    insightsState_ = std::make_shared<KLSessionInsightsState>();
    {
        std::lock_guard lock(process().mutex);
        // Taken under the lock so sessions built at the same time on different threads still get
        // distinct tags.
        perfTag_ = process().nextPerfTag++;
    }
    // Starts the performance timer under this session's tag; the destructor forgets it and every
    // transition restarts it.
    KLLogger::registerCurrentTime(KLLoggingBehavior::kPerformanceCharacteristics, perfTag_);
    // Runs last because it needs tokenCachingStrategy_ and initializedPermissions_ already set,
    // and it may move the session out of Created.
    loadCachedToken(initializedPermissions_);
}

KLSession::~KLSession() {
    // Pairs with registerCurrentTime in the constructor, so a destroyed session leaves no timer
    // behind.
    KLLogger::forgetTimeWithTag(perfTag_);
}

void KLSession::loadCachedToken(const std::vector<std::string>& requestedPermissions) {
    // With nothing cached the session simply stays Created.
    std::optional<KLAccessTokenData> cached = tokenCachingStrategy_->fetchKLAccessTokenData();
    if (!cached)
        return;
    // A cached token without a permission list counts as having none, so any non-empty request
    // fails the subset test and clears it.
    std::vector<std::string> tokenPermissions = cached->permissions().value_or(std::vector<std::string>{});
    // Example: requested {"email"}, cached {"email","user_likes"} and not yet expired loads the
    // token, and the session then reports both permissions. Requesting {"email","publish_actions"}
    // instead clears the token.
    if (state() == KLSessionStateCreated && isSubset(requestedPermissions, tokenPermissions) &&
        cached->expirationDate() > fnd::now()) {
        initializedPermissions_ = tokenPermissions;
        // shouldCache is false because the token has just come from the cache.
        transitionToState(KLSessionStateCreatedTokenLoaded, cached->accessToken(), cached->expirationDate(),
                          false, cached->loginType());
        // Keeps the cached refresh date instead of the one on the rebuilt token data, so
        // shouldExtendAccessToken measures from the real last refresh.
        if (accessTokenData_)
            accessTokenData_->setRefreshDate(cached->refreshDate());
    } else {
        // A cached token that lacks a permission asked for now, or that has
        // expired, is deleted.
        tokenCachingStrategy_->clearToken();
    }
}

// ---------------------------------------------------------------- opening

bool KLSession::openActiveSessionWithReadPermissions(const std::vector<std::string>& permissions,
                                                     bool allowLoginUI, KLSessionStateHandler handler) {
    // The public openers differ only in two flags. Read and publish allow the device account and
    // are checked by validateRequestForPermissions; the plain variant passes false for
    // allowSystemAccount, which skips validation entirely.
    return openActiveSessionWithPermissions(permissions, allowLoginUI, true, true,
                                            KLSessionDefaultAudienceNone, std::move(handler));
}

bool KLSession::openActiveSessionWithPublishPermissions(const std::vector<std::string>& permissions,
                                                        KLSessionDefaultAudience audience, bool allowLoginUI,
                                                        KLSessionStateHandler handler) {
    return openActiveSessionWithPermissions(permissions, allowLoginUI, true, false, audience,
                                            std::move(handler));
}

bool KLSession::openActiveSessionWithPermissions(const std::vector<std::string>& permissions,
                                                 bool allowLoginUI, KLSessionStateHandler handler) {
    return openActiveSessionWithPermissions(permissions, allowLoginUI, false, false,
                                            KLSessionDefaultAudienceNone, std::move(handler));
}

// Absent permissions mean the new session asks for none and any cached token qualifies.
bool KLSession::openActiveSessionWithAllowLoginUI(bool allowLoginUI) {
    return openActiveSessionWithPermissions(std::nullopt, allowLoginUI, true, true,
                                            KLSessionDefaultAudienceNone, nullptr);
}

bool KLSession::openActiveSessionWithPermissions(const std::optional<std::vector<std::string>>& permissions,
                                                 bool allowLoginUI, bool allowSystemAccount, bool isRead,
                                                 KLSessionDefaultAudience audience,
                                                 KLSessionStateHandler handler) {
    // Validation runs before any session is built, so a request that fails the check leaves the
    // active session unchanged.
    validateRequestForPermissions(permissions.value_or(std::vector<std::string>{}), audience,
                                  allowSystemAccount, isRead);
    // Each call builds a fresh session with the default app id, and that session may already hold
    // a cached token.
    std::shared_ptr<KLSession> session = create(std::nullopt, permissions, audience);
    // Without login UI only a cached token can open the session; otherwise this returns false and
    // the current active session stays.
    if (!allowLoginUI && session->state() != KLSessionStateCreatedTokenLoaded)
        return false;
    // Made active before opening, so the open transition finds it active and posts
    // didBecomeOpenActiveSession.
    setActiveSession(session);
    session->openWithBehavior(allowSystemAccount ? KLSessionLoginRoutesDeviceAccountFirst
                                                 : KLSessionLoginRoutesAppBrowserDialog,
                              std::move(handler));
    // True only when the session opened during this call, as on the cached-token path or when the
    // authorizer finishes synchronously.
    return session->isOpen();
}

void KLSession::openWithCompletionHandler(KLSessionStateHandler handler) {
    openWithBehavior(KLSessionLoginRoutesAppBrowserDialog, std::move(handler));
}

void KLSession::openWithBehavior(KLSessionLoginBehavior behavior, KLSessionStateHandler handler) {
    // Only Created and CreatedTokenLoaded may open; a session that is opening, open or closed
    // fails the operation check.
    checkThreadAffinity();
    KL_CHECK_OPERATION(state() == KLSessionStateCreated || state() == KLSessionStateCreatedTokenLoaded,
                       "KLSession: an attempt was made to open an already opened or closed session");
    if (handler) {
        // The first handler wins. A later one is logged and dropped, so it is never called.
        if (!loginHandler_)
            loginHandler_ = std::move(handler);
        else
            fnd::log(
                fnd::LogLevel::Info,
                "INFO: A different session open completion handler was supplied when one already existed.");
    }
    if (state() == KLSessionStateCreatedTokenLoaded) {
        // A loaded token opens at once. No token is passed, so tokenChanges stays false and the
        // loaded token data is kept.
        transitionAndCallHandler(KLSessionStateOpen, std::nullopt, std::nullopt, std::nullopt, false,
                                 KLTokenLoginTypeNone);
        return;
    }
    transitionToState(KLSessionStateCreatedOpening, std::nullopt, std::nullopt, false, KLTokenLoginTypeNone);
    // Otherwise the session waits in CreatedOpening until the authorizer answers or fails.
    authorize(initializedPermissions_, behavior, defaultAudience_, false);
}

bool KLSession::openFromAccessTokenData(const std::optional<KLAccessTokenData>& data,
                                        KLSessionStateHandler handler) {
    // Absent data returns false before the state check.
    if (!data)
        return false;
    KL_CHECK_OPERATION(state() == KLSessionStateCreated,
                       "KLSession: cannot open a session from token data if the current state "
                       "is not KLSessionStateCreated");
    // A token that has expired, or expires exactly now, is refused, and the session stays Created.
    if (!(data->expirationDate() > fnd::now()))
        return false;
    initializedPermissions_ = data->permissions().value_or(std::vector<std::string>{});
    transitionToState(KLSessionStateCreatedTokenLoaded, data->accessToken(), data->expirationDate(), false,
                      data->loginType());
    if (accessTokenData_)
        accessTokenData_->setRefreshDate(data->refreshDate());
    // The session is now CreatedTokenLoaded, so openWithBehavior moves straight to Open and the
    // behavior passed here never reaches the authorizer.
    openWithBehavior(KLSessionLoginRoutesAppBrowser, std::move(handler));
    // The caller's data, with its own refresh date, is what gets cached, not the token data
    // rebuilt by the transition.
    tokenCachingStrategy_->cacheKLAccessTokenData(*data);
    return isOpen();
}

// ---------------------------------------------------------------- permissions

void KLSession::requestNewReadPermissions(const std::vector<std::string>& permissions,
                                          KLSessionReauthorizeHandler handler) {
    // Requests for new permissions route through the device account first, which is also what
    // turns on validation for them.
    reauthorizeWithPermissions(permissions, true, KLSessionLoginRoutesDeviceAccountFirst,
                               KLSessionDefaultAudienceNone, std::move(handler));
}

void KLSession::requestNewPublishPermissions(const std::vector<std::string>& permissions,
                                             KLSessionDefaultAudience audience,
                                             KLSessionReauthorizeHandler handler) {
    reauthorizeWithPermissions(permissions, false, KLSessionLoginRoutesDeviceAccountFirst, audience,
                               std::move(handler));
}

void KLSession::reauthorizeWithReadPermissions(const std::vector<std::string>& permissions,
                                               KLSessionReauthorizeHandler handler) {
    requestNewReadPermissions(permissions, std::move(handler));
}

void KLSession::reauthorizeWithPublishPermissions(const std::vector<std::string>& permissions,
                                                  KLSessionDefaultAudience audience,
                                                  KLSessionReauthorizeHandler handler) {
    requestNewPublishPermissions(permissions, audience, std::move(handler));
}

void KLSession::reauthorizeWithPermissions(const std::vector<std::string>& permissions,
                                           KLSessionLoginBehavior behavior,
                                           KLSessionReauthorizeHandler handler) {
    reauthorizeWithPermissions(permissions, false, behavior, KLSessionDefaultAudienceNone,
                               std::move(handler));
}

void KLSession::reauthorizeWithPermissions(const std::vector<std::string>& permissions, bool isRead,
                                           KLSessionLoginBehavior behavior, KLSessionDefaultAudience audience,
                                           KLSessionReauthorizeHandler handler) {
    // Only an open session may reauthorize, and only one reauthorization may be pending at a time.
    KL_CHECK_OPERATION(isOpen(),
                       "KLSession: an attempt was made reauthorize permissions on an unopened session");
    KL_CHECK_OPERATION(!reauthorizeHandler_,
                       "KLSession: It is not valid to reauthorize while a previous reauthorize "
                       "call has not yet completed.");
    // Permission checks apply only with DeviceAccountFirst; any other behavior skips them.
    validateRequestForPermissions(permissions, audience, behavior == KLSessionLoginRoutesDeviceAccountFirst,
                                  isRead);
    // Stored before authorize because a synchronous failure there calls this handler right away.
    reauthorizeHandler_ = std::move(handler);
    reauthorizePermissions_ = permissions;
    // isReauthorize routes failures to the reauthorize handler, and the session stays open.
    authorize(permissions, behavior, audience, true);
}

void KLSession::validateRequestForPermissions(const std::vector<std::string>& permissions,
                                              KLSessionDefaultAudience audience, bool allowSystemAccount,
                                              bool isRead) {
    // An empty list, or a route without the device account, is not checked at all.
    if (permissions.empty() || !allowSystemAccount)
        return;
    // A publish request needs a real audience; KLSessionDefaultAudienceNone or any other value
    // fails the check.
    KL_CHECK_OPERATION(isRead || audience == KLSessionDefaultAudienceJustMe ||
                           audience == KLSessionDefaultAudienceFriends ||
                           audience == KLSessionDefaultAudienceEveryone,
                       "KLSession: Publish permissions were requested without specifying an audience; use "
                       "KLSessionDefaultAudienceJustMe, KLSessionDefaultAudienceFriends, or "
                       "KLSessionDefaultAudienceEveryone");
    bool hasPublish = false, hasRead = false;
    // Each permission lands in exactly one bucket, so a mixed list sets both flags.
    for (const std::string& p : permissions)
        (KLUtility::isPublishPermission(p) ? hasPublish : hasRead) = true;
    // Read permissions inside a publish request are only logged. Publish permissions inside a read
    // request are logged and then fail the check below.
    if (!isRead && hasRead)
        KLLogger::singleShotLogEntry(
            KLLoggingBehavior::kDeveloperErrors,
            "KLSession: a permission request for publish or manage permissions contains "
            "unexpected read permissions");
    if (isRead && hasPublish)
        KLLogger::singleShotLogEntry(
            KLLoggingBehavior::kDeveloperErrors,
            "KLSession: a permission request for read permissions contains unexpected "
            "publish or manage permissions");
    KL_CHECK_OPERATION(!(isRead && hasPublish),
                       "KLSession: Publish or manage permissions are not permited to to "
                       "be requested with read permissions.");
}

void KLSession::authorize(const std::vector<std::string>& permissions, KLSessionLoginBehavior behavior,
                          KLSessionDefaultAudience audience, bool isReauthorize) {
    // The authorizer comes from a services copy, so it can be swapped through setServices.
    if (std::shared_ptr<KLSessionAuthorizer> authorizer = services().authorizer) {
        authorizer->authorize(*this, permissions, behavior, audience, isReauthorize);
        return;
    }
    // No login route at all.
    fnd::Error error =
        errorLoginFailedWithReason(KLErrorReason::loginNotCancelled(), std::nullopt, std::nullopt);
    // Without an authorizer a reauthorization fails through its handler, and an opening session
    // moves from CreatedOpening to ClosedLoginFailed.
    if (isReauthorize)
        callReauthorizeHandlerAndClearState(error);
    else
        transitionAndCallHandler(KLSessionStateClosedLoginFailed, error, std::nullopt, std::nullopt, false,
                                 KLTokenLoginTypeNone);
}

// ---------------------------------------------------------------- answers and life-cycle

bool KLSession::handleOpenURL(const std::string& url) {
    checkThreadAffinity();
    // Only URLs that start with this session's app base URL (app id plus suffix) are considered.
    if (!url.starts_with(appBaseUrl()))
        return false;
    // Only a pending login through the app or the browser expects a URL answer.
    if (pendingLoginType_ != KLTokenLoginTypeKinlinkApp && pendingLoginType_ != KLTokenLoginTypeBrowser)
        return false;
    fnd::Dictionary params = KLUtility::dictionaryByParsingURLQueryPart(answerPart(url));
    const fnd::Value& state = params.get("state");
    // The "state" parameter must equal the value from beginExternalLogin. A mismatch leaves the
    // pending login in place, so the right answer can still arrive later.
    if (!pendingLoginState_ || !state.isString() || state.asString() != *pendingLoginState_) {
        KLLogger::singleShotLogEntry(
            KLLoggingBehavior::kDeveloperErrors,
            "KLSession: a login answer that this session did not ask for was refused");
        return false;
    }
    // The pending login is cleared before the answer is handed on, so a second delivery of the
    // same URL fails the state check.
    KLTokenLoginType loginType = pendingLoginType_;
    pendingLoginType_ = KLTokenLoginTypeNone;
    pendingLoginState_.reset();
    std::shared_ptr<KLSessionAuthorizer> authorizer = services().authorizer;
    // Without an authorizer the answer is dropped, and the pending login is already cleared.
    if (!authorizer)
        return false;
    std::optional<std::string> token;
    // An "access_token" that is not a string is treated as absent, and the authorizer decides from
    // the other parameters.
    if (const fnd::Value* t = params.find("access_token"); t && t->isString())
        token = t->asString();
    return authorizer->handleAuthorizationCallbacks(*this, token, params, loginType);
}

// Coming back to the foreground with an app or browser login still pending means no answer
// arrived, which is taken as the user giving up.
void KLSession::handleDidBecomeActive() {
    KLSessionState s = state();
    // These states have no pending work to cancel.
    if (s == KLSessionStateCreated || s == KLSessionStateClosedLoginFailed || s == KLSessionStateClosed)
        return;
    // Web dialog logins end through klDialogLogin or klDialogNotLogin instead.
    if (pendingLoginType_ == KLTokenLoginTypeNone || pendingLoginType_ == KLTokenLoginTypeWebDialog)
        return;
    // Holds the session while close or the handlers run; the lock yields null when nothing shares
    // ownership.
    auto self = weak_from_this().lock();
    // An opening session closes as ClosedLoginFailed, while an open one keeps its state and only
    // its reauthorization fails as cancelled.
    if (s == KLSessionStateCreatedOpening)
        close();
    else if (isOpen())
        callReauthorizeHandlerAndClearState(errorLoginFailedWithReason(
            KLErrorReason::reauthorizeUserCancelled(), std::nullopt, std::nullopt));
    // Cleared afterwards, so any later URL answer for this login is refused.
    pendingLoginType_ = KLTokenLoginTypeNone;
    pendingLoginState_.reset();
}

void KLSession::close() {
    checkThreadAffinity();
    // Opening maps to ClosedLoginFailed and every other state to Closed. From Created, or from a
    // closed state, the move is refused, and the handler is still called with no error.
    transitionAndCallHandler(state() == KLSessionStateCreatedOpening ? KLSessionStateClosedLoginFailed
                                                                     : KLSessionStateClosed,
                             std::nullopt, std::nullopt, std::nullopt, false, KLTokenLoginTypeNone);
}

void KLSession::closeAndClearTokenInformation(std::optional<fnd::Error> error) {
    checkThreadAffinity();
    // Cached data and the stored token are removed even when the session is already closed.
    if (auto remove = services().removeDataForSession)
        remove(*this);
    tokenCachingStrategy_->clearToken();
    // The ClosedBit test skips the transition for ClosedLoginFailed and Closed, so the handler is
    // not called again.
    if (!(state() & KLSessionStateClosedBit))
        transitionAndCallHandler(KLSessionStateClosed, std::move(error), std::nullopt, std::nullopt, false,
                                 KLTokenLoginTypeNone);
}

void KLSession::refreshAccessToken(std::optional<std::string> token,
                                   std::optional<fnd::Date> expirationDate) {
    // An absent token keeps the current one. With an absent expiration date tokenChanges is false,
    // so only the state moves to OpenTokenExtended and the token data stays unchanged.
    transitionAndCallHandler(KLSessionStateOpenTokenExtended, std::nullopt,
                             token ? std::move(token) : accessToken(), expirationDate, true,
                             KLTokenLoginTypeNone);
}

bool KLSession::shouldExtendAccessToken() {
    fnd::Date now = fnd::now();
    KLTokenLoginType type = loginType();
    // Example: an app login refreshed 25 hours ago with the last attempt 2 hours ago gives true,
    // and a second call within the hour gives false. A missing refresh date counts as now, so such
    // a token is never extended.
    bool extend = isOpen() && accessTokenData_ &&
                  (type == KLTokenLoginTypeDeviceAccount || type == KLTokenLoginTypeKinlinkApp ||
                   type == KLTokenLoginTypeBrowser) &&
                  now.timeIntervalSince(attemptedRefreshDate_) > 3600 &&
                  now.timeIntervalSince(accessTokenData_->refreshDate().value_or(now)) > 86400;
    // The attempt is stamped only when the answer is true, so the hour-long throttle starts when
    // an extension is due.
    if (extend)
        attemptedRefreshDate_ = now;
    return extend;
}

// ---------------------------------------------------------------- the active session

std::shared_ptr<KLSession> KLSession::activeSession() {
    {
        // The lock is released before create() and setActiveSession, which take the same lock
        // again.
        std::lock_guard lock(process().mutex);
        if (process().activeSession)
            return process().activeSession;
    }
    // No session yet: a default one is built and made active, possibly already holding a cached
    // token.
    std::shared_ptr<KLSession> session = create();
    setActiveSession(session);
    return session;
}

std::shared_ptr<KLSession> KLSession::activeSessionIfOpen() {
    std::lock_guard lock(process().mutex);
    std::shared_ptr<KLSession> session = process().activeSession;
    // The open check runs under the lock, so the returned session was open when it was read.
    return session && session->isOpen() ? session : nullptr;
}

void KLSession::setActiveSession(std::shared_ptr<KLSession> session) {
    std::shared_ptr<KLSession> previous;
    {
        std::lock_guard lock(process().mutex);
        // Setting the same session again changes nothing and posts nothing.
        if (process().activeSession == session)
            return;
        previous = process().activeSession;
    }
    // The previous session is closed while it is still the active one, so its transition posts
    // didBecomeClosedActiveSession. The lock is not held here because transitionToState takes it.
    if (previous)
        previous->close();
    {
        std::lock_guard lock(process().mutex);
        process().activeSession = session;
    }
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    // Unset is posted before set, and a session that is already open also gets
    // didBecomeOpenActiveSession right away.
    if (previous)
        center.post(KLSessionNotification::didUnsetActiveSession(), previous.get());
    if (session) {
        center.post(KLSessionNotification::didSetActiveSession(), session.get());
        if (session->isOpen())
            center.post(KLSessionNotification::didBecomeOpenActiveSession(), session.get());
    }
}

void KLSession::renewSystemCredentials(KLSystemAccountStoreAdapter::RenewHandler handler) {
    KLSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorization(std::move(handler));
}

void KLSession::setDefaultAppID(std::optional<std::string> appID) {
    std::lock_guard lock(process().mutex);
    // Passing absent clears the Read flag, so the next defaultAppID() reads the bundle again.
    process().defaultAppIDRead = appID.has_value();
    process().defaultAppID = std::move(appID);
}

std::optional<std::string> KLSession::defaultAppID() {
    std::lock_guard lock(process().mutex);
    // The bundle is read once; an absent result is remembered as well.
    if (!process().defaultAppIDRead) {
        process().defaultAppID = infoString("KinlinkAppID");
        process().defaultAppIDRead = true;
    }
    return process().defaultAppID;
}

void KLSession::setDefaultUrlSchemeSuffix(std::optional<std::string> suffix) {
    std::lock_guard lock(process().mutex);
    // Same rule as for the app id: absent means "read the bundle next time".
    process().defaultSuffixRead = suffix.has_value();
    process().defaultSuffix = std::move(suffix);
}

std::optional<std::string> KLSession::defaultUrlSchemeSuffix() {
    std::lock_guard lock(process().mutex);
    if (!process().defaultSuffixRead) {
        process().defaultSuffix = infoString("KinlinkUrlSchemeSuffix");
        process().defaultSuffixRead = true;
    }
    return process().defaultSuffix;
}

void KLSession::setServices(KLSessionServices services) {
    std::lock_guard lock(process().mutex);
    process().services = std::move(services);
}

// Returns a copy, so callers use the services without holding the lock; with none set, standard()
// builds a fresh set on each call.
KLSessionServices KLSession::services() {
    {
        std::lock_guard lock(process().mutex);
        if (process().services)
            return *process().services;
    }
    return KLSessionServices::standard();
}

KLSessionServices KLSessionServices::standard() {
    KLSessionServices services;
    services.authorizer = KLSessionLogin::shared();
    services.removeDataForSession = [](const KLSession& session) {
        // A missing shared cache means there is nothing to remove.
        if (std::shared_ptr<KLDataDiskCache> cache = KLDataDiskCache::sharedCache())
            cache->removeDataForSession(session);
    };
    services.autoPublishInstall = [](const std::string& appID) { KLSettings::autoPublishInstall(appID); };
    return services;
}

// Takes an int so any value outside the enum prints as "[Unknown]".
std::string KLSession::sessionStateDescription(int state) {
    switch (state) {
    case KLSessionStateCreated:
        return "KLSessionStateCreated";
    case KLSessionStateCreatedTokenLoaded:
        return "KLSessionStateCreatedTokenLoaded";
    case KLSessionStateCreatedOpening:
        return "KLSessionStateCreatedOpening";
    case KLSessionStateClosedLoginFailed:
        return "KLSessionStateClosedLoginFailed";
    case KLSessionStateClosed:
        return "KLSessionStateClosed";
    case KLSessionStateOpen:
        return "KLSessionStateOpen";
    case KLSessionStateOpenTokenExtended:
        return "KLSessionStateOpenTokenExtended";
    default:
        return "[Unknown]";
    }
}

// ---------------------------------------------------------------- properties

const std::string& KLSession::urlSchemeSuffix() const {
    // checkThreadAffinity may bind the thread on first use, which is why the const_cast is needed
    // here.
    const_cast<KLSession*>(this)->checkThreadAffinity();
    return urlSchemeSuffix_;
}

std::optional<std::string> KLSession::accessToken() const {
    return accessTokenData_ ? std::optional(accessTokenData_->accessToken()) : std::nullopt;
}

std::optional<fnd::Date> KLSession::expirationDate() const {
    return accessTokenData_ ? std::optional(accessTokenData_->expirationDate()) : std::nullopt;
}

std::optional<fnd::Date> KLSession::refreshDate() const {
    return accessTokenData_ ? accessTokenData_->refreshDate() : std::nullopt;
}

KLTokenLoginType KLSession::loginType() const {
    return accessTokenData_ ? accessTokenData_->loginType() : KLTokenLoginTypeNone;
}

// With token data the token's list is used, or an empty one when it has none; only without a token
// are the initialized permissions returned.
std::vector<std::string> KLSession::permissions() const {
    if (accessTokenData_)
        return accessTokenData_->permissions().value_or(std::vector<std::string>{});
    return initializedPermissions_;
}

std::string KLSession::appBaseUrl() const {
    return KLUtility::stringAppBaseUrlFromAppId(appID_, urlSchemeSuffix_);
}

std::string KLSession::description() const {
    // 32 bytes hold any "%p" text. The handler is shown as the address of the member when one is
    // set, else as a null pointer; the token itself is never included.
    char address[32], handler[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::snprintf(handler, sizeof handler, "%p",
                  loginHandler_ ? static_cast<const void*>(&loginHandler_) : nullptr);
    std::vector<std::string> perms =
        accessTokenData_ ? accessTokenData_->permissions().value_or(std::vector<std::string>{})
                         : std::vector<std::string>{};
    return std::string("<KLSession: ") + address + ", state: " + sessionStateDescription(state()) +
           ", loginHandler: " + handler + ", appID: " + appID_ + ", urlSchemeSuffix: " + urlSchemeSuffix_ +
           ", tokenCachingStrategy:" + tokenCachingStrategy_->description() +
           ", expirationDate: " + dateText(expirationDate()) + ", refreshDate: " + dateText(refreshDate()) +
           ", attemptedRefreshDate: " + dateText(attemptedRefreshDate_) +
           ", permissions:" + fnd::Value(fnd::Array(perms.begin(), perms.end())).description() + ">";
}

// Attached under KLErrorKey::session() to every login error.
fnd::Value KLSession::errorInfo() const {
    return fnd::Dictionary{{"appID", appID_},
                           {"state", static_cast<int>(state())},
                           {"loginType", static_cast<int>(loginType())}};
}

// ---------------------------------------------------------------- transitions

bool KLSession::transitionToState(KLSessionState target, std::optional<std::string> token,
                                  std::optional<fnd::Date> expirationDate, bool shouldCache,
                                  KLTokenLoginType loginType) {
    // Example: Created to Open is refused, since Open is reached only from CreatedTokenLoaded or
    // CreatedOpening. Closed and ClosedLoginFailed allow no move out, and the default case refuses
    // any target not listed.
    const KLSessionState from = state();
    bool allowed = false;
    switch (target) {
    case KLSessionStateCreatedTokenLoaded:
    case KLSessionStateCreatedOpening:
        allowed = from == KLSessionStateCreated;
        break;
    case KLSessionStateClosedLoginFailed:
        allowed = from == KLSessionStateCreatedOpening;
        break;
    case KLSessionStateClosed:
        allowed = from == KLSessionStateCreatedTokenLoaded || from == KLSessionStateOpen ||
                  from == KLSessionStateOpenTokenExtended;
        break;
    case KLSessionStateOpen:
        allowed = from == KLSessionStateCreatedTokenLoaded || from == KLSessionStateCreatedOpening;
        break;
    case KLSessionStateOpenTokenExtended:
        allowed = from == KLSessionStateOpen || from == KLSessionStateOpenTokenExtended;
        break;
    default:
        break;
    }
    // A refused move is only logged. State, token and observers are left untouched, and the caller
    // gets false.
    if (!allowed) {
        KLLogger::singleShotLogEntry(
            KLLoggingBehavior::kSessionStateTransitions, "KLSession **INVALID** transition from %@ to %@",
            {fnd::Value(sessionStateDescription(from)), fnd::Value(sessionStateDescription(target))});
        return false;
    }
    // Observers called with prior=true run while the flag is set, so a state change started from
    // one of them fails this check.
    KL_CHECK_OPERATION(
        !isInStateTransition_,
        "KLSession: An attempt to change an KLSession object was made while a change was in flight; this "
        "is "
        "most likely due to a KVO observer calling a method on KLSession while handling a "
        "NSKeyValueObservingOptionPrior notification");

    std::string text = "KLSession transition from " + sessionStateDescription(from) + " to " +
                       sessionStateDescription(target) + " ";
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kSessionStateTransitions, text);
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kPerformanceCharacteristics, perfTag_, "%@",
                                 {fnd::Value(text)});
    // Restarts the timer, so the next transition's log measures time spent in this state.
    KLLogger::registerCurrentTime(KLLoggingBehavior::kPerformanceCharacteristics, perfTag_);

    const bool wasOpen = (from & KLSessionStateOpenBit) != 0;
    const bool willBeOpen = (target & KLSessionStateOpenBit) != 0;
    const bool openChanged = wasOpen != willBeOpen;
    isInStateTransition_ = true;
    // Prior notifications go out before anything changes, and posterior ones after it, in the
    // reverse order.
    notifyObservers("state", true);
    if (openChanged)
        notifyObservers("isOpen", true);

    // Token data is replaced when both a token and a date are given, and cleared when leaving an
    // open state. Example: Open to Closed with no token leaves `next` empty, so accessTokenData_
    // is reset.
    const bool tokenChanges = (token && expirationDate) || (wasOpen && !willBeOpen);
    if (tokenChanges) {
        notifyObservers("accessToken", true);
        notifyObservers("accessTokenData", true);
        notifyObservers("expirationDate", true);
        std::optional<KLAccessTokenData> next;
        if (token && expirationDate) {
            // Permissions carry over from the current token data; when it has none, the
            // initialized permissions are used.
            std::optional<std::vector<std::string>> permissions =
                accessTokenData_ && accessTokenData_->permissions() ? accessTokenData_->permissions()
                                                                    : std::optional(initializedPermissions_);
            KLTokenLoginType type = accessTokenData_ ? accessTokenData_->loginType() : KLTokenLoginTypeNone;
            // The login type carries over, unless the session is entering CreatedTokenLoaded or
            // Open with a real type.
            if ((target == KLSessionStateCreatedTokenLoaded || target == KLSessionStateOpen) &&
                loginType != KLTokenLoginTypeNone)
                type = loginType;
            next = KLAccessTokenData::createTokenFromString(*token, permissions, expirationDate, type,
                                                            fnd::now());
            // Whatever logs it later, the token never reaches the log.
            if (next)
                KLLogger::registerStringToReplace(next->accessToken(),
                                                  std::string(KLLogger::kAccessTokenReplacement));
        }
        // State and flag are updated before caching and the posterior calls, so those observers
        // see the new values and may start another transition.
        accessTokenData_ = std::move(next);
        state_ = target;
        isInStateTransition_ = false;
        // Only cached when asked for and when the token data was actually built.
        if (shouldCache && accessTokenData_)
            tokenCachingStrategy_->cacheKLAccessTokenData(*accessTokenData_);
        notifyObservers("expirationDate", false);
        notifyObservers("accessToken", false);
        notifyObservers("accessTokenData", false);
    } else {
        state_ = target;
        isInStateTransition_ = false;
    }
    if (openChanged)
        notifyObservers("isOpen", false);
    notifyObservers("state", false);

    // The notification fires only when the open bit flips and this session is the active one; the
    // lock is released before posting.
    if (openChanged) {
        bool active;
        {
            std::lock_guard lock(process().mutex);
            active = process().activeSession.get() == this;
        }
        if (active)
            fnd::NotificationCenter::defaultCenter().post(
                willBeOpen ? KLSessionNotification::didBecomeOpenActiveSession()
                           : KLSessionNotification::didBecomeClosedActiveSession(),
                this);
    }
    return true;
}

void KLSession::transitionAndCallHandler(KLSessionState target, std::optional<fnd::Error> error,
                                         std::optional<std::string> token,
                                         std::optional<fnd::Date> expirationDate, bool shouldCache,
                                         KLTokenLoginType loginType) {
    // A weak lock, so this yields null instead of failing when nothing shares ownership of the
    // session.
    auto self = weak_from_this().lock(); // alive through the handlers
    bool applied = transitionToState(target, std::move(token), expirationDate, shouldCache, loginType);
    // Copied before it may be cleared, so the handler of a closing transition still runs one last
    // time.
    KLSessionStateHandler handler = loginHandler_;
    // Closing drops the login handler and fails any pending reauthorization with reason "session
    // closed", before the login handler runs.
    if (applied && (state() & KLSessionStateClosedBit)) {
        loginHandler_ = nullptr;
        if (reauthorizeHandler_)
            callReauthorizeHandlerAndClearState(errorLoginFailedWithReason(
                KLErrorReason::reauthorizeSessionClosed(), std::nullopt, std::nullopt));
    }
    if (!handler)
        return;
    // A refused move still calls the handler with the current state.
    if (!applied)
        error.reset(); // a refused move reports no error
    handler(*this, state(), error);
}

void KLSession::completeReauthorize(std::optional<std::string> token, std::optional<fnd::Date> expirationDate,
                                    std::optional<std::vector<std::string>> permissions) {
    // Set on the old token data first, so transitionToState copies these permissions into the
    // rebuilt data.
    if (permissions && accessTokenData_)
        accessTokenData_->setPermissions(std::move(permissions));
    transitionAndCallHandler(KLSessionStateOpenTokenExtended, std::nullopt, std::move(token), expirationDate,
                             true, KLTokenLoginTypeNone);
    // The reauthorize handler runs after the state handler.
    callReauthorizeHandlerAndClearState(std::nullopt);
}

void KLSession::callReauthorizeHandlerAndClearState(std::optional<fnd::Error> error) {
    // Moved out and cleared before the call, so the handler may start a new reauthorization
    // without failing the pending check.
    KLSessionReauthorizeHandler handler = std::move(reauthorizeHandler_);
    reauthorizeHandler_ = nullptr;
    reauthorizePermissions_.reset();
    if (handler)
        handler(*this, error);
}

fnd::Error KLSession::errorLoginFailedWithReason(std::optional<std::string> reason,
                                                 std::optional<fnd::Value> errorCode,
                                                 std::optional<fnd::Error> innerError) const {
    // Reason, code and inner error are added only when present; the session info is always added.
    fnd::Dictionary info;
    if (reason)
        info.set(KLErrorKey::loginFailedReason(), std::move(*reason));
    if (errorCode)
        info.set(KLErrorKey::loginFailedOriginalErrorCode(), std::move(*errorCode));
    if (innerError)
        info.set(KLErrorKey::innerError(), innerError->asValue());
    info.set(KLErrorKey::session(), errorInfo());
    return fnd::Error(klErrorDomain(), KLLibraryErrorLogin, std::move(info));
}

void KLSession::klDialogLogin(const std::string& token, const std::optional<fnd::Date>& expirationDate) {
    // Keeps the session alive while the dialog reference is dropped and the authorizer runs; this
    // needs the session to be shared-owned.
    auto self = shared_from_this();
    loginDialog_.reset();
    fnd::Dictionary params;
    if (expirationDate) {
        // Whole seconds from now, in 64 bits: the distant future fits.
        const double seconds = expirationDate->timeIntervalSince(fnd::now());
        // Example: 90.7 seconds left gives "90", and a date already past gives "1".
        params.set("expires_in", std::to_string(static_cast<long long>(std::max(seconds, 1.0))));
    }
    // Cleared so that handleDidBecomeActive finds nothing pending and does not treat the login as
    // cancelled.
    pendingLoginType_ = KLTokenLoginTypeNone;
    if (std::shared_ptr<KLSessionAuthorizer> authorizer = services().authorizer)
        authorizer->handleAuthorizationCallbacks(*this, token, params, KLTokenLoginTypeWebDialog);
}

void KLSession::klDialogNotLogin(bool cancelled) {
    auto self = shared_from_this();
    loginDialog_.reset();
    // The error reason tells a user cancel apart from a plain failure.
    fnd::Dictionary params{
        {"error", cancelled ? KLErrorReason::inlineLoginCancelled() : KLErrorReason::loginNotCancelled()}};
    pendingLoginType_ = KLTokenLoginTypeNone;
    if (std::shared_ptr<KLSessionAuthorizer> authorizer = services().authorizer)
        authorizer->handleAuthorizationCallbacks(*this, std::nullopt, params, KLTokenLoginTypeWebDialog);
}

std::string KLSession::beginExternalLogin(KLTokenLoginType loginType) {
    pendingLoginType_ = loginType;
    // A fresh random value for each external login; handleOpenURL accepts only an answer that
    // carries it back as "state".
    pendingLoginState_ = KLUtility::randomHexString(16);
    return *pendingLoginState_;
}

void KLSession::setPendingLoginType(KLTokenLoginType loginType) {
    pendingLoginType_ = loginType;
    // Clears the expected state value, so any URL answer is refused until beginExternalLogin runs
    // again.
    pendingLoginState_.reset();
}

void KLSession::checkThreadAffinity() {
    std::thread::id current = std::this_thread::get_id();
    // After clearAffinitizedThread, the next checked call binds to whatever thread makes it.
    if (!affinitizedThread_)
        affinitizedThread_ = current;
    FND_CHECK(*affinitizedThread_ == current, "KLSession: should only be used from a single thread");
}

void KLSession::clearAffinitizedThread() {
    affinitizedThread_.reset();
}

std::uint64_t KLSession::addPropertyObserver(PropertyObserver observer) {
    // Tokens only grow, so a removed observer's token is never handed out again by this session.
    std::uint64_t token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void KLSession::removePropertyObserver(std::uint64_t token) {
    observers_.erase(token);
}

void KLSession::notifyObservers(std::string_view key, bool prior) {
    if (observers_.empty())
        return;
    // Iterates a copy, so observers may add or remove observers while being called; one removed
    // during this round is still called this time.
    auto observers = observers_;
    for (auto& [token, observer] : observers)
        observer(*this, key, prior);
}

} // namespace kinlink
