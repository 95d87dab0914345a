// The library end to end against the fake Kinlink service on 127.0.0.1
// (https, its own certificate trusted).
#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLURLConnection.h"
#include "kinlink/src/KLWebDialogs.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLError.h"
#include "tests/kinlink/KinlinkServiceFixture.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace kinlink;
using kltest::Outcome;
using testsupport::FakeKinlinkService;

// Exists only to give the tests in this file the fixture name KinlinkService; it adds nothing to
// kltest::KinlinkServiceTest.
class KinlinkService : public kltest::KinlinkServiceTest {};

// Reads the token straight from the default caching strategy rather than from a session, so tests
// can compare what is stored with what the session holds; when nothing is cached it returns an
// empty string, which the expired-token test checks for.
std::string tokenInKeychain() {
    std::optional<KLAccessTokenData> cached =
        KLSessionTokenCachingStrategy::defaultInstance()->fetchKLAccessTokenData();
    return cached ? cached->accessToken() : std::string();
}

// ---------------------------------------------------------------- logging in

// The login page opens in the user's browser; the answer comes back through
// the application's scheme, or where none is registered to a loopback
// address. Either way the single-use state decides, and the token lands in
// the keychain only.
TEST_F(KinlinkService, LogsInThroughTheBrowserAndTheWayBack) {
    // Runs the whole login twice, once with the application's scheme registered and once without.
    // The application, the active session and the cached token are reset first, so the second pass
    // starts as cold as the first.
    for (const bool schemeRegistered : {true, false}) {
        SCOPED_TRACE(schemeRegistered ? "the application's scheme" : "a loopback address");
        ui::ApplicationTestApi::reset();
        KLSession::setActiveSession(nullptr);
        KLSessionTokenCachingStrategy::defaultInstance()->clearToken();
        // Registering the scheme is the only thing that decides which way back the page names;
        // without it the redirect_uri must be a loopback address.
        if (schemeRegistered)
            ui::Application::shared().registerURLScheme("kl4242");
        service->setBrowserUser("1001");
        States states;
        // With no cached token the open call returns false and leaves the session waiting in
        // CreatedOpening until the browser answers.
        EXPECT_FALSE(
            KLSession::openActiveSessionWithReadPermissions({"friends_birthday"}, true, states.handler()));
        std::shared_ptr<KLSession> session = KLSession::activeSession();
        EXPECT_EQ(session->state(), KLSessionStateCreatedOpening);

        // The page the browser was given: the application, its way back, a
        // state value, the permissions; never anything secret.
        std::optional<net::URL> page = net::URL::parse(lastOpenedURL());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->path(), "/dialog/oauth");
        fnd::Dictionary query = KLUtility::dictionaryByParsingURLQueryPart(page->query());
        EXPECT_EQ(query["client_id"].asString(), "4242");
        EXPECT_EQ(query["scope"].asString(), "friends_birthday");
        // The state value must be 32 characters long; it is what the answer has to echo back, and
        // the forged-answer test below shows that an answer without it is refused.
        EXPECT_EQ(query["state"].asString().size(), 32u);
        if (schemeRegistered)
            EXPECT_EQ(query["redirect_uri"].asString(), "kl4242://authorize");
        else
            EXPECT_TRUE(query["redirect_uri"].asString().starts_with("http://127.0.0.1:"));

        // In the scheme case followInBrowser hands back the URL the browser was sent to; in the
        // loopback case it returns nothing.
        std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
        if (schemeRegistered) {
            ASSERT_TRUE(answer);
            // The answer reaches the session through handleOpenURL, the same way a URL opened
            // through the registered scheme would.
            EXPECT_TRUE(session->handleOpenURL(*answer));
            // Used once: the same answer again is refused.
            EXPECT_FALSE(session->handleOpenURL(*answer));
        } else {
            EXPECT_FALSE(answer); // the browser ended on the listener's page
            // The loopback listener completes the login by itself, so the test only spins the run
            // loop until the session reports that it is open.
            EXPECT_TRUE(runUntil([&] { return session->isOpen(); }));
        }
        // The handler saw exactly one transition, straight to Open.
        EXPECT_EQ(*states, std::vector<KLSessionState>{KLSessionStateOpen});
        EXPECT_EQ(session->loginType(), KLTokenLoginTypeBrowser);
        // value_or("") avoids dereferencing an empty optional; an empty token would not map to
        // user 1001, so the check still fails in that case.
        EXPECT_EQ(service->userOfToken(session->accessToken().value_or("")), "1001");
        EXPECT_EQ(tokenInKeychain(), *session->accessToken());
        // The token must be in the keychain, as checked just above, and nowhere in the
        // user-defaults file on disk.
        EXPECT_EQ(defaultsFileText().find(*session->accessToken()), std::string::npos);
    }
}

