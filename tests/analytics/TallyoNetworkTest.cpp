/*
 * Tests the analytics network layer: reachability status derived from raw flags, the watcher that
 * posts status-change notifications, which server URLs are accepted, the ad URLs derived from the
 * report URL, query escaping in request URLs, and the heart-beat timer. Tests control reachability
 * by setting override flags through the test API, then wait on the main run loop for the resulting
 * notifications. TearDown resets the shared network state and the heart-beater, clears the
 * override and drains the main loop, so every test starts from the same process-wide state.
 */
#include "analytics/TallyoHeartBeater.h"
#include "analytics/TallyoHttpAsyncTask.h"
#include "analytics/TallyoNetworkUtil.h"
#include "analytics/TallyoReachability.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "tests/support/TestSupport.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/foundation/NotificationCenterTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/net/ReachabilityTestApi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace analytics {
namespace {

class TallyoNetworkTest : public ::testing::Test {
protected:
    // The loop is drained last so that work the test already queued on the main loop runs here,
    // after the state is reset, rather than during the next test.
    void TearDown() override {
        TallyoTestApi::resetNetwork();
        TallyoTestApi::dropHeartBeater();
        net::ReachabilityTestApi::setOverrideFlags(std::nullopt);
        fnd::RunLoop::main().runUntilIdle();
    }
};

TEST_F(TallyoNetworkTest, FlagsGiveTheStatusOfTheTarget) {
    const auto internet = TallyoReachability::tallyoReachabilityForInternetConnection();
    const auto wifi = TallyoReachability::tallyoReachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    EXPECT_EQ(internet->key(), "InternetConnection");
    EXPECT_EQ(wifi->key(), "LocalWiFiConnection");
    // Each case pairs raw flags with the status expected from the internet target and from the
    // local Wi-Fi target. In this table, 0x2 alone reads as Wi-Fi for the internet target, adding
    // 0x40000 turns it into WWAN, and adding 0x1 or 0x8 makes it not reachable. The local Wi-Fi
    // target is reachable only for 0x20002.
    const struct {
        std::uint32_t flags;
        TallyoReachability::Status internet;
        TallyoReachability::Status wifi;
    } cases[] = {
        {0x0, TallyoReachability::NotReachable, TallyoReachability::NotReachable},
        {0x2, TallyoReachability::ReachableViaWiFi, TallyoReachability::NotReachable},
        {0x2 | 0x4, TallyoReachability::ReachableViaWiFi, TallyoReachability::NotReachable},
        {0x2 | 0x4 | 0x1, TallyoReachability::NotReachable, TallyoReachability::NotReachable},
        {0x2 | 0x40000, TallyoReachability::ReachableViaWWAN, TallyoReachability::NotReachable},
        {0x2 | 0x8, TallyoReachability::NotReachable, TallyoReachability::NotReachable},
        {0x20002, TallyoReachability::ReachableViaWiFi, TallyoReachability::ReachableViaWiFi},
    };
    for (const auto& c : cases) {
        // The flags are streamed in hex into the failure message, so a failing case names itself.
        EXPECT_EQ(internet->tallyoNetworkStatusForFlags(c.flags), c.internet) << std::hex << c.flags;
        EXPECT_EQ(wifi->tallyoNetworkStatusForFlags(c.flags), c.wifi) << std::hex << c.flags;
    }
    // inet_pton stores the address in s_addr in network byte order. The key built from it reads
    // back as dotted text, and a reachability built from the address must compare equal to one
    // built from the same text used as a host name.
    in_addr address{};
    inet_pton(AF_INET, "10.1.2.3", &address);
    EXPECT_EQ(TallyoReachability::tallyoMakeAddressKey(address.s_addr), "10.1.2.3");
    EXPECT_TRUE(
        TallyoReachability::tallyoReachabilityWithAddress(address.s_addr)
            ->isTallyoReachabilityEqual(*TallyoReachability::tallyoReachabilityWithHostName("10.1.2.3")));
}

TEST_F(TallyoNetworkTest, WatchFollowsReachabilityChangesOnce) {
    // The override is set before initialization, so networkStatus still reads None while
    // isNetworkReachable already reports true. A server URL is set next, and only after
    // initNetworkReachability does 0x2 | 0x40000 show up as Cellular.
    net::ReachabilityTestApi::setOverrideFlags(0x2 | 0x40000);
    EXPECT_EQ(TallyoNetworkUtil::networkStatus(), TallyoNetworkUtil::None);
    EXPECT_TRUE(TallyoNetworkUtil::isNetworkReachable());
    ASSERT_TRUE(TallyoNetworkUtil::setServerURL("https://reports.example.com/aas.do"));
    TallyoNetworkUtil::initNetworkReachability();
    EXPECT_EQ(TallyoNetworkUtil::networkStatus(), TallyoNetworkUtil::Cellular);

    auto& center = fnd::NotificationCenter::defaultCenter();
    // The count is taken before a second initNetworkReachability, and the assertion after it
    // proves that no second observer was added.
    const std::size_t observers = fnd::NotificationCenterTestApi::observerCount(center);
    TallyoNetworkUtil::initNetworkReachability();
    EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), observers);

    int statusPosts = 0;
    // The observer only listens to the utility's own sender. Each flag change must post one
    // notification, so the waits count to 1 and then 2, each bounded by the 5 passed to runUntil.
    const auto token = center.addObserver(TallyoNetworkUtil::kStatusChangedNotification,
                                          TallyoNetworkUtil::notificationSender(),
                                          [&](const fnd::Notification&) { ++statusPosts; });
    net::ReachabilityTestApi::setOverrideFlags(0);
    fnd::RunLoop::main().runUntil([&] { return statusPosts == 1; }, 5);
    EXPECT_EQ(TallyoNetworkUtil::networkStatus(), TallyoNetworkUtil::None);
    EXPECT_FALSE(TallyoNetworkUtil::isNetworkReachable());
    net::ReachabilityTestApi::setOverrideFlags(0x2);
    fnd::RunLoop::main().runUntil([&] { return statusPosts == 2; }, 5);
    EXPECT_EQ(TallyoNetworkUtil::networkStatus(), TallyoNetworkUtil::WiFi);
    EXPECT_TRUE(TallyoNetworkUtil::isNetworkReachable());
    center.removeObserver(token);
}

