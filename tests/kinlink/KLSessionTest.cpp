/*
 * Tests the session: opening from a cached token, the browser login answered through opened URLs
 * and its state value, permission requests, closing and logging out, the transition table of the
 * session states, the notifications of the active session, the token-extension rule, and the
 * programming errors that end the process. BrowserAuthorizer stands in for the login half:
 * authorize records the call and begins an external login, and handleAuthorizationCallbacks turns
 * the parameters of an opened URL into a transition, a completed reauthorization or a refusal.
 * SetUp installs a fresh authorizer and a data-removal callback through KLSession::setServices.
 * The fixture's now is the clock, and tests move it forward and back.
 */
#include "kinlink/src/KLSession.h"

#include "kinlink/src/KLError.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/kinlink/KinlinkTestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace kinlink;

// The browser route as the login half will take it: the login starts by
// awaiting an answer with a fresh state value; an answer becomes 513 (or 257
// without a token), a permission answer completes or fails the request.
class BrowserAuthorizer : public KLSessionAuthorizer {
public:
    // Counts authorize calls, so a zero proves that no login was shown.
    int logins = 0;
    // The value returned by beginExternalLogin; an opened URL must carry exactly this value to be
    // taken as the answer.
    std::string stateValue;
    std::vector<std::string> lastPermissions;

    void authorize(KLSession& session, const std::vector<std::string>& permissions, KLSessionLoginBehavior,
                   KLSessionDefaultAudience, bool) override {
        ++logins;
        lastPermissions = permissions;
        // Begins a browser login, which also sets the pending login type that the tests read back.
        stateValue = session.beginExternalLogin(KLTokenLoginTypeBrowser);
    }
    bool handleAuthorizationCallbacks(KLSession& session, const std::optional<std::string>& token,
                                      const fnd::Dictionary& params, KLTokenLoginType loginType) override {
        // A missing expires_in gives no date, and such a token is then kept until the distant
        // future; expires_in=5184000 gives now + 5184000 seconds.
        std::optional<std::string> expiresIn;
        if (params.contains("expires_in"))
            expiresIn = params["expires_in"].asString();
        std::optional<fnd::Date> expiry = KLUtility::expirationDateFromExpirationTimeString(expiresIn);
        // During opening, a token opens the session; without a token the login fails as cancelled
        // by the user and keeps the answer's error_code.
        if (session.state() == KLSessionStateCreatedOpening) {
            if (token)
                session.transitionAndCallHandler(KLSessionStateOpen, std::nullopt, token,
                                                 expiry.value_or(kKLDistantFuture), true,
                                                 loginType);
            else
                session.transitionAndCallHandler(
                    KLSessionStateClosedLoginFailed,
                    session.errorLoginFailedWithReason(KLErrorReason::userLoginCancelled(),
                                                       params.get("error_code"), std::nullopt),
                    std::nullopt, std::nullopt, false, KLTokenLoginTypeNone);
            return true;
        }
        // An open session with a login type is answering a permission request: a token completes
        // it with the pending permissions, and no token fails it as cancelled.
        if (session.isOpen() && loginType != KLTokenLoginTypeNone) {
            if (token)
                session.completeReauthorize(token, expiry.value_or(kKLDistantFuture),
                                            session.reauthorizePermissions());
            else
                session.callReauthorizeHandlerAndClearState(session.errorLoginFailedWithReason(
                    KLErrorReason::reauthorizeUserCancelled(), std::nullopt, std::nullopt));
            return true;
        }
        // In any other state the URL is reported as not handled, so the caller can pass it on.
        return false;
    }
};

// What an open handler was told. The handler keeps the record alive, so a
// session closed after the test's locals are gone still has somewhere to write.
struct HandlerLog {
    struct Calls {
        std::vector<KLSessionState> states;
        std::vector<std::optional<fnd::Error>> errors;
    };
    // The lists live in a shared record and the two members refer into it, so the handler can
    // write there after the HandlerLog itself is gone.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::vector<KLSessionState>& states = calls->states;
    std::vector<std::optional<fnd::Error>>& errors = calls->errors;