// A forged answer (no state, or another login's) opens nothing.
TEST_F(KinlinkService, AnAnswerWithoutTheLoginsStateIsRefused) {
    ui::Application::shared().registerURLScheme("kl4242");
    KLSession::openActiveSessionWithReadPermissions({}, true, nullptr);
    std::shared_ptr<KLSession> session = KLSession::activeSession();
    // A real token issued by the service for another user, so only the missing or wrong state can
    // be the reason for the refusal.
    const std::string forged = service->issueToken("1002");
    EXPECT_FALSE(session->handleOpenURL("kl4242://authorize#access_token=" + forged + "&expires_in=3600"));
    // The first forged answer has no state at all; this one has a state that was never issued for
    // this login.
    EXPECT_FALSE(session->handleOpenURL("kl4242://authorize#access_token=" + forged + "&state=0123"));
    // Both refusals leave the session still waiting for a real answer.
    EXPECT_EQ(session->state(), KLSessionStateCreatedOpening);
}

// A later start opens from the cached token at once; a day later the next
// request carries a token extension in the same round trip.
TEST_F(KinlinkService, ReopensWithTheCachedTokenAndExtendsIt) {
    // logIn leaves the token cached; dropping only the active session, and not the cache, stands
    // for a later start of the application.
    const std::string first = *logIn("1001")->accessToken();
    KLSession::setActiveSession(nullptr);

    States states;
    // With a cached token the open call succeeds at once, returns true and reports Open without
    // going through any browser.
    EXPECT_TRUE(KLSession::openActiveSessionWithReadPermissions({}, false, states.handler()));
    std::shared_ptr<KLSession> session = KLSession::activeSession();
    EXPECT_EQ(*states, std::vector<KLSessionState>{KLSessionStateOpen});
    EXPECT_EQ(session->accessToken(), first);

    // The fixture's clock moves two days ahead (2 × 86400 seconds), which is more than the one day
    // after which the extension is expected.
    now = now.addingTimeInterval(2 * 86400);
    service->setFriends("1001", fnd::Array{fnd::Dictionary{{"id", "1002"}, {"name", "Petr Svoboda"}}});
    Outcome friends = send(KLRequest::create(session, "me/friends", {{"fields", "id, name, birthday"}}));
    EXPECT_FALSE(friends.error);
    EXPECT_EQ(friends.json()["data"][0]["id"].asString(), "1002");
    // A single batch: the extension travels in the same round trip as me/friends instead of a
    // request of its own.
    EXPECT_EQ(service->batchCount(), 1u);
    // The answer to the extension is handled asynchronously, so the test waits for the state to
    // become OpenTokenExtended.
    EXPECT_TRUE(runUntil([&] { return session->state() == KLSessionStateOpenTokenExtended; }));
    EXPECT_EQ((*states).back(), KLSessionStateOpenTokenExtended);
    EXPECT_NE(session->accessToken(), first);
    EXPECT_EQ(service->userOfToken(*session->accessToken()), "1001");
    EXPECT_EQ(tokenInKeychain(), *session->accessToken());
}

