#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <gtest/gtest.h>
#include <stdexcept>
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
        fnd::RunLoopTestApi::reset(loop());
        loop().bindToCurrentThread();
        fnd::RunLoopTestApi::useVirtualClock(start_, loop());
    }
    void TearDown() override { fnd::RunLoopTestApi::reset(loop()); }

    static RunLoop& loop() { return RunLoop::main(); }
    // Seconds since the start, by the environment's clock.
    double elapsed() const { return fnd::now().timeIntervalSince(start_); }

    const Date start_ = testsupport::fixedNow();
};

TEST_F(RunLoopTest, OneShotTimerFiresOnceAtItsDate) {
    std::vector<double> fired;
    auto timer = loop().scheduleTimer(5, false, [&](Timer&) { fired.push_back(elapsed()); });
    EXPECT_EQ(timer->fireDate(), start_.addingTimeInterval(5));
    fnd::RunLoopTestApi::advance(4.9, loop());
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(timer->isValid());
    fnd::RunLoopTestApi::advance(0.1, loop());
    fnd::RunLoopTestApi::advance(10, loop());
    EXPECT_EQ(fired, std::vector<double>{5.0});
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(fnd::RunLoopTestApi::timerCount(loop()), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerFiresEveryPeriodUntilInvalidated) {
    std::vector<double> fired;
    auto timer = loop().scheduleTimer(2, true, [&](Timer&) { fired.push_back(elapsed()); });
    fnd::RunLoopTestApi::advance(7, loop());
    EXPECT_EQ(fired, (std::vector<double>{2, 4, 6}));
    EXPECT_DOUBLE_EQ(elapsed(), 7);
    EXPECT_EQ(timer->fireDate(), start_.addingTimeInterval(8));
    timer->invalidate();
    fnd::RunLoopTestApi::advance(10, loop());
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(fnd::RunLoopTestApi::timerCount(loop()), 0u);
}

TEST_F(RunLoopTest, TimerMayInvalidateItselfAndDroppedHandlesStillFire) {
    int count = 0;
    loop().scheduleTimer(1, true, [&](Timer& t) {
        if (++count == 3)
            t.invalidate();
    });
    fnd::RunLoopTestApi::advance(100, loop());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(fnd::RunLoopTestApi::timerCount(loop()), 0u);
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
    fnd::RunLoopTestApi::advance(10, loop());
    EXPECT_EQ(order, "CEABD");
}

TEST_F(RunLoopTest, TasksPostedByTimersRunBeforeLaterTimers) {
    std::vector<std::string> log;
    loop().scheduleTimer(1, false, [&](Timer&) {
        loop().post([&] { log.push_back("task@" + std::to_string(int(elapsed()))); });
    });
    loop().scheduleTimer(2, false, [&](Timer&) { log.push_back("timer@" + std::to_string(int(elapsed()))); });
    fnd::RunLoopTestApi::advance(5, loop());
    EXPECT_EQ(log, (std::vector<std::string>{"task@1", "timer@2"}));
}

// A timer hands work to another thread, whose result is posted before the
// timer returns: however fast that thread was, the result runs when the clock
// has arrived, after the later timers, and what it schedules counts from there.
TEST_F(RunLoopTest, WhatAnotherThreadPostsWhileTheClockMovesRunsWhenItHasArrived) {
    std::vector<std::string> log;
    auto stamp = [&](const std::string& what) { log.push_back(what + "@" + std::to_string(int(elapsed()))); };
    loop().scheduleTimer(1, false, [&](Timer&) {
        std::thread([&] {
            loop().post([&] {
                stamp("result");
                loop().scheduleTimer(1, false, [&](Timer&) { stamp("next"); });
            });
        }).join();
    });
    loop().scheduleTimer(3, false, [&](Timer&) { stamp("timer"); });
    fnd::RunLoopTestApi::advance(5, loop());
    EXPECT_EQ(log, (std::vector<std::string>{"timer@3", "result@5"}));
    fnd::RunLoopTestApi::advance(1, loop());
    EXPECT_EQ(log.back(), "next@6");
}

// A timer that runs the loop until another thread's result came gets it
// there, held or not: the clock's hold never leaves it waiting.
TEST_F(RunLoopTest, ARunNestedInATimerTakesWhatOtherThreadsPost) {
    bool before = false, during = false, waited = false;
    loop().scheduleTimer(1, false, [&](Timer&) {
        std::thread([&] { loop().post([&] { before = true; }); }).join();
        std::thread worker([&] { loop().post([&] { during = true; }); });
        waited = loop().runUntil([&] { return before && during; }, 10);
        worker.join();
    });
    fnd::RunLoopTestApi::advance(5, loop());
    EXPECT_TRUE(waited);
}

TEST_F(RunLoopTest, PerformAfterRunsUnlessCancelled) {
    std::string ran;
    auto a = loop().performAfter(2, [&] { ran += 'a'; });
    auto b = loop().performAfter(1, [&] { ran += 'b'; });
    EXPECT_NE(a, b);
    loop().cancelPerform(a);
    fnd::RunLoopTestApi::advance(5, loop());
    EXPECT_EQ(ran, "b");
    loop().cancelPerform(b); // already ran: nothing happens
    loop().cancelPerform(12345);
    EXPECT_EQ(fnd::RunLoopTestApi::timerCount(loop()), 0u);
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
    EXPECT_EQ(fnd::RunLoopTestApi::timerCount(loop()), 1u);
}

TEST_F(RunLoopTest, VirtualClockKeepsTheRestOfTheEnvironment) {
    fnd::RunLoopTestApi::advance(90, loop());
    EXPECT_EQ(fnd::now(), start_.addingTimeInterval(90));
    EXPECT_EQ(fnd::currentTimeZoneName(), "Europe/Prague");
    EXPECT_EQ(loop().currentDate(), start_.addingTimeInterval(90));
    // Pending timers keep their remaining time across the switch.
    bool fired = false;
    loop().scheduleTimer(0.02, false, [&](Timer&) { fired = true; });
    fnd::RunLoopTestApi::useRealClock(loop());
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
        fnd::RunLoopTestApi::useRealClock(loop());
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

// A source standing in for a window system's queue: events are pushed from
// any thread, and every wait is recorded with its timeout.
class FakeSource : public fnd::RunLoopSource {
public:
    void push(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    bool dispatch() override {
        std::vector<std::string> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(events_);
        }
        for (auto& e : taken)
            handled.push_back(e);
        return !taken.empty();
    }
    void wait(double timeout) override {
        std::unique_lock lock(mutex_);
        waits.push_back(timeout);
        auto ready = [&] { return woken_ || !events_.empty(); };
        if (timeout == std::numeric_limits<double>::infinity())
            cv_.wait(lock, ready);
        else
            cv_.wait_for(lock, std::chrono::duration<double>(timeout), ready);
        woken_ = false;
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> handled; // main thread
    std::vector<double> waits;        // main thread (written under the lock)

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    bool woken_ = false;
};

class SourceRunLoopTest : public RealRunLoopTest {
protected:
    void SetUp() override {
        RealRunLoopTest::SetUp();
        loop().setSource(source);
    }
    void TearDown() override {
        loop().setSource(nullptr);
        RealRunLoopTest::TearDown();
    }
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
};

TEST_F(SourceRunLoopTest, EventsFromAnotherThreadAreDispatchedWithoutPolling) {
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source->push("click");
    });
    EXPECT_TRUE(loop().runUntil([&] { return !source->handled.empty(); }, 10));
    sender.join();
    EXPECT_EQ(source->handled, std::vector<std::string>{"click"});
    // One sleep until the event came (a polling loop would have woken many times).
    EXPECT_LE(source->waits.size(), 2u);
}

TEST_F(SourceRunLoopTest, TheSourceSleepsUntilTheNextTimerAndPostsWakeIt) {
    bool fired = false;
    auto timer = loop().scheduleTimer(0.2, false, [&](Timer&) { fired = true; });
    EXPECT_TRUE(loop().runUntil([&] { return fired; }, 10));
    ASSERT_FALSE(source->waits.empty());
    EXPECT_GT(source->waits.front(), 0.1);
    EXPECT_LE(source->waits.front(), 0.2);
    EXPECT_LE(source->waits.size(), 3u);

    // A task posted by another thread (and a bare wake-up) ends an unbounded sleep.
    source->waits.clear();
    std::atomic<bool> flag{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        flag = true;
        loop().wakeUp();
    });
    EXPECT_TRUE(loop().runUntil([&] { return flag.load(); }, 10));
    poster.join();
    EXPECT_LE(source->waits.size(), 2u);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        loop().stop();
    });
    loop().run();
    stopper.join();
}

