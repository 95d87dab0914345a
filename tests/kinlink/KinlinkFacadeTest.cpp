/*
 * Tests the Kinlink facade against the fake service, plus two helpers for frictionless requests.
 * The fixture creates the facade with the fake app's id and one FacadeLog, which serves as both
 * session delegate and request delegate. It records session events as strings and successful
 * results as JSON values. The me() helper sends a Graph request for "me" and waits for either a
 * result or an invalidation. Tokens are set either from outside (setAccessToken plus
 * setExpirationDate) or through klDialogLogin. Extensions are counted from the fake server's
 * request count on the extension endpoint, so tests see what was actually sent.
 */
#include "kinlink/src/KLFrictionlessRecipientCache.h"
#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/Kinlink.h"
#include "platform/net/HTTPCookieStorage.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace kinlink;

// What the facade and its requests told their delegates.
class FacadeLog : public KLSessionDelegate, public KLRequestDelegate {
public:
    std::vector<std::string> calls;
    fnd::Array loaded;
    void klDidLogin() override { calls.push_back("login"); }
    // A cancelled login and a failed one are told apart, so the tests can check which of the two
    // was reported.
    void klDidNotLogin(bool cancelled) override { calls.push_back(cancelled ? "cancelled" : "failed"); }
    void klDidExtendToken(const std::string&, const std::optional<fnd::Date>&) override {
        calls.push_back("extended");
    }
    void klDidLogout() override { calls.push_back("logout"); }
    void klSessionInvalidated() override { calls.push_back("invalidated"); }
    // Results go to loaded, not calls, so calls stays a plain list of session events and failures.
    void requestDidLoad(KLRequest&, const KLGraphItem& result) override {
        loaded.push_back(result.jsonValue());
    }
    void requestDidFailWithError(KLRequest&, const fnd::Error& error) override {
        // The failure code is appended; a facade that goes away leaves "failed 1" here.
        calls.push_back("failed " + std::to_string(error.code));
    }
};

class KinlinkFacadeTest : public kltest::KinlinkServiceTest {
protected:
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        log = std::make_shared<FacadeLog>();
        // The same log later serves as the request delegate in me(), so session events and request
        // outcomes end up in one place.
        facade = Kinlink::create(FakeKinlinkServiceApp(), std::nullopt, log);
    }
    static std::string FakeKinlinkServiceApp() { return testsupport::FakeKinlinkService::kAppID; }
    // A Graph request through the facade, waited for.
    fnd::Value me() {
        // Counting results before sending ensures an earlier answer is not taken for this one; an
        // empty Value comes back when invalidation ended the wait instead.
        const std::size_t before = log->loaded.size();
        facade->requestWithGraphPath("me", log);
        EXPECT_TRUE(runUntil([&] { return log->loaded.size() > before || invalidated(); }));
        return log->loaded.size() > before ? log->loaded.back() : fnd::Value();
    }
    // Invalidation counts only when it is the latest recorded event.
    bool invalidated() const { return !log->calls.empty() && log->calls.back() == "invalidated"; }
    std::size_t extensions() const {
        // Counts the requests the fake server received on the extension endpoint, which shows
        // whether an extension was sent rather than only whether the delegate heard of one.
        return service->server().requestCount("/rest/method/auth.extendSSOAccessToken");
    }

    std::shared_ptr<FacadeLog> log;
    std::shared_ptr<Kinlink> facade;
};

