#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using fnd::DispatchQueue;
using fnd::RunLoop;

namespace {

// A flag another thread raises; wait() gives up after a generous bound so a
// broken queue fails the test instead of hanging it.
class Signal {
public:
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class DispatchQueueTest : public testing::Test {
protected:
    void SetUp() override {
        fnd::RunLoopTestApi::reset(RunLoop::main());
        RunLoop::main().bindToCurrentThread();
    }
    void TearDown() override { fnd::RunLoopTestApi::reset(RunLoop::main()); }
};

TEST_F(DispatchQueueTest, SerialQueueRunsTasksInOrderOneAtATime) {
    auto q = DispatchQueue::createSerial("serial");
    std::vector<int> order; // only touched by the queue's tasks
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    auto task = [&](int i) {
        if (active.fetch_add(1) != 0)
            overlapped = true;
        order.push_back(i);
        active.fetch_sub(1);
    };
    // Two producers: each one's tasks stay in order; nothing overlaps,
    // including sync() callers that run on their own thread.
    std::thread other([&] {
        for (int i = 0; i < 500; ++i)
            q->sync([&, i] { task(1000 + i); });
    });
    for (int i = 0; i < 500; ++i)
        q->async([&, i] { task(i); });
    other.join();
    q->sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 1000u);
    int lastMine = -1, lastOther = 999;
    for (int v : order) {
        int& last = v < 1000 ? lastMine : lastOther;
        EXPECT_EQ(v, last + 1);
        last = v;
    }
}

TEST_F(DispatchQueueTest, SyncWaitsForEarlierTasksAndPassesExceptions) {
    auto q = DispatchQueue::createSerial("ordered");
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        q->async([&, i] {
            if (i == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen.push_back(i);
        });
    std::size_t atSync = 0;
    q->sync([&] { atSync = seen.size(); });
    EXPECT_EQ(atSync, 100u);
    EXPECT_THROW(q->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // Still usable after the exception.
    bool ran = false;
    q->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(DispatchQueueTest, NestedSyncOntoQueuesAlreadyHeldRunsInline) {
    auto q = DispatchQueue::createSerial("q");
    auto r = DispatchQueue::createSerial("r");
    Signal done;
    std::vector<std::string> log;
    q->async([&] {
        log.push_back(std::string("q:") + (q->isCurrent() ? "on" : "off") + (r->isCurrent() ? ",r" : ""));
        q->sync([&] { log.push_back("q.sync"); });
        r->sync([&] {
            log.push_back(std::string("r:") + (q->isCurrent() ? "q," : "") + (r->isCurrent() ? "r" : ""));
            q->sync([&] { log.push_back("q.sync in r"); }); // would deadlock if not inline
        });
        done.raise();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(log, (std::vector<std::string>{"q:on", "q.sync", "r:q,r", "q.sync in r"}));
    EXPECT_FALSE(q->isCurrent());
    EXPECT_FALSE(DispatchQueue::global()->isCurrent());
}

TEST_F(DispatchQueueTest, GlobalQueueRunsTasksConcurrently) {
    auto g = DispatchQueue::global();
    // Two tasks that each wait for the other: they finish only if both run at once.
    std::latch both(2);
    Signal done;
    std::atomic<int> finished{0};
    std::atomic<bool> current{true};
    for (int i = 0; i < 2; ++i)
        g->async([&] {
            both.arrive_and_wait();
            current = current && g->isCurrent();
            if (++finished == 2)
                done.raise();
        });
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(current);
    bool inline_ = false;
    g->sync([&] { inline_ = g->isCurrent(); });
    EXPECT_TRUE(inline_);
}

TEST_F(DispatchQueueTest, MainQueueRunsOnTheRunLoop) {
    auto mainQueue = DispatchQueue::main();
    EXPECT_TRUE(mainQueue->isCurrent());
    bool inlineRan = false;
    mainQueue->sync([&] { inlineRan = true; }); // from the main thread: inline
    EXPECT_TRUE(inlineRan);

    std::atomic<int> step{0};
    std::thread worker([&] {
        mainQueue->async([&] { step = RunLoop::isMainThread() ? 1 : -1; });
        // Blocks until the loop below runs it.
        mainQueue->sync([&] { step = (step == 1 && mainQueue->isCurrent()) ? 2 : -2; });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return step.load() == 2; }, 10));
    worker.join();
    EXPECT_EQ(step.load(), 2);
}

TEST_F(DispatchQueueTest, MainQueueAfterFollowsTheVirtualClock) {
    fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
    bool ran = false;
    DispatchQueue::main()->after(30, [&] { ran = true; });
    fnd::RunLoopTestApi::advance(29);
    EXPECT_FALSE(ran);
    fnd::RunLoopTestApi::advance(1);
    EXPECT_TRUE(ran);
}

TEST_F(DispatchQueueTest, AfterOnSerialAndGlobalQueuesRunsOnThem) {
    auto q = DispatchQueue::createSerial("later");
    Signal onQ, onG;
    auto t0 = std::chrono::steady_clock::now();
    q->after(0.01, [&] {
        if (q->isCurrent())
            onQ.raise();
    });
    DispatchQueue::global()->after(0.01, [&] {
        if (DispatchQueue::global()->isCurrent())
            onG.raise();
    });
    EXPECT_TRUE(onQ.wait());
    EXPECT_TRUE(onG.wait());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(10));
}

TEST_F(DispatchQueueTest, SerialQueuesLeaveNoThreadsBehind) {
    DispatchQueue::global(); // its pool is started once and stays
    std::size_t before = threadCount();
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        auto q = DispatchQueue::createSerial("short-lived");
        q->async([&] { ++ran; });
        q->async([&] { ++ran; });
        // Dropped with work pending: the work still runs.
    }
    auto idleBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((ran.load() < 100 || threadCount() > before) && std::chrono::steady_clock::now() < idleBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ran.load(), 100);
    EXPECT_LE(threadCount(), before);
}

TEST_F(DispatchQueueTest, DispatchOnceRunsOnceAcrossThreads) {
    std::once_flag flag;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { fnd::dispatchOnce(flag, [&] { ++count; }); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count.load(), 1);
}

} // namespace