    KLSessionStateHandler handler() {
        // The lambda copies the shared pointer, so each handler keeps the record alive.
        return [calls = calls](KLSession&, KLSessionState s, const std::optional<fnd::Error>& e) {
            calls->states.push_back(s);
            calls->errors.push_back(e);
        };
    }
};

class KLSessionTest : public kltest::KinlinkFixture {
protected:
    void SetUp() override {
        KinlinkFixture::SetUp();
        authorizer = std::make_shared<BrowserAuthorizer>();
        KLSessionServices services;
        services.authorizer = authorizer;
        // Records the app ID of every session whose data is removed, so a logout can be checked to
        // have done so.
        services.removeDataForSession = [this](const KLSession& s) { removedDataFor.push_back(s.appID()); };
        KLSession::setServices(services);
    }

    // A token in the cache as an earlier run would have left it.
    void cacheToken(std::vector<std::string> permissions, double secondsLeft,
                    const std::string& token = "CACHED-TOKEN") {
        // The refresh date is 100 seconds before now and the expiry is secondsLeft after it; a
        // negative value caches a token that has already expired.
        KLSessionTokenCachingStrategy::defaultInstance()->cacheKLAccessTokenData(
            KLAccessTokenData(token, std::move(permissions), now.addingTimeInterval(secondsLeft),
                              KLTokenLoginTypeBrowser, now.addingTimeInterval(-100)));
    }
    bool tokenCached() {
        return KLSessionTokenCachingStrategy::defaultInstance()->fetchKLAccessTokenData().has_value();
    }

    // The answer carries its parameters in the fragment, the form the browser route returns.
    std::string loginAnswer(const std::string& fragment) { return "kl4242://authorize#" + fragment; }

    std::shared_ptr<BrowserAuthorizer> authorizer;
    std::vector<std::string> removedDataFor;
};

// ---------------------------------------------------------------- the application's uses

TEST_F(KLSessionTest, BackgroundProbeOpensOnlyWithAUsableCachedToken) {
    struct Case {
        const char* name;
        std::vector<std::string> permissions;
        double secondsLeft;
        bool opens;
    };
    // With false as the second argument only the cache may open the session. The token must be
    // unexpired and hold the requested friends_birthday, and otherwise it is deleted.
    const std::vector<Case> cases = {
        {"with friends_birthday", {"email", "friends_birthday"}, 3600, true},
        {"without friends_birthday", {"email"}, 3600, false},
        {"expired", {"friends_birthday"}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KLSession::setActiveSession(nullptr);
        cacheToken(c.permissions, c.secondsLeft);
        HandlerLog log;
        std::vector<KLSessionState> statesAtReturn;
        bool opened =
            KLSession::openActiveSessionWithReadPermissions({"friends_birthday"}, false, log.handler());
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(authorizer->logins, 0) << "never shows a login";
        if (c.opens) {
            // The handler has already been called with Open when the open returns.
            EXPECT_EQ(log.states, std::vector<KLSessionState>{KLSessionStateOpen})
                << "called before the return";
            EXPECT_EQ(KLSession::activeSessionIfOpen()->accessToken(), "CACHED-TOKEN");
            EXPECT_TRUE(tokenCached());
        } else {
            EXPECT_TRUE(log.states.empty());
            EXPECT_FALSE(KLSession::activeSessionIfOpen());
            EXPECT_FALSE(tokenCached()) << "a token that can't be used is deleted";
        }
    }
}

TEST_F(KLSessionTest, ScreenOpensAtOnceWithACachedToken) {
    // The cached permissions, login type and refresh date are taken as they are, not refreshed.
    cacheToken({"email"}, 3600);
    HandlerLog log;
    EXPECT_TRUE(KLSession::openActiveSessionWithReadPermissions({}, true, log.handler()));
    EXPECT_EQ(log.states, std::vector<KLSessionState>{KLSessionStateOpen});
    std::shared_ptr<KLSession> session = KLSession::activeSession();
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->loginType(), KLTokenLoginTypeBrowser);
    EXPECT_EQ(session->permissions(), std::vector<std::string>{"email"});
    EXPECT_EQ(session->refreshDate(), now.addingTimeInterval(-100)) << "the cached refresh date";
}