// A token set from outside is carried by a new session before the next
// request (and, never updated by a login, extended at once).
TEST_F(KinlinkFacadeTest, ATokenSetFromOutsideRebuildsTheSession) {
    std::vector<std::string> observed;
    // The observer hears each property twice, with prior true before the change and false after,
    // so the expected list pairs "will" and "did" per property in setting order.
    facade->setPropertyObserver([&](std::string_view key, bool prior) {
        observed.push_back(std::string(prior ? "will " : "did ") + std::string(key));
    });
    const std::string token = service->issueToken("1002");
    facade->setAccessToken(token);
    facade->setExpirationDate(now.addingTimeInterval(3600));
    EXPECT_EQ(observed, (std::vector<std::string>{"will accessToken", "did accessToken",
                                                  "will expirationDate", "did expirationDate"}));
    EXPECT_TRUE(facade->isSessionValid());
    EXPECT_EQ(me()["id"].asString(), "1002");
    ASSERT_TRUE(facade->session());
    EXPECT_TRUE(facade->session()->isOpen());
    // A token set from outside is extended exactly once. The facade and its session then hold the
    // same new token, different from the one set but for the same user.
    EXPECT_TRUE(runUntil([&] { return std::count(log->calls.begin(), log->calls.end(), "extended") == 1; }));
    EXPECT_EQ(facade->session()->accessToken(), facade->accessToken());
    EXPECT_NE(facade->accessToken(), token);
    EXPECT_EQ(service->userOfToken(*facade->accessToken()), "1002");
    EXPECT_FALSE(facade->hasUpdatedAccessToken());
}

// The token is extended once 24 whole hours passed since it was last set.
TEST_F(KinlinkFacadeTest, TheTokenIsExtendedAfterADay) {
    // Logs in with a 60-day expiry. At 23 hours 59 minutes no extension is sent; one more minute
    // makes 24 hours and the next request triggers it.
    facade->klDialogLogin(service->issueToken("1001"), now.addingTimeInterval(60 * 86400));
    EXPECT_EQ(log->calls, std::vector<std::string>{"login"});
    const std::string first = *facade->accessToken();
    now = now.addingTimeInterval(23 * 3600 + 59 * 60);
    me();
    EXPECT_EQ(extensions(), 0u);
    now = now.addingTimeInterval(60);
    me();
    ASSERT_TRUE(runUntil([&] { return std::count(log->calls.begin(), log->calls.end(), "extended") == 1; }));
    EXPECT_EQ(extensions(), 1u);
    EXPECT_NE(facade->accessToken(), first);
    EXPECT_EQ(service->userOfToken(*facade->accessToken()), "1001");
    // A later request does not extend again: the server's count stays at one.
    EXPECT_EQ(me()["id"].asString(), "1001");
    EXPECT_EQ(extensions(), 1u);
}

// Logging out ends the session, the token, the dialog host's cookies and
// the frictionless list; a request whose session expired invalidates it.
TEST_F(KinlinkFacadeTest, LogoutAndAnExpiredSession) {
    const std::string token = service->issueToken("1001");
    facade->setAccessToken(token);
    facade->setExpirationDate(now.addingTimeInterval(3600));
    service->setFrictionlessRecipients({"1002"});
    // Enabling frictionless requests fetches the recipient list from the service, so the test
    // waits until "1002" is known.
    facade->enableFrictionlessRequests();
    ASSERT_TRUE(runUntil([&] { return facade->isFrictionlessEnabledForRecipient("1002"); }));
    std::optional<net::URL> dialogHost = net::URL::parse(service->url("/dialog/"));
    // A cookie for the dialog host makes logout's clearing of those cookies observable.
    net::HTTPCookieStorage::shared().setCookiesFromResponseHeaders({{"Set-Cookie", "s=1; Path=/"}},
                                                                   *dialogHost);
    ASSERT_EQ(net::HTTPCookieStorage::shared().cookiesForURL(*dialogHost).size(), 1u);

    facade->logout();
    ASSERT_FALSE(log->calls.empty());
    EXPECT_EQ(log->calls.back(), "logout");
    EXPECT_FALSE(facade->accessToken());
    EXPECT_FALSE(facade->isSessionValid());
    EXPECT_FALSE(facade->isFrictionlessEnabledForRecipient("1002"));
    EXPECT_TRUE(net::HTTPCookieStorage::shared().cookiesForURL(*dialogHost).empty());

    const std::string second = service->issueToken("1001");
    facade->klDialogLogin(second, now.addingTimeInterval(3600));
    // The server expires the new token, so the next request fails in a way that invalidates the
    // session and clears the facade's token.
    service->expireToken(second);
    me();
    EXPECT_TRUE(runUntil([&] { return invalidated(); }));
    EXPECT_FALSE(facade->accessToken());
}

