#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/PlatformThread.h"

#include <algorithm>
#include <thread>
#include <unordered_set>
#include <vector>

namespace fnd {

// ---- Operation

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::cancel() {
    cancelled_.store(true);
}

void Operation::setCompletion(Task completion) {
    std::lock_guard lock(completionMutex_);
    completion_ = std::move(completion);
}

void BlockOperation::main() {
    if (block_)
        block_();
}

// ---- OperationQueue

namespace {
// The queue state whose operation the calling thread runs.
thread_local const void* tCurrentOperationQueue = nullptr;
} // namespace

// Workers are threads started while there are queued operations and fewer
// workers than the allowed concurrency; a worker ends when nothing is queued.
struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    mutable std::mutex mutex;
    std::condition_variable idle; // signalled whenever an operation ends or a worker exits
    struct Queued {
        std::shared_ptr<Operation> operation;
        BackgroundWork::Token work; // counted until the operation has gone
    };
    std::deque<Queued> queued;
    std::vector<Operation*> running;
    std::size_t releasing = 0; // finished, still being released
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;
    int workers = 0;
    std::shared_ptr<const Task> emptied; // called when the last operation has gone
    int mainThreadWaits = 0; // the main thread is in waitUntil()

    // Blocks until `done()` (called with the mutex held) is true. The main
    // thread meanwhile runs what other threads wait on it for: an operation
    // may be such a thread.
    template <class Done> void waitUntil(std::unique_lock<std::mutex>& lock, Done done) {
        if (!RunLoop::isMainThread()) {
            idle.wait(lock, done);
            return;
        }
        ++mainThreadWaits;
        lock.unlock();
        RunLoop::main().waitServing([&] {
            std::lock_guard relock(mutex);
            return done();
        });
        lock.lock();
        --mainThreadWaits;
    }

    // Called with the mutex held, after a change waiters look at.
    void changed() {
        idle.notify_all();
        if (mainThreadWaits > 0)
            RunLoop::main().wakeUp();
    }

    int limit() const {
        if (maxConcurrent > 0)
            return maxConcurrent;
        return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    }

    // Called with the mutex held.
    void startWorkers() {
        while (workers < limit() &&
               static_cast<std::size_t>(workers) < running.size() + releasing + queued.size()) {
            ++workers;
            PlatformThread::start([self = shared_from_this()] { self->work(); }).detach();
        }
    }

    void work() {
        tCurrentOperationQueue = this;
        std::unique_lock lock(mutex);
        for (;;) {
            if (queued.empty() || workers > limit()) {
                --workers;
                changed();
                return;
            }
            std::shared_ptr<Operation> op = std::move(queued.front().operation);
            BackgroundWork::Token work = std::move(queued.front().work);
            queued.pop_front();
            running.push_back(op.get());
            lock.unlock();

            if (!op->isCancelled()) {
                op->executing_.store(true);
                op->main();
                op->executing_.store(false);
            }
            op->finished_.store(true);
            Task completion;
            {
                std::lock_guard l(op->completionMutex_);
                completion = std::move(op->completion_);
                op->completion_ = nullptr;
            }
            if (completion)
                completion();
            completion = nullptr;

            lock.lock();
            running.erase(std::find(running.begin(), running.end(), op.get()));
            ++releasing;
            lock.unlock();
            // Released before anyone waiting learns it finished.
            op.reset();
            lock.lock();
            --releasing;
            changed();
            if (emptied && queued.empty() && running.empty() && releasing == 0) {
                std::shared_ptr<const Task> handler = emptied;
                lock.unlock();
                (*handler)();
                lock.lock();
            }
            lock.unlock();
            work.reset();
            lock.lock();
        }
    }

    // Called with the mutex held.
    void cancelAll() {
        for (auto& entry : queued)
            entry.operation->cancel();
        for (Operation* op : running)
            op->cancel();
    }
};

namespace {

// The queues that exist, for quitting to cancel their work. Never destroyed.
struct Registry {
    std::mutex mutex;
    std::unordered_set<OperationQueue*> queues;
};

Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

} // namespace

OperationQueue::OperationQueue(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.queues.insert(this);
}

OperationQueue::~OperationQueue() {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.queues.erase(this);
    }
    if (isCurrent())
        return; // dropped by one of its own operations: the workers keep the state alive
    std::unique_lock lock(state_->mutex);
    state_->waitUntil(lock, [&] {
        return state_->queued.empty() && state_->running.empty() && state_->releasing == 0 &&
               state_->workers == 0;
    });
}

void OperationQueue::setMaxConcurrentOperationCount(int n) {
    std::lock_guard lock(state_->mutex);
    state_->maxConcurrent = n;
    state_->startWorkers();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op || op->enqueued_.exchange(true))
        return;
    if (BackgroundWork::finishing())
        op->cancel();
    BackgroundWork::Token work = BackgroundWork::queued();
    std::lock_guard lock(state_->mutex);
    state_->queued.push_back({std::move(op), std::move(work)});
    state_->startWorkers();
}

void OperationQueue::addOperation(Task block) {
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(state_->mutex);
    state_->cancelAll();
}

void OperationQueue::cancelEveryQueue() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (OperationQueue* queue : r.queues)
        queue->cancelAllOperations();
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->queued.size() + state_->running.size() + state_->releasing;
}

void OperationQueue::setEmptiedHandler(Task handler) {
    std::lock_guard lock(state_->mutex);
    state_->emptied = handler ? std::make_shared<const Task>(std::move(handler)) : nullptr;
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    state_->waitUntil(
        lock, [&] { return state_->queued.empty() && state_->running.empty() && state_->releasing == 0; });
}

bool OperationQueue::isCurrent() const {
    return tCurrentOperationQueue == state_.get();
}

} // namespace fnd
