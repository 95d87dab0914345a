#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using fnd::Operation;
using fnd::OperationQueue;

namespace {

// A gate an operation waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Records whether main() ran and whether it saw itself cancelled, and holds
// a resource for as long as it lives.
class RecordingOperation : public Operation {
public:
    RecordingOperation(std::shared_ptr<int> resource, Gate* gate = nullptr, std::latch* started = nullptr)
        : resource_(std::move(resource)), gate_(gate), started_(started) {}

    void main() override {
        ran = true;
        if (started_)
            started_->count_down();
        if (gate_)
            gate_->pass();
        sawCancelled = isCancelled();
    }

    std::atomic<bool> ran{false};
    std::atomic<bool> sawCancelled{false};

private:
    std::shared_ptr<int> resource_;
    Gate* gate_;
    std::latch* started_;
};

TEST(OperationQueue, SerialQueueRunsOperationsInOrderOneAtATime) {
    OperationQueue queue("serial");
    queue.setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i)
        queue.addOperation([&, i] {
            if (active.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            active.fetch_sub(1);
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(OperationQueue, CancelAllSkipsQueuedOperationsAndFlagsTheRunningOne) {
    OperationQueue queue("cancel");
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    std::latch started(1);
    auto resource = std::make_shared<int>(7);
    std::weak_ptr<int> watch = resource;
    std::vector<std::shared_ptr<RecordingOperation>> ops;
    std::atomic<int> completions{0};
    ops.push_back(std::make_shared<RecordingOperation>(resource, &gate, &started));
    for (int i = 0; i < 3; ++i)
        ops.push_back(std::make_shared<RecordingOperation>(resource));
    for (auto& op : ops) {
        op->setCompletion([&completions, resource] { ++completions; });
        queue.addOperation(op);
    }
    resource.reset();
    started.wait();
    EXPECT_EQ(queue.operationCount(), 4u);
    EXPECT_TRUE(ops[0]->isExecuting());

    queue.cancelAllOperations();
    gate.open();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(ops[0]->ran);
    EXPECT_TRUE(ops[0]->sawCancelled);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(ops[i]->ran) << i;
        EXPECT_TRUE(ops[i]->isCancelled()) << i;
    }
    for (auto& op : ops)
        EXPECT_TRUE(op->isFinished() && !op->isExecuting());
    EXPECT_EQ(completions.load(), 4);
    EXPECT_EQ(queue.operationCount(), 0u);
    // The completions are gone; the operations still held here keep theirs.
    EXPECT_FALSE(watch.expired());
    ops.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(OperationQueue, ReleasesAnOperationAndItsCompletionOnceFinished) {
    OperationQueue queue("release");
    queue.setMaxConcurrentOperationCount(1);
    auto resource = std::make_shared<int>(1);
    std::weak_ptr<int> watch = resource;
    {
        auto op = std::make_shared<RecordingOperation>(resource);
        op->setCompletion([resource] {});
        queue.addOperation(op);
        queue.addOperation(op); // already added: not run twice
        queue.addOperation([resource] {});
    }
    resource.reset();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(watch.expired());
}

TEST(OperationQueue, RunsUpToTheMaximumConcurrently) {
    OperationQueue queue("wide");
    queue.setMaxConcurrentOperationCount(2);
    // Two operations that wait for each other finish only if both run at once.
    std::latch both(2);
    std::atomic<int> active{0}, peak{0};
    for (int i = 0; i < 2; ++i)
        queue.addOperation([&] { both.arrive_and_wait(); });
    for (int i = 0; i < 20; ++i)
        queue.addOperation([&] {
            int now = ++active;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --active;
        });
    queue.waitUntilAllOperationsAreFinished();
    // The latch above proves two run at once; how many of the short ones
    // overlap depends on scheduling, but never more than the maximum.
    EXPECT_LE(peak.load(), 2);
}

TEST(OperationQueue, DestroyingTheQueueWaitsForItsOperations) {
    std::atomic<int> ran{0};
    {
        OperationQueue queue("scoped");
        queue.setMaxConcurrentOperationCount(1);
        for (int i = 0; i < 10; ++i)
            queue.addOperation([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ++ran;
            });
        EXPECT_FALSE(queue.isCurrent());
    }
    EXPECT_EQ(ran.load(), 10);
}

// The main thread waiting for a queue runs what an operation waits on it
// for (the operation hands work to the main queue and waits for it).
TEST(OperationQueue, AMainThreadWaitingForTheQueueRunsWhatAnOperationWaitsOnIt) {
    fnd::RunLoop::main().bindToCurrentThread();
    OperationQueue queue;
    std::atomic<bool> ranOnMain{false};
    queue.addOperation(
        [&] { fnd::DispatchQueue::main()->sync([&] { ranOnMain = fnd::RunLoop::isMainThread(); }); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ranOnMain);
}

// Quitting: what an operation queue has not started is cancelled, what runs
// is flagged and waited for, and so are the dispatch queues' tasks, one of
// them waiting on the main thread meanwhile.
TEST(BackgroundWork, FinishCancelsWhatWaitsAndWaitsForWhatRunsOnEveryQueue) {
    fnd::RunLoop::main().bindToCurrentThread();
    auto queue = std::make_unique<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    std::latch started(1);
    auto running = std::make_shared<RecordingOperation>(nullptr, nullptr, &started);
    running->setCompletion([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    auto waiting = std::make_shared<RecordingOperation>(nullptr);
    std::atomic<bool> waitingCompleted{false};
    waiting->setCompletion([&] { waitingCompleted = true; });
    queue->addOperation(running);
    queue->addOperation(waiting);
    started.wait();

    std::atomic<bool> globalDone{false}, serialRanOnMain{false};
    fnd::DispatchQueue::global()->async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        globalDone = true;
    });
    auto serial = fnd::DispatchQueue::createSerial("finish");
    serial->async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fnd::DispatchQueue::main()->sync([&] { serialRanOnMain = fnd::RunLoop::isMainThread(); });
    });

    fnd::BackgroundWork::finish();
    EXPECT_EQ(fnd::BackgroundWork::pending(), 0u);
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_TRUE(running->ran);
    EXPECT_FALSE(waiting->ran) << "not started: cancelled";
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(waitingCompleted) << "a cancelled operation still completes";
    EXPECT_TRUE(globalDone);
    EXPECT_TRUE(serialRanOnMain);
    EXPECT_FALSE(fnd::BackgroundWork::finishing());

    // Afterwards queues take and run work as before.
    auto later = std::make_shared<RecordingOperation>(nullptr);
    queue->addOperation(later);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(later->ran);
}

} // namespace

// The emptied handler runs once per drain, after the count has reached 0, so a
// waiter it wakes finds the queue empty.
TEST(OperationQueue, EmptiedHandlerRunsWhenTheLastOperationHasGone) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<std::size_t> countsSeen;
    queue.setEmptiedHandler([&] {
        std::lock_guard lock(mutex);
        countsSeen.push_back(queue.operationCount());
    });
    for (int round = 0; round < 2; ++round) {
        Gate gate;
        queue.addOperation([&] { gate.pass(); });
        queue.addOperation([] {});
        gate.open();
        queue.waitUntilAllOperationsAreFinished();
        // The handler runs right after the count drops: wait for it outside the queue's lock.
        auto handled = [&] {
            std::lock_guard lock(mutex);
            return countsSeen.size() == static_cast<std::size_t>(round + 1);
        };
        for (int i = 0; i < 10000 && !handled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(countsSeen, (std::vector<std::size_t>{0, 0}));
}