TEST_F(SourceRunLoopTest, ObserversRunOnceEachTimeTheLoopIsAboutToSleep) {
    int before = 0;
    std::string order;
    const auto id = loop().addBeforeWaitingObserver([&] {
        ++before;
        order += "observer;";
    });
    loop().post([&] { order += "task;"; });
    loop().post([&] { order += "task;"; });
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        source->push("key");
    });
    EXPECT_TRUE(loop().runUntil([&] { return !source->handled.empty() && before >= 2; }, 10));
    sender.join();
    EXPECT_EQ(order.substr(0, 19), "task;task;observer;");
    // Work done, then the observer again before the next sleep: never in a busy loop.
    EXPECT_EQ(before, 2);
    loop().removeBeforeWaitingObserver(id);
    loop().runUntil([] { return false; }, 0.02);
    EXPECT_EQ(before, 2);
}

// A thread that waits on the main thread while the main thread waits on it:
// the waiting main thread runs what it is waited on for, out of turn; the
// same task waits for its turn behind earlier posts while the loop runs.
TEST_F(RealRunLoopTest, AWaitingMainThreadRunsWhatItIsWaitedOnFor) {
    std::mutex mutex;
    bool held = true; // held by the worker until the main thread ran its task
    std::string log;
    std::thread worker([&] {
        loop().post([&] { log += "posted;"; });
        loop().postAndWait([&] { log += "waited;"; });
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        loop().wakeUp();
    });
    loop().waitServing([&] {
        std::lock_guard lock(mutex);
        return !held;
    });
    worker.join();
    EXPECT_EQ(log, "waited;") << "out of turn, before the earlier post";
    loop().runUntilIdle();
    EXPECT_EQ(log, "waited;posted;") << "and run once";

    log.clear();
    std::thread inTurn([&] {
        loop().post([&] { log += "posted;"; });
        loop().postAndWait([&] { log += "waited;"; });
    });
    EXPECT_TRUE(loop().runUntil([&] { return log == "posted;waited;"; }, 10)) << log;
    inTurn.join();
    EXPECT_THROW(loop().postAndWait([] { throw std::runtime_error("on the main thread, inline"); }),
                 std::runtime_error);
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