TEST_F(KLSessionTest, LogOutClearsTheStoredToken) {
    cacheToken({"friends_birthday"}, 3600);
    HandlerLog log;
    ASSERT_TRUE(KLSession::openActiveSessionWithReadPermissions({}, true, log.handler()));
    // Open goes to Closed; the token leaves the cache, the defaults and the keychain, and the
    // removal callback gets the app ID.
    KLSession::activeSession()->closeAndClearTokenInformation();
    EXPECT_EQ(log.states, (std::vector<KLSessionState>{KLSessionStateOpen, KLSessionStateClosed}));
    EXPECT_FALSE(tokenCached());
    EXPECT_FALSE(fnd::UserDefaults::standard().object("KLAccessTokenInformationKey").isDictionary());
    EXPECT_FALSE(keychain->copyMatching(sec::GenericPasswordQuery{{}, {}, {}}, false));
    EXPECT_EQ(removedDataFor, std::vector<std::string>{kAppID});
    // Already closed: the cache is cleared again but no transition is made.
    KLSession::activeSession()->closeAndClearTokenInformation();
    EXPECT_EQ(log.states.size(), 2u);
    EXPECT_EQ(removedDataFor.size(), 2u);
}

TEST_F(KLSessionTest, BrowserLoginSurvivesARestartAndTheTokenStaysSecret) {
    // Every logging behaviour is turned on, so any message that might carry the token is captured.
    KLSettings::setLoggingBehavior({KLLoggingBehavior::kRequests, KLLoggingBehavior::kSessionStateTransitions,
                                    KLLoggingBehavior::kAccessTokens, KLLoggingBehavior::kDeveloperErrors});
    fnd::ScopedLogCapture capture;
    HandlerLog log;
    // The open returns false because it waits for the browser, and no handler is called before the
    // answer arrives.
    EXPECT_FALSE(KLSession::openActiveSessionWithReadPermissions({}, true, log.handler()));
    std::shared_ptr<KLSession> session = KLSession::activeSession();
    EXPECT_EQ(session->state(), KLSessionStateCreatedOpening);
    EXPECT_EQ(session->pendingLoginType(), KLTokenLoginTypeBrowser);
    EXPECT_TRUE(log.states.empty()) << "opening calls no handler";

    const std::string secret = "EAAJ-login-token-77";
    ASSERT_TRUE(session->handleOpenURL(
        loginAnswer("access_token=" + secret + "&expires_in=5184000&state=" + authorizer->stateValue)));
    EXPECT_EQ(log.states, std::vector<KLSessionState>{KLSessionStateOpen});
    EXPECT_EQ(session->accessToken(), secret);
    EXPECT_EQ(session->expirationDate(), now.addingTimeInterval(5184000));
    // A log message holding the token must come out with the token replaced.
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kRequests, "token " + secret + " in a message");

    // A restart: the process-wide values go, the stored token stays.
    KLSession::setActiveSession(nullptr);
    now = now.addingTimeInterval(3600);
    std::shared_ptr<KLSession> restarted = KLSession::create();
    EXPECT_EQ(restarted->state(), KLSessionStateCreatedTokenLoaded);
    EXPECT_EQ(restarted->accessToken(), secret);
    EXPECT_EQ(restarted->loginType(), KLTokenLoginTypeBrowser);

    // The token's text must appear neither in the defaults file nor in any captured log message.
    EXPECT_EQ(defaultsFileText().find(secret), std::string::npos);
    for (const fnd::LogEntry& entry : capture.entries())
        EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
    EXPECT_TRUE(capture.contains("token ACCESS_TOKEN_REMOVED in a message"));
}

// ---------------------------------------------------------------- opened URLs