// A permission request comes back with a new token: it is taken only when
// it belongs to the same user. "Another user" is said only when both users'
// answers came and differ; a request of the check that fails (the service
// unreachable, an HTTP error with Kinlink's error body) ends it with that
// request's error, and an answer without the user's id is one that can't be
// read. Whatever failed, the old token stays.
TEST_F(KinlinkService, PermissionRequestTakesOnlyATokenOfTheSameUser) {
    // A 200 answer whose body has a name but no id, for the case where the user check can't be
    // read.
    FakeKinlinkService::Fault noID;
    noID.status = 200;
    noID.body = R"({"name":"Jana"})";
    // Each case gives the browser's user, an optional fault on one graph path, whether the service
    // stops, and the expected error code and text.
    struct Case {
        const char* what;
        const char* browserUser;
        std::string faultPath; // empty: none
        FakeKinlinkService::Fault fault;
        bool unreachable; // the service stops once the browser has answered (last: it stays down)
        int code;         // of the failure; 0: granted
        const char* text;
    } cases[] = {
        {"the same user", "1001", "", {}, false, 0, ""},
        {"another user",
         "1002",
         "",
         {},
         false,
         KLLibraryErrorLogin,
         "The permission was given by another Kinlink user than the one logged in here."},
        {"users refused", "1001", "me", FakeKinlinkService::serverError(), false, KLLibraryErrorHTTP,
         "Kinlink could not do what was asked. Please try again later."},
        {"permissions refused", "1001", "me/permissions", FakeKinlinkService::serverError(), false,
         KLLibraryErrorHTTP, "Kinlink could not do what was asked. Please try again later."},
        {"users without an id", "1001", "me", noID, false, KLLibraryErrorResultShape,
         "Kinlink sent an answer this application can't read. Please try again later."},
        {"unreachable",
         "1001",
         "",
         {},
         true,
         KLLibraryErrorHTTP,
         "Kinlink could not be reached. Check the internet connection, then try again."},
    };
    // Every case logs in again after the session, the cache and the faults have been cleared, so
    // no case inherits another case's token or fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KLSession::setActiveSession(nullptr);
        KLSessionTokenCachingStrategy::defaultInstance()->clearToken();
        service->clearFaults();
        std::shared_ptr<KLSession> session = logIn("1001");
        // before is the token that every failing case must still hold at the end, both in the
        // session and in the keychain.
        const std::string before = *session->accessToken();
        // The browser answers for this user; in the "another user" case that gives a token for
        // 1002 while 1001 is logged in.
        service->setBrowserUser(std::string(c.browserUser));
        if (!c.faultPath.empty())
            service->setFault(c.faultPath, c.fault);
        bool answered = false;
        std::optional<fnd::Error> failure;
        // The completion handler only records that it ran and with which error; the outcome is
        // checked after the wait.
        session->requestNewReadPermissions({"friends_birthday"},
                                           [&](KLSession&, const std::optional<fnd::Error>& e) {
                                               answered = true;
                                               failure = e;
                                           });
        // The page opened in the browser must ask for exactly the permission that was requested.
        EXPECT_TRUE(fnd::Value(lastOpenedURL()).asString().find("scope=friends_birthday") !=
                    std::string::npos);
        std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
        ASSERT_TRUE(answer);
        // Stopping the server after the browser has answered means the user check that follows
        // handleOpenURL is what fails.
        if (c.unreachable)
            service->server().stop();
        // handleOpenURL accepts the answer in every case; success or failure shows only in the
        // completion handler.
        EXPECT_TRUE(session->handleOpenURL(*answer));
        ASSERT_TRUE(runUntil([&] { return answered; }));
        const std::vector<std::string> permissions = session->permissions();
        const bool hasBirthdays =
            std::find(permissions.begin(), permissions.end(), "friends_birthday") != permissions.end();
        // A code of 0 marks the one success case: the new token replaces the old one and the
        // permission is gained.
        if (c.code == 0) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(session->state(), KLSessionStateOpenTokenExtended);
            EXPECT_NE(session->accessToken(), before);
            EXPECT_TRUE(hasBirthdays);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->domain, klErrorDomain());
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(fnd::errorText(*failure), c.text);
        // On every failure the state stays Open rather than OpenTokenExtended, and the token, the
        // keychain and the permission list are left unchanged.
        EXPECT_EQ(session->state(), KLSessionStateOpen);
        EXPECT_EQ(session->accessToken(), before);
        EXPECT_EQ(tokenInKeychain(), before);
        EXPECT_FALSE(hasBirthdays);
    }
}

// ---------------------------------------------------------------- requests

// Three requests travel in one round trip; the one the service refuses gets
// its own error, the others their results.
TEST_F(KinlinkService, ABatchOfThreeWithOneFailing) {
    std::shared_ptr<KLSession> session = logIn("1001");
    service->setFriends("1001", fnd::Array{fnd::Dictionary{{"id", "9007199254740993"}, {"name", "Big Id"}}});
    // Clearing the recorded requests first means the count below covers only this batch.
    service->server().clearRequests();
    Outcome me, friends, missing;
    auto connection = KLRequestConnection::create();
    connection->addRequest(KLRequest::create(session, "me"), me.handler());
    connection->addRequest(KLRequest::create(session, "me/friends"), friends.handler());
    connection->addRequest(KLRequest::create(session, "no/such/thing"), missing.handler(), "third");
    connection->start();
    ASSERT_TRUE(runUntil([&] { return me.called && friends.called && missing.called; }));
    // All three requests went up in a single HTTP request.
    EXPECT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(me.json()["id"].asString(), "1001");
    EXPECT_FALSE(me.error);
    // The id must come back as exactly the same string the service was given.
    EXPECT_EQ(friends.json()["data"][0]["id"].asString(), "9007199254740993");
    EXPECT_TRUE(friends.result.isObject());
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->domain, klErrorDomain());
    EXPECT_EQ(missing.error->code, KLLibraryErrorHTTP);
    // The 404 status and the service's own error body both sit in userInfo; the error body is
    // found under the "body" key of the parsed response.
    EXPECT_EQ(missing.error->userInfo.get(KLErrorKey::httpStatusCode()).asInteger(), 404);
    EXPECT_EQ(
        missing.error->userInfo.get(KLErrorKey::parsedJSONResponse())["body"]["error"]["code"].asInteger(),
        803);
    // Each handler ran exactly once, three calls in all.
    EXPECT_EQ(me.calls + friends.calls + missing.calls, 3);
}

