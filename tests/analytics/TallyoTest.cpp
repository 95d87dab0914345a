#include "analytics/Tallyo.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

class TallyoTest : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        analytics::Tallyo::startNewSession();
    }
    void TearDown() override { analytics::Tallyo::startNewSession(); }
};

TEST_F(TallyoTest, RecordsEventsWithParametersInOrder) {
    analytics::Tallyo::logEvent("Metadata", fnd::Dictionary{{"AB", 3}, {"KL", 0}});
    analytics::Tallyo::logEvent("Opened");

    auto events = analytics::Tallyo::sessionEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "Metadata");
    EXPECT_EQ(events[0].parameters.get("AB"), fnd::Value(3));
    EXPECT_EQ(events[0].parameters.get("KL"), fnd::Value(0));
    EXPECT_EQ(events[0].time, testsupport::fixedNow());
    EXPECT_EQ(events[1].name, "Opened");
    EXPECT_TRUE(events[1].parameters.empty());

    analytics::Tallyo::startNewSession();
    EXPECT_TRUE(analytics::Tallyo::sessionEvents().empty());
}

TEST_F(TallyoTest, SessionKeepsTheNewestEventsUpToItsBound) {
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < analytics::Tallyo::kMaxSessionEvents + extra; ++i)
        analytics::Tallyo::logEvent("E" + std::to_string(i));
    auto events = analytics::Tallyo::sessionEvents();
    ASSERT_EQ(events.size(), analytics::Tallyo::kMaxSessionEvents);
    EXPECT_EQ(events.front().name, "E" + std::to_string(extra));
    EXPECT_EQ(events.back().name, "E" + std::to_string(analytics::Tallyo::kMaxSessionEvents + extra - 1));
}

TEST_F(TallyoTest, ConcurrentLoggingLosesNothing) {
    constexpr int kThreads = 4, kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                analytics::Tallyo::logEvent("T", fnd::Dictionary{{"thread", t}, {"i", i}});
        });
    for (auto& thread : threads)
        thread.join();
    auto events = analytics::Tallyo::sessionEvents();
    ASSERT_EQ(events.size(), std::size_t(kThreads * kPerThread));
    // Each thread's events keep their order.
    std::vector<int> next(kThreads, 0);
    for (const auto& e : events) {
        int t = static_cast<int>(e.parameters.get("thread").asInteger());
        EXPECT_EQ(e.parameters.get("i").asInteger(), next[t]++);
    }
}

} // namespace