TEST_F(KLSessionTest, OpenedURLsNeedThePendingLoginsStateValue) {
    HandlerLog log;
    std::shared_ptr<KLSession> session = KLSession::create();
    session->openWithBehavior(KLSessionLoginRoutesDeviceAccountFirst, log.handler());
    const std::string state = authorizer->stateValue;
    // The state value is 32 characters long.
    ASSERT_EQ(state.size(), 32u);

    // Refused: no state, a state with an extra character, another scheme, and a URL that is not
    // the app's. None of them changes the state or calls the handler.
    EXPECT_FALSE(session->handleOpenURL(loginAnswer("access_token=EVIL")));
    EXPECT_FALSE(session->handleOpenURL(loginAnswer("access_token=EVIL&state=" + state + "x")));
    EXPECT_FALSE(session->handleOpenURL("kl999://authorize#access_token=EVIL&state=" + state));
    EXPECT_FALSE(session->handleOpenURL("https://example.org/#access_token=EVIL&state=" + state));
    EXPECT_EQ(session->state(), KLSessionStateCreatedOpening);
    EXPECT_TRUE(log.states.empty());

    // The parameters may also come as a query; this answer is taken, and taking it ends the
    // pending login.
    const std::string answer = "kl4242://authorize?access_token=tok-good-5f2&expires_in=60&state=" + state;
    EXPECT_TRUE(session->handleOpenURL(answer));
    EXPECT_EQ(session->accessToken(), "tok-good-5f2");
    // The same answer again, or another one with the used state value, is refused, and the token
    // stays.
    EXPECT_FALSE(session->handleOpenURL(answer)) << "single use";
    EXPECT_FALSE(session->handleOpenURL(loginAnswer("access_token=EVIL&state=" + state)));
    EXPECT_EQ(session->accessToken(), "tok-good-5f2");

    // A second login gets a new value; an answer without a token fails it.
    std::shared_ptr<KLSession> other =
        KLSession::create(std::nullopt, std::nullopt, KLSessionDefaultAudienceNone, std::nullopt,
                          KLSessionTokenCachingStrategy::nullCacheInstance());
    HandlerLog otherLog;
    other->openWithCompletionHandler(otherLog.handler());
    EXPECT_NE(authorizer->stateValue, state);
    EXPECT_TRUE(other->handleOpenURL(
        loginAnswer("error=access_denied&error_code=200&state=" + authorizer->stateValue)));
    ASSERT_EQ(otherLog.states, std::vector<KLSessionState>{KLSessionStateClosedLoginFailed});
    EXPECT_EQ(klerrorCategory(*otherLog.errors[0]), KLErrorCategoryCancelledByUser);
}

TEST_F(KLSessionTest, PermissionRequestsAnsweredThroughOpenedURLs) {
    cacheToken({"email"}, 3600);
    ASSERT_TRUE(KLSession::openActiveSessionWithReadPermissions({}, true, nullptr));
    std::shared_ptr<KLSession> session = KLSession::activeSession();
    std::vector<std::optional<fnd::Error>> answers;
    // The authorizer receives only the newly requested permission, and a second request while one
    // is pending dies.
    session->requestNewReadPermissions(
        {"friends_birthday"}, [&](KLSession&, const std::optional<fnd::Error>& e) { answers.push_back(e); });
    EXPECT_EQ(authorizer->lastPermissions, std::vector<std::string>{"friends_birthday"});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(session->requestNewReadPermissions({"friends_birthday"}, nullptr),
                 "InvalidOperationException: KLSession: It is not valid to reauthorize while a previous");
    ASSERT_TRUE(
        session->handleOpenURL(loginAnswer("access_token=tok-new-a91&state=" + authorizer->stateValue)));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    // The answer moves the session to OpenTokenExtended and stores the new token in the cache. The
    // permission list is replaced by the requested one, not merged with email.
    EXPECT_EQ(session->state(), KLSessionStateOpenTokenExtended);
    EXPECT_EQ(session->accessToken(), "tok-new-a91");
    EXPECT_EQ(session->permissions(), std::vector<std::string>{"friends_birthday"});
    EXPECT_EQ(session->loginType(), KLTokenLoginTypeBrowser) << "the old login type stays";
    EXPECT_EQ(KLSessionTokenCachingStrategy::defaultInstance()->fetchKLAccessTokenData()->accessToken(),
              "tok-new-a91");

    // Coming back without an answer cancels the request; the session stays open.
    session->requestNewReadPermissions(
        {"user_events"}, [&](KLSession&, const std::optional<fnd::Error>& e) { answers.push_back(e); });
    // Becoming active with the request still unanswered fails only the request, with the
    // user-cancel reason; the session stays open.
    session->handleDidBecomeActive();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]->userInfo.get(KLErrorKey::loginFailedReason()).asString(),
              KLErrorReason::reauthorizeUserCancelled());
    EXPECT_TRUE(session->isOpen());
    // Publish permissions cannot be asked for through a read request.
    EXPECT_DEATH(session->requestNewReadPermissions({"publish_stream"}, nullptr),
                 "InvalidOperationException: KLSession: Publish or manage permissions are not permited");
}

