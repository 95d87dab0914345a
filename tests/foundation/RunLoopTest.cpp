#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using fnd::Date;
using fnd::RunLoop;
using fnd::Timer;

namespace {

// The main loop bound to the test's thread, empty, on a virtual clock at the
// fixed "now".
class RunLoopTest : public testing::Test {
protected:
    void SetUp() override {
        loop().reset();
        loop().bindToCurrentThread();
        loop().useVirtualClock(start_);
    }
    void TearDown() override { loop().reset(); }

    static RunLoop& loop() { return RunLoop::main(); }
    // Seconds since the start, by the environment's clock.
    double elapsed() const { return fnd::now().timeIntervalSince(start_); }

    const Date start_ = testsupport::fixedNow();
};

TEST_F(RunLoopTest, OneShotTimerFiresOnceAtItsDate) {
    std::vector<double> fired;
    auto timer = loop().scheduleTimer(5, false, [&](Timer&) { fired.push_back(elapsed()); });
    EXPECT_EQ(timer->fireDate(), start_.addingTimeInterval(5));
    loop().advance(4.9);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(timer->isValid());
    loop().advance(0.1);
    loop().advance(10);
    EXPECT_EQ(fired, std::vector<double>{5.0});
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerFiresEveryPeriodUntilInvalidated) {
    std::vector<double> fired;
    auto timer = loop().scheduleTimer(2, true, [&](Timer&) { fired.push_back(elapsed()); });
    loop().advance(7);
    EXPECT_EQ(fired, (std::vector<double>{2, 4, 6}));
    EXPECT_DOUBLE_EQ(elapsed(), 7);
    EXPECT_EQ(timer->fireDate(), start_.addingTimeInterval(8));
    timer->invalidate();
    loop().advance(10);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, TimerMayInvalidateItselfAndDroppedHandlesStillFire) {
    int count = 0;
    loop().scheduleTimer(1, true, [&](Timer& t) {
        if (++count == 3)
            t.invalidate();
    });
    loop().advance(100);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, TimersFireInDateOrderThenSchedulingOrder) {
    std::string order;
    loop().scheduleTimer(3, false, [&](Timer&) { order += 'A'; });
    loop().scheduleTimer(3, false, [&](Timer&) { order += 'B'; });
    loop().scheduleTimer(1, false, [&](Timer&) { order += 'C'; });
    loop().scheduleTimer(3, false, [&](Timer&) { order += 'D'; });
    // Scheduled from a callback at t=1, due at t=2: before A, B and D.
    loop().scheduleTimer(1, false,
                         [&](Timer&) { loop().scheduleTimer(1, false, [&](Timer&) { order += 'E'; }); });
    loop().advance(10);
    EXPECT_EQ(order, "CEABD");
}

TEST_F(RunLoopTest, TasksPostedByTimersRunBeforeLaterTimers) {
    std::vector<std::string> log;
    loop().scheduleTimer(1, false, [&](Timer&) {
        loop().post([&] { log.push_back("task@" + std::to_string(int(elapsed()))); });
    });
    loop().scheduleTimer(2, false, [&](Timer&) { log.push_back("timer@" + std::to_string(int(elapsed()))); });
    loop().advance(5);
    EXPECT_EQ(log, (std::vector<std::string>{"task@1", "timer@2"}));
}

TEST_F(RunLoopTest, PerformAfterRunsUnlessCancelled) {
    std::string ran;
    auto a = loop().performAfter(2, [&] { ran += 'a'; });
    auto b = loop().performAfter(1, [&] { ran += 'b'; });
    EXPECT_NE(a, b);
    loop().cancelPerform(a);
    loop().advance(5);
    EXPECT_EQ(ran, "b");
    loop().cancelPerform(b); // already ran: nothing happens
    loop().cancelPerform(12345);
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, RunUntilIdleRunsReadyWorkInOrderWithoutWaitingForTimers) {
    std::string order;
    loop().scheduleTimer(0, false, [&](Timer&) { order += 'T'; });  // due now
    loop().scheduleTimer(60, false, [&](Timer&) { order += 'X'; }); // not due
    loop().post([&] {
        order += '1';
        loop().post([&] { order += '3'; });
    });
    loop().post([&] {
        order += '2';
        loop().runUntilIdle(); // nested: runs 3 (FIFO) before the due timer
    });
    auto t0 = std::chrono::steady_clock::now();
    loop().runUntilIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(order, "123T");
    EXPECT_EQ(loop().timerCount(), 1u);
}

TEST_F(RunLoopTest, VirtualClockKeepsTheRestOfTheEnvironment) {
    loop().advance(90);
    EXPECT_EQ(fnd::now(), start_.addingTimeInterval(90));
    EXPECT_EQ(fnd::currentTimeZoneName(), "Europe/Prague");
    EXPECT_EQ(loop().currentDate(), start_.addingTimeInterval(90));
    // Pending timers keep their remaining time across the switch.
    bool fired = false;
    loop().scheduleTimer(0.02, false, [&](Timer&) { fired = true; });
    loop().useRealClock();
    EXPECT_EQ(fnd::now(), testsupport::fixedNow()); // the clock from before
    EXPECT_TRUE(loop().runUntil([&] { return fired; }, 5));
}

TEST_F(RunLoopTest, IsMainThreadOnlyOnTheBoundThread) {
    EXPECT_TRUE(RunLoop::isMainThread());
    bool other = true;
    std::thread([&] { other = RunLoop::isMainThread(); }).join();
    EXPECT_FALSE(other);
}

// Real-clock behaviour: waiting, waking and timeouts.
class RealRunLoopTest : public RunLoopTest {
protected:
    void SetUp() override {
        RunLoopTest::SetUp();
        loop().useRealClock();
    }
};

TEST_F(RealRunLoopTest, PostFromAnotherThreadWakesASleepingRun) {
    // run() has no timeout and no polling: only the wake-up ends it.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop().post([&] { loop().stop(); });
    });
    loop().run();
    poster.join();

    std::atomic<bool> done{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop().post([&] { done = true; });
    });
    EXPECT_TRUE(loop().runUntil([&] { return done.load(); }, 10));
    setter.join();
}

TEST_F(RealRunLoopTest, RunUntilTimesOutAndTimersFireOnTheRealClock) {
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.02));
    int ticks = 0;
    auto timer = loop().scheduleTimer(0.005, true, [&](Timer&) { ++ticks; });
    EXPECT_TRUE(loop().runUntil([&] { return ticks >= 3; }, 10));
    timer->invalidate();
    // A stop() when nothing runs is not kept for the next run.
    loop().stop();
    bool posted = false;
    loop().post([&] { posted = true; });
    EXPECT_TRUE(loop().runUntil([&] { return posted; }, 10));
}

TEST_F(RealRunLoopTest, StopEndsTheInnermostRun) {
    std::string log;
    loop().post([&] {
        loop().post([&] { loop().stop(); });
        loop().run(); // nested, ended by the stop above
        log += "inner;";
        loop().stop();
    });
    loop().run();
    log += "outer";
    EXPECT_EQ(log, "inner;outer");
}

} // namespace