TEST_F(TallyoNetworkTest, ReportsGoOverHttpsOrToThisMachineOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://reports.example.com/aas.do", true},
        {"http://127.0.0.1:8080/aas.do", true},
        {"http://localhost/aas.do", true},
        {"http://reports.example.com/aas.do", false},
        {"https://user:pw@reports.example.com/aas.do", false},
        {"ftp://127.0.0.1/aas.do", false},
        {"not a url", false},
    };
    for (const auto& [url, acceptable] : cases)
        EXPECT_EQ(TallyoNetworkUtil::isAcceptableServerURL(url), acceptable) << url;

    ASSERT_TRUE(TallyoNetworkUtil::setServerURL("https://reports.example.com/aas.do"));
    // A refused URL leaves the earlier one in place, and turning secure transport off does not
    // downgrade https to a remote host.
    EXPECT_FALSE(TallyoNetworkUtil::setServerURL("http://reports.example.com/aas.do"));
    TallyoNetworkUtil::setSecureTransportEnabled(false);
    EXPECT_EQ(TallyoNetworkUtil::serverURL(), "https://reports.example.com/aas.do");

    // For a local host, the secure-transport switch rewrites the scheme in both directions.
    ASSERT_TRUE(TallyoNetworkUtil::setServerURL("https://127.0.0.1:9/aas.do"));
    TallyoNetworkUtil::setSecureTransportEnabled(false);
    EXPECT_EQ(TallyoNetworkUtil::serverURL(), "http://127.0.0.1:9/aas.do");
    TallyoNetworkUtil::setSecureTransportEnabled(true);
    EXPECT_EQ(TallyoNetworkUtil::serverURL(), "https://127.0.0.1:9/aas.do");
}

