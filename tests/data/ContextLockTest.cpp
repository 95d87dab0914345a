#include "platform/data/ContextLock.h"

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Threads taking the lock, some of them twice (re-entering), count in a
// plain integer with a pause between reading and writing it: only one of
// them at a time may be inside, or updates get lost (and ThreadSanitizer
// reports the race).
TEST(ContextLock, OneThreadAtATimeIsInsideAndItMayEnterAgain) {
    constexpr int kThreads = 4, kRounds = 5000;
    data::ContextLock lock;
    int count = 0;
    auto increment = [&] {
        const int seen = count;
        std::this_thread::yield();
        count = seen + 1;
    };
    std::atomic<int> notHeldInside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                lock.lock();
                if ((i + t) % 3 == 0) {
                    lock.lock();
                    increment();
                    lock.unlock();
                } else {
                    increment();
                }
                if (!lock.heldByCurrentThread())
                    ++notHeldInside;
                lock.unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count, kThreads * kRounds);
    EXPECT_EQ(notHeldInside.load(), 0);
    EXPECT_FALSE(lock.heldByCurrentThread());
}

TEST(ContextLockDeathTest, ReleasingALockNotHeldEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    data::ContextLock lock;
    EXPECT_DEATH(lock.unlock(), "ContextLock released by a thread that does not hold it");
    lock.lock();
    EXPECT_DEATH(std::thread([&] { lock.unlock(); }).join(), "released by a thread that does not hold it");
    lock.unlock();
}

// The holder waits for the main thread while the main thread waits for the
// lock: the waiting main thread runs the holder's task, then gets the lock.
TEST(ContextLock, TheMainThreadRunsWhatTheHolderWaitsOnItForWhileItWaits) {
    auto& loop = fnd::RunLoop::main();
    loop.bindToCurrentThread();
    data::ContextLock lock;
    std::promise<void> held;
    std::atomic<bool> ranOnMain{false};
    auto holder = std::async(std::launch::async, [&] {
        lock.lock();
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the main thread waits now
        loop.postAndWait([&] { ranOnMain = fnd::RunLoop::isMainThread(); });
        lock.unlock();
    });
    held.get_future().wait();
    {
        testsupport::Watchdog watchdog("the main thread waiting for a context lock served no one", 60);
        lock.lock();
    }
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(lock.heldByCurrentThread());
    lock.unlock();
    holder.get();
}

} // namespace
