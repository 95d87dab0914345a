#include "platform/net/LoopbackRedirectListener.h"

#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The browser comes back to the listener's path: its query reaches the
// handler once, on the main loop; other paths are not it.
TEST(LoopbackRedirectListener, HandsTheQueryOfItsPathToTheMainLoop) {
    std::vector<std::string> queries;
    auto listener =
        net::LoopbackRedirectListener::start("authorize", "You can close <this> page.",
                                             [&](const std::string& query) { queries.push_back(query); });
    ASSERT_TRUE(listener);
    const std::string base = (*listener)->redirectURL();
    EXPECT_TRUE(base.starts_with("http://127.0.0.1:"));
    EXPECT_TRUE(base.ends_with("/authorize"));

    net::URLResponse response;
    auto other = net::URLConnection::sendSynchronousRequest(
        net::URLRequest(*net::URL::parse(base.substr(0, base.size() - 9) + "/authorizeX?a=1")), &response);
    ASSERT_TRUE(other);
    EXPECT_EQ(response.statusCode(), 404);
    EXPECT_FALSE((*listener)->answered());

    auto page = net::URLConnection::sendSynchronousRequest(
        net::URLRequest(*net::URL::parse(base + "?access_token=abc&state=s1")), &response);
    ASSERT_TRUE(page);
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_NE(std::string(page->begin(), page->end()).find("You can close &lt;this&gt; page."),
              std::string::npos);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return !queries.empty(); }, 5));
    EXPECT_EQ(queries, std::vector<std::string>{"access_token=abc&state=s1"});
    EXPECT_TRUE((*listener)->answered());
}

} // namespace