TEST_F(KLSessionTest, ComingBackWithoutAnAnswer) {
    HandlerLog log;
    std::shared_ptr<KLSession> session = KLSession::create();
    session->openWithCompletionHandler(log.handler());
    // Coming back while a browser login is pending fails the login.
    session->handleDidBecomeActive();
    EXPECT_EQ(log.states, std::vector<KLSessionState>{KLSessionStateClosedLoginFailed});

    // The login dialog is still on screen: nothing happens.
    std::shared_ptr<KLSession> dialog =
        KLSession::create(std::nullopt, std::nullopt, KLSessionDefaultAudienceNone, std::nullopt,
                          KLSessionTokenCachingStrategy::nullCacheInstance());
    dialog->openWithCompletionHandler(nullptr);
    // With a web dialog pending, becoming active is not taken as the end of the login.
    dialog->setPendingLoginType(KLTokenLoginTypeWebDialog);
    dialog->handleDidBecomeActive();
    EXPECT_EQ(dialog->state(), KLSessionStateCreatedOpening);
}

TEST_F(KLSessionTest, NoLoginRouteFailsTheLogin) {
    // With no services there is no authorizer, so the open fails at once. The error carries
    // loginNotCancelled and a session entry holding the app ID.
    KLSession::setServices({});
    HandlerLog log;
    EXPECT_FALSE(KLSession::openActiveSessionWithReadPermissions({}, true, log.handler()));
    ASSERT_EQ(log.states, std::vector<KLSessionState>{KLSessionStateClosedLoginFailed});
    EXPECT_EQ(log.errors[0]->userInfo.get(KLErrorKey::loginFailedReason()).asString(),
              KLErrorReason::loginNotCancelled());
    EXPECT_EQ(log.errors[0]->userInfo.get(KLErrorKey::session())["appID"], fnd::Value(kAppID));
}

// ---------------------------------------------------------------- the state machine

std::shared_ptr<KLSession> sessionIn(KLSessionState state, fnd::Date now) {
    // Builds a session in the given state using allowed steps only. States that hold a token start
    // from a cache holding one, so Created and CreatedTokenLoaded need no step at all.
    auto cache = std::make_shared<KLSessionManualTokenCachingStrategy>();
    if (state == KLSessionStateCreatedTokenLoaded || state == KLSessionStateOpen ||
        state == KLSessionStateOpenTokenExtended || state == KLSessionStateClosed) {
        cache->setAccessToken("tok-table-1");
        cache->setExpirationDate(now.addingTimeInterval(3600));
    }
    auto session =
        KLSession::create(std::nullopt, std::nullopt, KLSessionDefaultAudienceNone, std::nullopt, cache);
    auto go = [&](KLSessionState s) {
        // Moving to OpenTokenExtended needs a new token and expiry, so only that step passes them.
        bool ok =
            s == KLSessionStateOpenTokenExtended
                ? session->transitionToState(s, "tok-table-2", now.addingTimeInterval(7200), false,
                                             KLTokenLoginTypeNone)
                : session->transitionToState(s, std::nullopt, std::nullopt, false, KLTokenLoginTypeNone);
        EXPECT_TRUE(ok);
    };
    // ClosedLoginFailed is reached through opening, and the extended and closed states through
    // Open.
    switch (state) {
    case KLSessionStateCreatedOpening:
        go(KLSessionStateCreatedOpening);
        break;
    case KLSessionStateClosedLoginFailed:
        go(KLSessionStateCreatedOpening);
        go(KLSessionStateClosedLoginFailed);
        break;
    case KLSessionStateOpen:
        go(KLSessionStateOpen);
        break;
    case KLSessionStateOpenTokenExtended:
        go(KLSessionStateOpen);
        go(KLSessionStateOpenTokenExtended);
        break;
    case KLSessionStateClosed:
        go(KLSessionStateOpen);
        go(KLSessionStateClosed);
        break;
    default:
        break;
    }
    EXPECT_EQ(session->state(), state);
    return session;
}