// Pages are followed through their "next" links; a link that leaves the
// service is not.
TEST_F(KinlinkService, PagingFollowsNextLinksOnlyToTheService) {
    std::shared_ptr<KLSession> session = logIn("1001");
    fnd::Array friends;
    for (int i = 0; i < 5; ++i)
        friends.push_back(
            fnd::Dictionary{{"id", std::to_string(2000 + i)}, {"name", "Friend " + std::to_string(i)}});
    service->setFriends("1001", friends);
    // Five friends in pages of two give pages of 2, 2 and 1 friends, so the loop runs three times.
    service->setPageSize(2);

    std::vector<std::string> ids;
    std::shared_ptr<KLRequest> request = KLRequest::create(session, "me/friends");
    int pages = 0;
    // The loop ends when a page has no string next link, or when requestForNextPage returns null
    // for the link.
    while (request) {
        Outcome page = send(request);
        ASSERT_FALSE(page.error);
        ++pages;
        for (const fnd::Value& f : page.json()["data"].asArray())
            ids.push_back(f["id"].asString());
        const fnd::Value& next = page.json()["paging"]["next"];
        request = next.isString() ? KLRequest::requestForNextPage(next.asString(), session) : nullptr;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(ids, (std::vector<std::string>{"2000", "2001", "2002", "2003", "2004"}));

    // foreignNextLink makes the next link point to another host.
    service->setFault("me/friends", FakeKinlinkService::foreignNextLink());
    Outcome first = send(KLRequest::create(session, "me/friends"));
    const std::string next = first.json()["paging"]["next"].asString();
    EXPECT_TRUE(next.starts_with("https://elsewhere.example/"));
    // The foreign link is refused: the call returns nullptr instead of a request.
    EXPECT_EQ(KLRequest::requestForNextPage(next, session), nullptr);
}

// A cancelled request hears error 1 once; a slow service runs into the time-out.
TEST_F(KinlinkService, CancelAndTimeOut) {
    std::shared_ptr<KLSession> session = logIn("1001");
    // slow(3) delays the service's answer to "me", so the cancel below comes first.
    service->setFault("me", FakeKinlinkService::slow(3));

    Outcome cancelled;
    auto connection = KLRequestConnection::create();
    connection->addRequest(KLRequest::create(session, "me"), cancelled.handler());
    connection->start();
    // cancel calls the handler before it returns: the count is already 1 here, without running the
    // loop.
    connection->cancel();
    EXPECT_EQ(cancelled.calls, 1);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->domain, klErrorDomain());
    EXPECT_EQ(cancelled.error->code, KLLibraryErrorCancelled);
    EXPECT_EQ(connection->state(), kRequestConnectionStateCancelled);
    // Running the main loop for 0.3 seconds with a condition that never becomes true gives a late
    // answer time to arrive; the handler must still have been called only once.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(cancelled.calls, 1);

    // This send gets a short time-out, 0.5, which the slow answer overruns.
    Outcome late = send(KLRequest::create(session, "me"), 0.5);
    ASSERT_TRUE(late.error);
    EXPECT_EQ(late.error->code, KLLibraryErrorHTTP);
    // The network error is nested inside the library error under the innerError key.
    std::optional<fnd::Error> inner =
        fnd::Error::fromValue(late.error->userInfo.get(KLErrorKey::innerError()));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->domain, net::kURLErrorDomain);
    EXPECT_EQ(inner->code, net::kURLErrorTimedOut);
    // A time-out leaves the session open, unlike the expired token below.
    EXPECT_TRUE(session->isOpen());
}