// The ad service's URLs sit beside the report URL until set, under the same
// rule.
TEST_F(TallyoNetworkTest, AdURLsFollowTheReportHostUntilSet) {
    EXPECT_EQ(TallyoNetworkUtil::adServerUrl(), "");
    // Once a report URL is set, the ad URLs keep its scheme, host and port and replace the path
    // and query with their own paths.
    ASSERT_TRUE(TallyoNetworkUtil::setServerURL("https://127.0.0.1:8443/aas.do?k=1"));
    EXPECT_EQ(TallyoNetworkUtil::adServerUrl(), "https://127.0.0.1:8443/v3/getAds.do");
    EXPECT_EQ(TallyoNetworkUtil::adLogServerUrl(), "https://127.0.0.1:8443/postAdLog.do");
    TallyoNetworkUtil::setSecureTransportEnabled(false);
    EXPECT_EQ(TallyoNetworkUtil::adServerUrl(), "http://127.0.0.1:8443/v3/getAds.do");

    // Explicit ad URLs pass the same acceptance rule. The https ad URL is kept. The http ad-log
    // URL to a remote host is refused, so the ad-log URL goes on following the local report host,
    // now over http because secure transport was turned off above.
    EXPECT_TRUE(TallyoNetworkUtil::setAdServerUrl("https://ads.example.com/v3/getAds.do"));
    EXPECT_FALSE(TallyoNetworkUtil::setAdLogServerUrl("http://ads.example.com/postAdLog.do"));
    EXPECT_EQ(TallyoNetworkUtil::adServerUrl(), "https://ads.example.com/v3/getAds.do");
    EXPECT_EQ(TallyoNetworkUtil::adLogServerUrl(), "http://127.0.0.1:8443/postAdLog.do");
    // After a new report URL, the explicitly set ad URL stays put while the ad-log URL moves to
    // the new host. That host is remote, so the URL stays https even with secure transport off.
    ASSERT_TRUE(TallyoNetworkUtil::setServerURL("https://reports.example.com/aas.do"));
    EXPECT_EQ(TallyoNetworkUtil::adServerUrl(), "https://ads.example.com/v3/getAds.do");
    EXPECT_EQ(TallyoNetworkUtil::adLogServerUrl(), "https://reports.example.com/postAdLog.do");
}

// Outside values cannot add parameters or change the path: keys and values
// are escaped; the port is written unless it is 0 or 80.
TEST(TallyoRequestURLTest, QueriesAreEscapedAndPortsWrittenWhenNotTheDefault) {
    using T = TallyoHttpAsyncTask;
    // Reserved characters in keys and values are percent-encoded and numbers are written as text.
    // For example, "x&y=z" becomes x%26y%3Dz, so a value can never begin a new parameter.
    EXPECT_EQ(T::queryDictionaryToString({{"a", "1"}, {"b c", "x&y=z"}, {"n", 7}}),
              "a=1&b%20c=x%26y%3Dz&n=7");
    EXPECT_EQ(T::queryDictionaryToString({{"q", "/?#[]@!$'()*+,;%"}}),
              "q=%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2B%2C%3B%25");
    // The cases show that an empty protocol yields http, that ports 0 and 80 are left out, and
    // that 443 is still written even with https.
    const struct {
        const char* protocol;
        int port;
        fnd::Dictionary query;
        const char* url;
    } cases[] = {
        {"https", 0, {}, "https://reports.example.com/aas.do"},
        {"", 80, {}, "http://reports.example.com/aas.do"},
        {"http", 8080, {}, "http://reports.example.com:8080/aas.do"},
        {"https", 443, {{"k", "a b"}}, "https://reports.example.com:443/aas.do?k=a%20b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::urlWithProtocol(c.protocol, "reports.example.com", c.port, "aas.do", c.query), c.url);
}

TEST_F(TallyoNetworkTest, HeartBeatsEverySecondOnTheRunLoop) {
    auto& loop = fnd::RunLoop::main();
    // With the virtual clock, advance moves time without waiting: 3.5 seconds at a 1.0 interval
    // gives exactly 3 beats.
    fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow(), loop);
    int beats = 0;
    const auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        TallyoHeartBeater::kHeartBeatNotification, nullptr, [&](const fnd::Notification&) { ++beats; });
    const TallyoHeartBeater* first = TallyoHeartBeater::createAndStartInstance(1.0).get();
    // A second create returns the running instance and its 5.0 interval is ignored. The 3 beats
    // seen at 3.5 seconds show the 1.0 interval was kept.
    EXPECT_EQ(TallyoHeartBeater::createAndStartInstance(5.0).get(), first);
    fnd::RunLoopTestApi::advance(3.5, loop);
    EXPECT_EQ(beats, 3);
    TallyoTestApi::dropHeartBeater(); // releasing the instance stops its timer
    fnd::RunLoopTestApi::advance(3.0, loop);
    EXPECT_EQ(beats, 3);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
} // namespace analytics