// A facade that goes away cancels what it still has in flight: its
// delegates hear the cancellation, and nothing it started outlives it.
TEST_F(KinlinkFacadeTest, AFacadeThatGoesAwayCancelsItsRequests) {
    facade->setAccessToken(service->issueToken("1001"));
    facade->setExpirationDate(now.addingTimeInterval(3600));
    std::shared_ptr<KLRequest> request = facade->requestWithGraphPath("me", log);
    // A weak pointer lets the test see whether anything still keeps the session alive at the end.
    std::weak_ptr<KLSession> session = request->session();
    ASSERT_TRUE(request->isLoading());
    // Releasing the facade cancels at once: before reset returns, the request has stopped loading
    // and the delegate has heard failure code 1.
    facade.reset();
    EXPECT_FALSE(request->isLoading());
    ASSERT_FALSE(log->calls.empty());
    EXPECT_EQ(log->calls.back(), "failed 1");
    request.reset();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(log->loaded.empty());
    // Once the request is dropped and the run loop drained, no result has arrived and the session
    // is gone.
    EXPECT_TRUE(session.expired());
}

TEST(KLFrictionlessRequestSettingsTest, RecipientsCompareAsTrimmedTextAndNumbers) {
    KLFrictionlessRequestSettings settings;
    // The second id is 2^53 + 1, which a double cannot hold, so matching it needs exact number
    // handling.
    settings.updateRecipientCacheWithRecipients({"1001", "9007199254740993"});
    struct Case {
        fnd::Array recipients;
        bool enabled;
    } cases[] = {
        {{}, true},
        {{"1001"}, true},
        {{" 1001\t"}, true},
        {{fnd::Decimal{"9007199254740993"}, "1001"}, true},
        {{1001, "1002"}, false},
        {{"100"}, false},
    };
    // Every recipient must be cached. An empty list passes, surrounding whitespace is trimmed, and
    // a Decimal matches the same digits as text. 1001 next to the unknown 1002 fails, and "100"
    // does not match "1001" by prefix.
    for (const Case& c : cases)
        EXPECT_EQ(settings.isFrictionlessEnabledForRecipients(c.recipients), c.enabled)
            << fnd::Value(c.recipients).description();
    // The "threadsafe" style runs the death test in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A dictionary among the recipients aborts with an invalid-argument message naming its class.
    EXPECT_DEATH((void)settings.isFrictionlessEnabledForRecipients({"1001", fnd::Dictionary{}}),
                 "NSInvalidArgumentException: items in klids must be NSString or NSNumber "
                 "\\(invalid class: NSDictionary\\)");
}

// The app-request dialog asks for frictionless sending, and stays invisible
// only when every recipient in "to" (a JSON array or a list) is frictionless.
TEST(KLFrictionlessRecipientCacheTest, TheRequestDialogIsInvisibleOnlyForFrictionlessRecipients) {
    KLFrictionlessRecipientCache cache;
    cache.setRecipientIDs({"1", "3"});
    struct Case {
        const char* dialog;
        std::optional<std::string> to;
        bool invisible;
    } cases[] = {
        {"apprequests", "1,2", false},
        {"apprequests", "1,3", true},
        {"apprequests", R"(["1",3])", true},
        {"apprequests", std::nullopt, false},
        {"feed", "1", false},
    };
    for (const Case& c : cases) {
        fnd::Dictionary parameters;
        if (c.to)
            parameters.set("to", *c.to);
        // Each dialog passes through the cache before it is shown. Only "apprequests" gets a
        // "frictionless" parameter, and it is invisible only when every id in "to" is cached:
        // "1,2" fails on 2, and a JSON array mixing a string and a number passes.
        cache.webDialogsWillPresentDialog(c.dialog, parameters, nullptr);
        EXPECT_EQ(cache.frictionlessShouldMakeViewInvisible(), c.invisible)
            << c.dialog << " " << c.to.value_or("-");
        EXPECT_EQ(parameters.contains("frictionless"), std::string(c.dialog) == "apprequests");
    }
}

} // namespace