// An expired token closes the session and clears it from the keychain.
TEST_F(KinlinkService, AnExpiredTokenClosesTheSession) {
    std::shared_ptr<KLSession> session = logIn("1001");
    // From now on the service answers 401 for this token.
    service->expireToken(*session->accessToken());
    Outcome me = send(KLRequest::create(session, "me"));
    ASSERT_TRUE(me.error);
    EXPECT_EQ(me.error->userInfo.get(KLErrorKey::httpStatusCode()).asInteger(), 401);
    EXPECT_EQ(klerrorCategory(*me.error), KLErrorCategorySessionInvalid);
    EXPECT_EQ(session->state(), KLSessionStateClosed);
    EXPECT_FALSE(session->accessToken());
    EXPECT_EQ(tokenInKeychain(), "");
    // With the keychain cleared, reopening without a browser finds nothing to open from and
    // returns false.
    EXPECT_FALSE(KLSession::openActiveSessionWithReadPermissions({}, false, nullptr));
}

// What the service answers, as the request's handler gets it.
TEST_F(KinlinkService, ServiceFailuresReachTheHandlerAsLibraryErrors) {
    std::shared_ptr<KLSession> session = logIn("1001");
    // A 200 answer with image/png content, which must be reported as a non-text response.
    FakeKinlinkService::Fault image;
    image.status = 200;
    image.body = "\x89PNG";
    image.contentType = "image/png";
    // A Kinlink error body sent with status 200, which must still be reported as an error.
    FakeKinlinkService::Fault errorWithSuccess;
    errorWithSuccess.status = 200;
    errorWithSuccess.body = R"({"error":{"code":100,"message":"Unsupported get request"}})";
    struct Case {
        const char* name;
        FakeKinlinkService::Fault fault;
        int code;   // 0: no error
        int status; // in the error
    } cases[] = {
        {"server error", FakeKinlinkService::serverError(), KLLibraryErrorHTTP, 500},
        {"malformed JSON", FakeKinlinkService::malformedJSON(), 0, 0},
        {"an image", image, KLLibraryErrorNonTextResponse, 0},
        {"an error answered with 200", errorWithSuccess, KLLibraryErrorResult, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the previous fault on "me".
        service->setFault("me", c.fault);
        Outcome me = send(KLRequest::create(session, "me"));
        if (c.code == 0) {
            EXPECT_FALSE(me.error);
            // Text that is not JSON arrives as the text itself.
            EXPECT_EQ(me.json()[KLRequestConnection::kNonJSONResultKey].asString(), c.fault.body);
            continue;
        }
        ASSERT_TRUE(me.error);
        EXPECT_EQ(me.error->code, c.code);
        EXPECT_EQ(me.error->userInfo.get(KLErrorKey::httpStatusCode()).asInteger(), c.status);
        // Whenever there is an error, the handler's result is null.
        EXPECT_TRUE(me.result.value().isNull());
    }
    // None of these failures closes the session.
    EXPECT_TRUE(session->isOpen());
}

// The token goes in a header (or inside the batch body), never in a URL,
// and never into the log, whatever is logged.
TEST_F(KinlinkService, TheTokenNeverTravelsInAURLNorReachesTheLog) {
    // Every logging behavior listed is switched on, so any path that could print the token does
    // log.
    KLSettings::setLoggingBehavior({KLLoggingBehavior::kRequests, KLLoggingBehavior::kURLConnections,
                                    KLLoggingBehavior::kDeveloperErrors,
                                    KLLoggingBehavior::kSessionStateTransitions,
                                    KLLoggingBehavior::kInsights});
    // Capturing starts before logIn, so the login's own logging is checked as well.
    fnd::ScopedLogCapture log;
    std::shared_ptr<KLSession> session = logIn("1001");
    const std::string token = *session->accessToken();
    send(KLRequest::create(session, "me"));
    // A POST whose parameter has non-ASCII text, alongside the plain GET.
    send(KLRequest::create(session, "me/feed", {{"message", "Všechno nejlepší!"}}, "POST"));
    Outcome a, b;
    auto batch = KLRequestConnection::create();
    batch->addRequest(KLRequest::create(session, "me"), a.handler());
    // This batched request has no session and passes the token as a parameter, yet it must still
    // answer for the same user.
    batch->addRequest(KLRequest::create(nullptr, "me", {{"access_token", token}}), b.handler());
    batch->start();
    ASSERT_TRUE(runUntil([&] { return a.called && b.called; }));
    EXPECT_EQ(a.json()["id"], b.json()["id"]);

    int withHeader = 0;
    for (const testsupport::HttpRequestRecord& r : service->requests()) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.target.find(token), std::string::npos);
        // Counts the requests whose Authorization header is exactly "Bearer " followed by the
        // token.
        withHeader += r.header("Authorization") == "Bearer " + token;
    }
    // Exactly two requests carry the header; the test's own comment places the batch's tokens
    // inside its body instead.
    EXPECT_EQ(withHeader, 2);
    EXPECT_FALSE(log.contains(token));
    // The capture is not empty: request logging did run, so the absence of the token means
    // something.
    EXPECT_TRUE(log.contains("Request <#"));
    EXPECT_EQ(defaultsFileText().find(token), std::string::npos);
}