TEST_F(KLSessionTest, TransitionTable) {
    const std::vector<KLSessionState> states = {
        KLSessionStateCreated,          KLSessionStateCreatedTokenLoaded,
        KLSessionStateCreatedOpening,   KLSessionStateClosedLoginFailed,
        KLSessionStateClosed,           KLSessionStateOpen,
        KLSessionStateOpenTokenExtended};
    // For each target state, the states it may be reached from; any pair that is not listed must
    // be refused.
    const std::map<KLSessionState, std::set<KLSessionState>> allowedFrom = {
        {KLSessionStateCreated, {}},
        {KLSessionStateCreatedTokenLoaded, {KLSessionStateCreated}},
        {KLSessionStateCreatedOpening, {KLSessionStateCreated}},
        {KLSessionStateClosedLoginFailed, {KLSessionStateCreatedOpening}},
        {KLSessionStateClosed,
         {KLSessionStateCreatedTokenLoaded, KLSessionStateOpen, KLSessionStateOpenTokenExtended}},
        {KLSessionStateOpen, {KLSessionStateCreatedTokenLoaded, KLSessionStateCreatedOpening}},
        {KLSessionStateOpenTokenExtended, {KLSessionStateOpen, KLSessionStateOpenTokenExtended}},
    };
    // State-transition logging must be on for the message about a refused move to appear.
    KLSettings::setLoggingBehavior({KLLoggingBehavior::kSessionStateTransitions});
    for (KLSessionState from : states) {
        for (KLSessionState to : states) {
            SCOPED_TRACE(KLSession::sessionStateDescription(from) + " -> " +
                         KLSession::sessionStateDescription(to));
            std::shared_ptr<KLSession> session = sessionIn(from, now);
            fnd::ScopedLogCapture capture;
            // A refused move returns false, keeps the old state and logs the "**INVALID**" line.
            bool allowed = allowedFrom.at(to).count(from) != 0;
            EXPECT_EQ(session->transitionToState(to, std::nullopt, std::nullopt, false, KLTokenLoginTypeNone),
                      allowed);
            EXPECT_EQ(session->state(), allowed ? to : from);
            EXPECT_EQ(capture.contains("**INVALID** transition from " +
                                       KLSession::sessionStateDescription(from) + " to " +
                                       KLSession::sessionStateDescription(to)),
                      !allowed);
            // Leaving the open states drops the token.
            if (allowed && (from & KLSessionStateOpenBit) && !(to & KLSessionStateOpenBit)) {
                EXPECT_FALSE(session->accessTokenData());
            }
            EXPECT_EQ(session->isOpen(), session->state() == KLSessionStateOpen ||
                                             session->state() == KLSessionStateOpenTokenExtended);
        }
    }
    // An integer that names no state is described as "[Unknown]".
    EXPECT_EQ(KLSession::sessionStateDescription(3), "[Unknown]");
}

