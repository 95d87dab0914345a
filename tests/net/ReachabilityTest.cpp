#include "platform/net/Reachability.h"

#include "platform/foundation/RunLoop.h"
#include "tests/support/net/ReachabilityTestApi.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void TearDown() override { net::ReachabilityTestApi::setOverride(std::nullopt); }
};

TEST_F(ReachabilityTest, LoopbackIsReachableWithoutAnOverride) {
    net::ReachabilityTestApi::setOverride(std::nullopt);
    for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
        auto target = net::Reachability::forHost(host);
        EXPECT_EQ(target->flags(),
                  net::kReachabilityReachable | net::kReachabilityIsLocalAddress | net::kReachabilityIsDirect)
            << host;
    }
}

TEST_F(ReachabilityTest, OverrideDecidesAndStartedNotifiersHearOfChanges) {
    net::ReachabilityTestApi::setOverride(true);
    auto target = net::Reachability::forHost("graph.example.com");
    auto stopped = net::Reachability::forInternetConnection();
    EXPECT_TRUE(target->isReachable());
    EXPECT_EQ(target->flags(), net::kReachabilityReachable);

    std::vector<std::uint32_t> seen;
    bool onMain = true;
    target->setCallback([&](net::Reachability& r, std::uint32_t flags) {
        onMain = onMain && fnd::RunLoop::isMainThread();
        EXPECT_EQ(&r, target.get());
        seen.push_back(flags);
    });
    bool stoppedCalled = false;
    stopped->setCallback([&](net::Reachability&, std::uint32_t) { stoppedCalled = true; });
    target->startNotifier();
    stopped->startNotifier();
    stopped->stopNotifier();

    net::ReachabilityTestApi::setOverride(false);
    EXPECT_FALSE(target->isReachable());
    net::ReachabilityTestApi::setOverride(false); // no change, no call
    net::ReachabilityTestApi::setOverride(true);
    fnd::RunLoop::main().runUntil([&] { return seen.size() >= 2; }, 2.0);
    fnd::RunLoop::main().runUntilIdle();

    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, net::kReachabilityReachable}));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(stoppedCalled);
    target->stopNotifier();
}

} // namespace