// ---------------------------------------------------------------- the disk cache

// A download from a content-delivery host is kept; a redirect to it is
// answered from the cache without asking the host again.
TEST_F(KinlinkService, ContentDeliveryDownloadsAreKeptAndRedirectsToThemAnsweredFromTheCache) {
    const std::string picture = service->cdnURL("1002.png");
    // The graph picture path answers with a redirect to the content-delivery URL.
    service->server().on("GET", "/graph/1002/picture", testsupport::HttpReply::redirect(picture));
    struct Loaded {
        bool done = false;
        std::optional<net::URLResponse> response;
        fnd::Data data;
    };
    // load starts one connection and waits for it; the handler must never receive an error.
    auto load = [&](const std::string& url) {
        Loaded loaded;
        auto connection = KLURLConnection::create(
            *net::URL::parse(url),
            [&](KLURLConnection&, const std::optional<fnd::Error>& error,
                const std::optional<net::URLResponse>& response, const fnd::Data& data) {
                EXPECT_FALSE(error);
                // Assigning the whole struct sets done, which ends the wait in runUntil.
                loaded = Loaded{true, response, data};
            });
        EXPECT_TRUE(runUntil([&] { return loaded.done; }));
        return loaded;
    };
    Loaded first = load(picture);
    ASSERT_TRUE(first.response);
    EXPECT_EQ(first.response->mimeType(), "image/png");
    // Writes to the disk cache are queued; waiting for idle makes sure the next load can find the
    // stored file.
    KLDataDiskCache::sharedCache()->waitUntilIdle();

    Loaded redirected = load(service->url("/graph/1002/picture"));
    ASSERT_TRUE(redirected.response);
    // An answer from the cache reports application/octet-stream instead of image/png, but keeps
    // the content-delivery URL.
    EXPECT_EQ(redirected.response->mimeType(), "application/octet-stream");
    EXPECT_EQ(redirected.response->url().absoluteString(), picture);
    EXPECT_EQ(redirected.data, first.data);
    // The content-delivery host was asked only once, by the first load.
    EXPECT_EQ(service->server().requestCount("/cdn/1002.png"), 1u);

    // Asked for directly, it is answered before any request.
    Loaded cached = load(picture);
    // A direct hit in the cache produces no response object at all, only the data.
    EXPECT_FALSE(cached.response);
    EXPECT_EQ(cached.data, first.data);
    EXPECT_EQ(service->server().requestCount("/cdn/1002.png"), 1u);
}

// With a cache identity a second start completes from the disk cache, for
// the same user only; an answer other than 200 is never kept.
TEST_F(KinlinkService, AnswersAreCachedPerIdentityAndUser) {
    std::shared_ptr<KLSession> session = logIn("1001");
    // start runs one "me" request under the cache identity "KLLoginView" and returns its outcome
    // together with whether the result came from the cache.
    auto start = [&](bool skip) {
        Outcome outcome;
        auto connection = KLRequestConnection::create();
        connection->addRequest(KLRequest::create(session, "me"), outcome.handler());
        connection->startWithCacheIdentity("KLLoginView", skip);
        EXPECT_TRUE(runUntil([&] { return outcome.called; }));
        return std::make_pair(outcome, connection->isResultFromCache());
    };
    service->setFault("me", FakeKinlinkService::serverError());
    // The first start receives the 500.
    EXPECT_TRUE(start(true).first.error);
    service->clearFaults();
    // With the fault cleared, this start goes to the service because the 500 was not stored; this
    // time the 200 answer is stored.
    EXPECT_FALSE(start(true).second); // the 500 was not kept
    KLDataDiskCache::sharedCache()->waitUntilIdle();
    // The number of requests so far, used to prove that the next start adds none.
    const std::size_t asked = service->server().requestCount("/graph/me");
    auto [again, fromCache] = start(true);
    EXPECT_TRUE(fromCache);
    EXPECT_EQ(again.json()["id"].asString(), "1001");
    EXPECT_EQ(service->server().requestCount("/graph/me"), asked);
    // With false as the second argument, the answer does not come from the cache.
    EXPECT_FALSE(start(false).second);
}

