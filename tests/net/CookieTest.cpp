#include "platform/foundation/Environment.h"
#include "platform/net/HTTPCookieStorage.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"

namespace {

using testsupport::HttpReply;

net::URL url(const char* text) {
    auto parsed = net::URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : net::URL();
}

TEST(HTTPCookieTest, ParsesSetCookieByTheRules) {
    const fnd::Date now = testsupport::fixedNow();
    struct Case {
        const char* header;
        const char* from;
        bool accepted;
        const char* domain = "";
        bool hostOnly = true;
        const char* path = "/";
        double expiresIn = 0; // seconds from now; 0 = session cookie
    };
    const Case cases[] = {
        {"sid=abc", "http://www.example.com/a/b/page", true, "www.example.com", true, "/a/b"},
        {"sid=abc; Path=/", "http://www.example.com/a/b/page", true, "www.example.com", true, "/"},
        {"sid=abc; Path=relative", "http://www.example.com/a/page", true, "www.example.com", true, "/a"},
        {"sid=abc; Domain=.Example.com", "http://www.example.com/", true, "example.com", false, "/"},
        {"sid=abc; Domain=other.com", "http://www.example.com/", false},
        {"sid=abc; Domain=com", "http://www.example.com/", false},
        {"sid=abc; Domain=ample.com", "http://www.example.com/", false},
        {"sid=abc; Secure", "http://www.example.com/", false},
        {"sid=abc; Secure; HttpOnly", "https://www.example.com/", true, "www.example.com", true, "/"},
        {"sid=abc; Max-Age=60", "http://h.example/", true, "h.example", true, "/", 60},
        {"sid=abc; Expires=Mon, 16 Mar 2026 12:00:00 GMT", "http://h.example/", true, "h.example", true, "/",
         86400},
        {"sid=abc; Expires=Mon, 16 Mar 2026 12:00:00 GMT; Max-Age=10", "http://h.example/", true, "h.example",
         true, "/", 10},
        {"no-equals-sign", "http://h.example/", false},
        {"=value-without-name", "http://h.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto cookie = net::HTTPCookie::parse(c.header, url(c.from), now);
        ASSERT_EQ(cookie.has_value(), c.accepted);
        if (!cookie)
            continue;
        EXPECT_EQ(cookie->name, "sid");
        EXPECT_EQ(cookie->value, "abc");
        EXPECT_EQ(cookie->domain, c.domain);
        EXPECT_EQ(cookie->hostOnly, c.hostOnly);
        EXPECT_EQ(cookie->path, c.path);
        if (c.expiresIn == 0)
            EXPECT_FALSE(cookie->expiresDate);
        else
            EXPECT_EQ(cookie->expiresDate, now.addingTimeInterval(c.expiresIn));
    }
}

TEST(HTTPCookieTest, MatchesHostPathAndScheme) {
    const fnd::Date now = testsupport::fixedNow();
    auto hostOnly = *net::HTTPCookie::parse("a=1; Path=/account", url("http://example.com/"), now);
    auto domain = *net::HTTPCookie::parse("b=2; Domain=example.com", url("http://example.com/"), now);
    auto secure = *net::HTTPCookie::parse("c=3; Secure", url("https://example.com/"), now);
    const std::tuple<const net::HTTPCookie*, const char*, bool> cases[] = {
        {&hostOnly, "http://example.com/account", true},
        {&hostOnly, "http://example.com/account/settings", true},
        {&hostOnly, "http://example.com/accounting", false},
        {&hostOnly, "http://example.com/", false},
        {&hostOnly, "http://www.example.com/account", false},
        {&domain, "http://www.example.com/", true},
        {&domain, "http://badexample.com/", false},
        {&secure, "http://example.com/", false},
        {&secure, "https://example.com/x", true},
    };
    for (const auto& [cookie, target, expected] : cases)
        EXPECT_EQ(cookie->matches(url(target)), expected) << cookie->name << " for " << target;
}

class CookieStorageTest : public ::testing::Test {
protected:
    void SetUp() override { storage.removeAllCookies(); }
    void TearDown() override { storage.removeAllCookies(); }

    net::HTTPCookieStorage& storage = net::HTTPCookieStorage::shared();
    testsupport::HttpTestServer server;
};

TEST_F(CookieStorageTest, CookiesSetByAResponseGoBackOnMatchingRequests) {
    server.on("GET", "/login",
              HttpReply::text("in")
                  .withHeader("Set-Cookie", "session=abc; Path=/")
                  .withHeader("Set-Cookie", "scoped=1; Path=/account; Max-Age=60"));
    server.on("GET", "/account/page", HttpReply::text("page"));
    server.on("GET", "/other", HttpReply::text("other"));
    server.on("GET", "/logout",
              HttpReply::text("out").withHeader("Set-Cookie", "session=; Path=/; Max-Age=0"));

    auto recorder = std::make_shared<nettest::Recorder>();
    net::URLConnection::create(nettest::request(server, "/login"), recorder);
    ASSERT_TRUE(nettest::runUntilDone(*recorder));

    auto send = [&](const char* path, bool handleCookies = true) {
        auto req = nettest::request(server, path);
        req.setHTTPShouldHandleCookies(handleCookies);
        EXPECT_TRUE(net::URLConnection::sendSynchronousRequest(req));
        return server.requests().back().header("Cookie");
    };
    EXPECT_EQ(send("/account/page"), "scoped=1; session=abc"); // longer path first
    EXPECT_EQ(send("/other"), "session=abc");
    EXPECT_EQ(send("/other", false), "");

    {
        // A minute later the Max-Age cookie is gone.
        fnd::Environment later = testsupport::fixedEnvironment();
        later.clock = [] { return testsupport::fixedNow().addingTimeInterval(61); };
        fnd::ScopedEnvironment scope(later);
        EXPECT_EQ(send("/account/page"), "session=abc");
    }

    send("/logout"); // an expired cookie deletes the stored one
    EXPECT_EQ(send("/other"), "");
    EXPECT_TRUE(storage.cookies().empty());
}

TEST_F(CookieStorageTest, CookiesFromARedirectAreStoredAndSentToItsTarget) {
    server.on("GET", "/hop", HttpReply::redirect("/landed").withHeader("Set-Cookie", "hop=1"));
    server.on("GET", "/landed", HttpReply::text("ok"));
    ASSERT_TRUE(net::URLConnection::sendSynchronousRequest(nettest::request(server, "/hop")));
    EXPECT_EQ(server.requests().back().header("Cookie"), "hop=1");
}

} // namespace
