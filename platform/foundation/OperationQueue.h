#pragma once

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace fnd {

// A unit of work for an OperationQueue: subclass and override main(). A long
// main() should check isCancelled() and return early.
class Operation {
public:
    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual void main() = 0;

    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const { return finished_.load(); }
    // Runs on the queue's worker after main() (also when cancelled before it
    // started, in which case main() is skipped). Released after it ran.
    void setCompletion(Task completion);

private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> enqueued_{false};
    std::mutex completionMutex_;
    Task completion_;
};

// An operation running a block.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(Task block) : block_(std::move(block)) {}
    void main() override;

private:
    Task block_;
};

// Runs operations in the order added on its own worker threads, at most
// maxConcurrentOperationCount at a time (1 makes it a serial queue). The queue
// drops its reference to an operation right after it finished (and its
// completion ran), so the operation's resources go then unless someone else
// holds it. Destroying the queue waits for the operations it still has.
class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1; // the hardware's concurrency

    explicit OperationQueue(std::string name = {});
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    void setMaxConcurrentOperationCount(int n);
    int maxConcurrentOperationCount() const;

    // An operation already added to a queue is not added again.
    void addOperation(std::shared_ptr<Operation> op);
    void addOperation(Task block);
    // Cancels every queued operation (they finish without main(), their
    // completions still run) and marks the executing ones cancelled.
    void cancelAllOperations();
    // The same for every queue there is (quitting, BackgroundWork::finish()).
    static void cancelEveryQueue();
    std::size_t operationCount() const; // queued + executing
    // Blocks until the queue is empty. Must not be called from one of its operations.
    void waitUntilAllOperationsAreFinished();
    // Called on the worker's thread each time the last operation has gone
    // (operationCount() has become 0), so that a thread waiting on that count
    // elsewhere, such as a run loop, can be woken.
    void setEmptiedHandler(Task handler);
    // Is the calling code running one of this queue's operations.
    bool isCurrent() const;

private:
    struct State;
    std::string name_;
    std::shared_ptr<State> state_;
};

} // namespace fnd