// ---------------------------------------------------------------- dialogs

// The feed dialog's page, with the caller's parameters and no token, ends
// on "klconnect://success": the handler hears of it once.
TEST_F(KinlinkService, FeedDialogCompletesOnceWithThePostsURL) {
    std::shared_ptr<KLSession> session = logIn("1001");
    int calls = 0;
    KLWebDialogResult result = KLWebDialogResultDialogNotCompleted;
    std::optional<std::string> url;
    // The caller's only parameter is "to"; the dialog's page must carry it alongside the library's
    // own parameters.
    KLWebDialogs::presentFeedDialogModallyWithSession(
        session, fnd::Dictionary{{"to", "1002"}},
        [&](KLWebDialogResult r, const std::optional<std::string>& u, const std::optional<fnd::Error>& e) {
            ++calls;
            result = r;
            url = u;
            EXPECT_FALSE(e);
        });
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    // After the first call, draining the run loop lets any duplicate completion arrive before the
    // calls are counted.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, KLWebDialogResultDialogCompleted);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("klconnect://success?post_id="));

    const std::vector<testsupport::HttpRequestRecord> requests = service->requests();
    auto page = std::find_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path == "/dialog/feed"; });
    ASSERT_NE(page, requests.end());
    fnd::Dictionary query = KLUtility::dictionaryByParsingURLQueryPart(page->query);
    // Exactly these five keys, in this order; no access token is among them.
    EXPECT_EQ(query.keys(), (std::vector<std::string>{"display", "sdk", "redirect_uri", "to", "app_id"}));
    EXPECT_EQ(query["sdk"].asString(), "3.2.1");
    EXPECT_EQ(query["redirect_uri"].asString(), "klconnect://success");
    EXPECT_EQ(query["to"].asString(), "1002");
    EXPECT_EQ(query["app_id"].asString(), "4242");
}

// The application's settings are asked for once per run; a failed ask is
// not kept, so one bad moment does not decide for the whole run.
TEST_F(KinlinkService, AppSettingsAreFetchedOnceAndAFailureIsNotKept) {
    // The kept settings are reset at the start and again at the end, so they do not leak into or
    // out of this test.
    KLUtility::resetFetchedAppSettings();
    struct Fetched {
        std::optional<KLFetchedAppSettings> settings;
        std::optional<fnd::Error> error;
    };
    auto fetch = [&] {
        Fetched fetched;
        bool called = false;
        KLUtility::fetchAppSettings(
            FakeKinlinkService::kAppID,
            [&](const std::optional<KLFetchedAppSettings>& settings, const std::optional<fnd::Error>& error) {
                fetched = {settings, error};
                called = true;
            });
        EXPECT_TRUE(runUntil([&] { return called; }));
        return fetched;
    };
    // asks counts the recorded graph calls equal to "GET 4242", the fetches of the application's
    // settings.
    auto asks = [&] {
        std::vector<std::string> calls = service->graphCalls();
        return std::count(calls.begin(), calls.end(), std::string("GET 4242"));
    };

    // What was kept, told again: nothing yet, nothing after a failure.
    auto kept = [&] {
        // callTheFetchAppSettingsCallback reports what is kept; its callback runs at most once and
        // never with an error.
        std::optional<KLFetchedAppSettings> told;
        int calls = 0;
        KLUtility::callTheFetchAppSettingsCallback(
            [&](const std::optional<KLFetchedAppSettings>& settings, const std::optional<fnd::Error>& error) {
                ++calls;
                EXPECT_FALSE(error);
                told = settings;
            });
        EXPECT_LE(calls, 1);
        return told;
    };
    // Nothing is kept before any fetch.
    EXPECT_FALSE(kept());

    // A 500 answer for the application's path makes the first fetch fail.
    service->setFault("4242", FakeKinlinkService::serverError());
    Fetched failed = fetch();
    EXPECT_FALSE(failed.settings);
    ASSERT_TRUE(failed.error);
    // The failure was not kept, so the next fetch asks the service again.
    EXPECT_FALSE(kept());

    FakeKinlinkService::Fault answer;
    answer.status = 200;
    answer.body = R"({"supports_attribution":true,"supports_implicit_sdk_logging":false})";
    // A fixed answer whose two flags differ, so each flag can be checked on its own.
    service->setFault("4242", answer);
    Fetched fetched = fetch();
    ASSERT_TRUE(fetched.settings);
    EXPECT_FALSE(fetched.error);
    EXPECT_TRUE(fetched.settings->supportsAttribution);
    EXPECT_FALSE(fetched.settings->supportsImplicitSdkLogging);

    ASSERT_TRUE(kept());
    EXPECT_TRUE(kept()->supportsAttribution);

    // Once the faults are cleared the service's answer differs, so getting
    // supportsImplicitSdkLogging false again proves the kept settings were used.
    service->clearFaults(); // the service would now answer otherwise
    Fetched again = fetch();
    ASSERT_TRUE(again.settings);
    EXPECT_FALSE(again.settings->supportsImplicitSdkLogging);
    // Two asks in all, the failed one and the successful one; the third fetch was answered from
    // memory.
    EXPECT_EQ(asks(), 2);
    KLUtility::resetFetchedAppSettings();
}