TEST_F(KLSessionTest, HandlersAndTheClosingRules) {
    // Refused moves still call the handler, with the unchanged state and no error.
    std::shared_ptr<KLSession> session = sessionIn(KLSessionStateCreatedTokenLoaded, now);
    HandlerLog log;
    // From CreatedTokenLoaded the open uses the token without a login, so the first handler call
    // is Open.
    session->openWithBehavior(KLSessionLoginRoutesAppBrowserDialog, log.handler());
    // Open to Open is refused, but the handler is still called with Open and the error is dropped.
    session->transitionAndCallHandler(KLSessionStateOpen, fnd::Error("x", 1, fnd::Dictionary{}), std::nullopt,
                                      std::nullopt, false, KLTokenLoginTypeNone);
    ASSERT_EQ(log.states, (std::vector<KLSessionState>{KLSessionStateOpen, KLSessionStateOpen}));
    EXPECT_FALSE(log.errors[1]);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(session->openWithCompletionHandler(nullptr),
                 "InvalidOperationException: KLSession: an attempt was made to open an already opened");

    // A close fails a pending permission request and is the handler's last call.
    std::optional<fnd::Error> requestError;
    // Closing fails the pending permission request with the session-closed reason, and the
    // handler's last state is Closed.
    session->requestNewReadPermissions(
        {"user_events"}, [&](KLSession&, const std::optional<fnd::Error>& e) { requestError = e; });
    session->close();
    EXPECT_EQ(log.states.back(), KLSessionStateClosed);
    ASSERT_TRUE(requestError);
    EXPECT_EQ(requestError->userInfo.get(KLErrorKey::loginFailedReason()).asString(),
              KLErrorReason::reauthorizeSessionClosed());
    // A second close makes no transition, so the handler still has three calls.
    session->close();
    EXPECT_EQ(log.states.size(), 3u);

    // close in 2 gives 257; in 0 it is refused.
    std::shared_ptr<KLSession> opening = sessionIn(KLSessionStateCreatedOpening, now);
    opening->close();
    EXPECT_EQ(opening->state(), KLSessionStateClosedLoginFailed);
    std::shared_ptr<KLSession> fresh = sessionIn(KLSessionStateCreated, now);
    fresh->close();
    EXPECT_EQ(fresh->state(), KLSessionStateCreated);
    // The refused close leaves the fresh session with no permissions, and a permission request on
    // it dies because it was never opened.
    EXPECT_EQ(fresh->permissions(), std::vector<std::string>{});
    EXPECT_DEATH(fresh->requestNewReadPermissions({"email"}, nullptr),
                 "InvalidOperationException: KLSession: an attempt was made reauthorize permissions on an "
                 "unopened session");
}

TEST_F(KLSessionTest, ActiveSessionNotifications) {
    std::vector<std::pair<std::string, const void*>> posted;
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    std::vector<fnd::ObserverToken> tokens;
    for (const std::string* name :
         {&KLSessionNotification::didSetActiveSession(), &KLSessionNotification::didUnsetActiveSession(),
          &KLSessionNotification::didBecomeOpenActiveSession(),
          &KLSessionNotification::didBecomeClosedActiveSession()})
        tokens.push_back(center.addObserver(*name, nullptr, [&](const fnd::Notification& n) {
            // Records the name after its first colon, together with the object. With no colon,
            // find gives npos, and npos + 1 wraps to 0, so the whole name is kept.
            posted.emplace_back(n.name.substr(n.name.find(':') + 1), n.object);
        }));

    cacheToken({}, 3600);
    ASSERT_TRUE(KLSession::openActiveSessionWithReadPermissions({}, true, nullptr));
    std::shared_ptr<KLSession> first = KLSession::activeSession();
    // Setting the active session that is already active posts nothing.
    KLSession::setActiveSession(first); // the same one: nothing
    std::shared_ptr<KLSession> second =
        KLSession::create(std::nullopt, std::nullopt, KLSessionDefaultAudienceNone, std::nullopt,
                          KLSessionTokenCachingStrategy::nullCacheInstance());
    KLSession::setActiveSession(second);
    EXPECT_EQ(first->state(), KLSessionStateClosed) << "the previous session closes";
    for (auto t : tokens)
        center.removeObserver(t);
    // Replacing the active session closes the old one, then unsets it, then sets the new one, all
    // in this order.
    const std::vector<std::pair<std::string, const void*>> expected = {
        {"KLSessionDidSetActiveSessionNotification", first.get()},
        {"KLSessionDidBecomeOpenActiveSessionNotification", first.get()},
        {"KLSessionDidBecomeClosedActiveSessionNotification", first.get()},
        {"KLSessionDidUnsetActiveSessionNotification", first.get()},
        {"KLSessionDidSetActiveSessionNotification", second.get()},
    };
    EXPECT_EQ(posted, expected);
}