// ---------------------------------------------------------------- app events

// App events go up as a file with the session's token; a batch the service
// answers 400 is dropped, one that failed otherwise is sent again.
TEST_F(KinlinkService, AppEventsAreFlushedAndA400DropsTheBatch) {
    // The client token is set before logging in.
    KLSettings::setClientToken("client-token");
    std::shared_ptr<KLSession> session = logIn("1001");
    // Events are flushed only when flush is called, so each upload below matches one flushAndWait.
    KLInsights::setFlushBehavior(KLInsightsFlushModeOnRequest);
    // Waits until the service has seen exactly the given total of uploads and the insights state
    // has no request in flight.
    auto flushAndWait = [&](std::size_t uploads) {
        KLInsights::flush();
        EXPECT_TRUE(runUntil([&] {
            return service->activityUploads().size() == uploads &&
                   !session->insightsState()->requestInFlight();
        }));
    };

    KLInsights::logEvent("greeting_sent", 1.0, fnd::Dictionary{{"kind", "mail"}, {"to", "Zoë"}});
    KLInsights::logEvent("greeting_sent", 2.5);
    flushAndWait(1);
    fnd::Array events = service->activityUploads()[0];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["_eventName"].asString(), "greeting_sent");
    EXPECT_EQ(events[0]["to"].asString(), "Zoë");
    EXPECT_FALSE(events[0].asDictionary().contains("_valueToSum"));
    EXPECT_EQ(events[1]["_valueToSum"].asReal(), 2.5);
    EXPECT_EQ(session->insightsState()->inFlightEventCount(), 0u);

    // A 400 answer drops the batch: the upload counts, but no event stays in flight.
    service->setActivitiesStatus(400);
    KLInsights::logEvent("refused");
    flushAndWait(2);
    EXPECT_EQ(session->insightsState()->inFlightEventCount(), 0u);

    // A 500 answer keeps the event: one stays in flight for the next flush.
    service->setActivitiesStatus(500);
    KLInsights::logEvent("kept");
    flushAndWait(3);
    EXPECT_EQ(session->insightsState()->inFlightEventCount(), 1u);

    // The next flush resends "kept" as the fourth upload and empties the in-flight list.
    service->setActivitiesStatus(200);
    flushAndWait(4);
    EXPECT_EQ(service->activityUploads()[3][0]["_eventName"].asString(), "kept");
    EXPECT_EQ(session->insightsState()->inFlightEventCount(), 0u);

    // Every upload to the activities path carries the session's token as a bearer header.
    for (const testsupport::HttpRequestRecord& r : service->requests()) {
        if (r.path == "/graph/4242/activities") {
            EXPECT_EQ(r.header("Authorization"), "Bearer " + *session->accessToken());
        }
    }
}

// Without an attribution or advertiser identifier (this desktop has
// neither) the install ping sends nothing.
TEST_F(KinlinkService, InstallPingSendsNothing) {
    std::optional<fnd::Error> error;
    bool called = false;
    // The callback runs before publishInstall returns; the checks below come without any run-loop
    // wait.
    KLSettings::publishInstall(std::nullopt, [&](const fnd::Value&, const std::optional<fnd::Error>& e) {
        called = true;
        error = e;
    });
    ASSERT_TRUE(called);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, KLLibraryErrorInstallPing);
    // The failed publish switches automatic publishing off.
    EXPECT_FALSE(KLSettings::shouldAutoPublishInstall());
    KLSettings::setShouldAutoPublishInstall(true);
    // Two automatic publishes after switching it back on; after 0.3 seconds of run loop the flag
    // is off again and the service has received no request.
    KLSettings::autoPublishInstall(std::nullopt);
    KLSettings::autoPublishInstall(std::nullopt);
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(KLSettings::shouldAutoPublishInstall());
    EXPECT_EQ(service->requests().size(), 0u);
}

} // namespace