TEST_F(KLSessionTest, TokenExtensionIsRare) {
    struct Case {
        const char* name;
        KLTokenLoginType type;
        double refreshedSecondsAgo;
        bool extend;
    };
    // Only browser and device-account tokens refreshed more than a day (86400 seconds) ago are
    // extended, and 86399 seconds is not enough. Dialog and test-user tokens never are.
    const std::vector<Case> cases = {
        {"browser token older than a day", KLTokenLoginTypeBrowser, 86401, true},
        {"device token older than a day", KLTokenLoginTypeDeviceAccount, 90000, true},
        {"refreshed less than a day ago", KLTokenLoginTypeBrowser, 86399, false},
        {"dialog login", KLTokenLoginTypeWebDialog, 100000, false},
        {"test user", KLTokenLoginTypeTestUser, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = KLSession::create(std::nullopt, std::nullopt, KLSessionDefaultAudienceNone,
                                         std::nullopt, KLSessionTokenCachingStrategy::nullCacheInstance());
        ASSERT_TRUE(session->openFromAccessTokenData(
            KLAccessTokenData("tok-extend-3", std::nullopt, now.addingTimeInterval(1e6), c.type,
                              now.addingTimeInterval(-c.refreshedSecondsAgo)),
            nullptr));
        // A yes is remembered: asking again within the hour gives no, and after 3601 seconds it
        // gives yes again. The clock is then moved back for the next case.
        EXPECT_EQ(session->shouldExtendAccessToken(), c.extend);
        if (c.extend) {
            EXPECT_FALSE(session->shouldExtendAccessToken()) << "not twice within an hour";
            now = now.addingTimeInterval(3601);
            EXPECT_TRUE(session->shouldExtendAccessToken());
            now = now.addingTimeInterval(-3601);
        }
    }
}

// Programming errors in the use of a session end the process with the
// invalid-operation exception's name and reason.
TEST_F(KLSessionTest, ProgrammingErrorsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With an empty default app ID, creating a session dies; the fixture's app ID is put back
    // afterwards.
    KLSession::setDefaultAppID(std::string());
    EXPECT_DEATH(KLSession::create(), "InvalidOperationException: KLSession: No AppID provided");
    KLSession::setDefaultAppID(std::string(kAppID));

    std::shared_ptr<KLSession> session = KLSession::create();
    // The session belongs to the thread that made it, so closing it from another thread dies until
    // the binding is cleared. The next thread that uses it then binds it.
    EXPECT_DEATH(std::thread([&] { session->close(); }).join(),
                 "KLSession: should only be used from a single thread");
    session->clearAffinitizedThread();
    std::thread([&] { session->close(); }).join(); // binds to that thread now

    // An observer that changes the session while a change is in flight.
    std::shared_ptr<KLSession> observed = sessionIn(KLSessionStateCreatedTokenLoaded, now);
    // The observer tries to change the state from its prior notice, during a change that is
    // already in flight, and that second change dies.
    observed->addPropertyObserver([](KLSession& s, std::string_view key, bool prior) {
        if (prior && key == "state")
            s.transitionToState(KLSessionStateClosed, std::nullopt, std::nullopt, false,
                                KLTokenLoginTypeNone);
    });
    EXPECT_DEATH(observed->transitionToState(KLSessionStateOpen, std::nullopt, std::nullopt, false,
                                             KLTokenLoginTypeNone),
                 "InvalidOperationException: KLSession: An attempt to change an KLSession object was made "
                 "while a change was in flight");

    // Publish permissions without an audience die, and a read open that asks for a manage
    // permission dies. Opening from no token data returns false.
    EXPECT_DEATH(
        KLSession::openActiveSessionWithPublishPermissions({"publish_stream"}, KLSessionDefaultAudienceNone,
                                                           true, nullptr),
        "InvalidOperationException: KLSession: Publish permissions were requested without specifying");
    EXPECT_DEATH(KLSession::openActiveSessionWithReadPermissions({"email", "manage_pages"}, true, nullptr),
                 "InvalidOperationException: KLSession: Publish or manage permissions are not permited");
    EXPECT_FALSE(KLSession::create()->openFromAccessTokenData(std::nullopt, nullptr));
}

} // namespace
