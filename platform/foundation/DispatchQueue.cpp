#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/PlatformThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <vector>

namespace fnd {

namespace {

// The queues the calling thread is on, innermost last (a sync onto another
// queue keeps the caller's queues).
thread_local std::vector<const void*> tCurrentQueues;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const void* key) { tCurrentQueues.push_back(key); }
    ~CurrentQueueScope() { tCurrentQueues.pop_back(); }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;
};

bool onQueue(const void* key) {
    return std::find(tCurrentQueues.begin(), tCurrentQueues.end(), key) != tCurrentQueues.end();
}

// A task given to a queue that runs it on another thread: counted as
// background work until the task and what it holds have gone.
struct CountedTask {
    BackgroundWork::Token work; // last to go
    Task task;
    void operator()() const { task(); }
};

Task counted(Task task) {
    return CountedTask{BackgroundWork::queued(), std::move(task)};
}

// Hands delayed tasks to their queues on time (real clock). One thread for
// the whole process, started on the first delayed task.
class Delayer {
public:
    static Delayer& shared() {
        static Delayer* delayer = new Delayer; // never destroyed; its thread waits forever
        return *delayer;
    }

    void schedule(double seconds, std::shared_ptr<DispatchQueue> queue, Task task) {
        auto due = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(std::max(0.0, seconds)));
        std::lock_guard lock(mutex_);
        pending_.emplace(due, Item{std::move(queue), std::move(task)});
        cv_.notify_all();
    }

private:
    struct Item {
        std::shared_ptr<DispatchQueue> queue;
        Task task;
    };

    Delayer() : thread_(PlatformThread::start([this] { loop(); })) {}

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = pending_.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            Item item = std::move(first->second);
            pending_.erase(first);
            lock.unlock();
            item.queue->async(std::move(item.task));
            item = {};
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::chrono::steady_clock::time_point, Item> pending_;
    std::thread thread_;
};

// ---- main queue

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main") {}

    void async(Task task) override { RunLoop::main().post(std::move(task)); }

    void sync(const Task& task) override {
        if (isCurrent()) {
            task();
            return;
        }
        RunLoop::main().postAndWait(task);
    }

    void after(double seconds, Task task) override { RunLoop::main().performAfter(seconds, std::move(task)); }

    bool isCurrent() const override { return RunLoop::isMainThread() || onQueue(this); }
};

// ---- global concurrent pool

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue() : DispatchQueue("global") {
        unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            workers_.push_back(PlatformThread::start([this] { work(); }));
    }

    void async(Task task) override {
        Task work = counted(std::move(task));
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(work));
        cv_.notify_one();
    }

    // A concurrent queue has no order to wait for: run on the caller's thread.
    void sync(const Task& task) override {
        CurrentQueueScope scope(this);
        task();
    }

    void after(double seconds, Task task) override {
        Delayer::shared().schedule(seconds, shared_from_this(), std::move(task));
    }

    bool isCurrent() const override { return onQueue(this); }

private:
    void work() {
        CurrentQueueScope scope(this);
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::vector<std::thread> workers_;
};

// ---- private serial queues

// The queue's work and its exclusivity. A worker thread is started when work
// arrives and ends shortly after the queue ran dry (at once when the queue is
// gone). A sync() caller runs its task on its own thread while holding the
// queue: directly when nothing is queued or running (a lingering worker then
// waits), otherwise through a ticket that the worker reaches in FIFO order
// and then waits on until the caller is done.
struct SerialState : std::enable_shared_from_this<SerialState> {
    static constexpr auto kLinger = std::chrono::milliseconds(2);

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    bool threadActive = false; // a worker thread exists
    bool busy = false;         // the worker is running a task
    bool syncHeld = false;     // a sync() caller holds the queue on its own thread
    bool closed = false;       // the queue's last handle is gone

    // Called with the mutex held.
    void startWorkerIfNeeded() {
        if (threadActive || syncHeld || tasks.empty())
            return;
        threadActive = true;
        PlatformThread::start([self = shared_from_this()] { self->work(); }).detach();
    }

    void work() {
        CurrentQueueScope scope(this);
        std::unique_lock lock(mutex);
        for (;;) {
            auto ready = [&] { return !tasks.empty() && !syncHeld; };
            if (!ready())
                cv.wait_for(lock, kLinger, [&] { return ready() || closed; });
            if (!ready()) {
                // Whoever releases the queue or queues work starts a new worker.
                threadActive = false;
                return;
            }
            // Everything queued so far, in order, without taking the lock per task.
            std::deque<Task> batch;
            batch.swap(tasks);
            busy = true;
            lock.unlock();
            for (auto& task : batch) {
                task();
                task = nullptr; // its captures go before the next task
            }
            batch.clear();
            lock.lock();
            busy = false;
        }
    }
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label)
        : DispatchQueue(std::move(label)), state_(std::make_shared<SerialState>()) {}

    ~SerialQueue() override {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->cv.notify_all();
    }

    void async(Task task) override {
        Task work = counted(std::move(task));
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(work));
        if (state_->threadActive)
            state_->cv.notify_all();
        else
            state_->startWorkerIfNeeded();
    }

    void sync(const Task& task) override {
        if (isCurrent()) {
            task();
            return;
        }
        SerialState& s = *state_;
        std::unique_lock lock(s.mutex);
        if (!s.busy && !s.syncHeld && s.tasks.empty()) {
            // Idle: hold the queue directly.
            s.syncHeld = true;
            lock.unlock();
            std::exception_ptr error;
            {
                CurrentQueueScope scope(&s);
                try {
                    task();
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            s.syncHeld = false;
            s.cv.notify_all();
            s.startWorkerIfNeeded();
            lock.unlock();
            if (error)
                std::rethrow_exception(error);
            return;
        }
        // Busy: the worker reaches the ticket in order, grants it and waits
        // until the task has run here.
        struct Ticket {
            std::mutex mutex;
            std::condition_variable cv;
            bool granted = false;
            bool released = false;
        };
        auto ticket = std::make_shared<Ticket>();
        s.tasks.push_back([ticket] {
            std::unique_lock l(ticket->mutex);
            ticket->granted = true;
            ticket->cv.notify_all();
            ticket->cv.wait(l, [&] { return ticket->released; });
        });
        if (s.threadActive)
            s.cv.notify_all();
        else
            s.startWorkerIfNeeded();
        lock.unlock();
        {
            std::unique_lock l(ticket->mutex);
            ticket->cv.wait(l, [&] { return ticket->granted; });
        }
        std::exception_ptr error;
        {
            CurrentQueueScope scope(&s);
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
        }
        {
            std::lock_guard l(ticket->mutex);
            ticket->released = true;
            ticket->cv.notify_all();
        }
        if (error)
            std::rethrow_exception(error);
    }

    void after(double seconds, Task task) override {
        Delayer::shared().schedule(seconds, shared_from_this(), std::move(task));
    }

    bool isCurrent() const override { return onQueue(state_.get()); }

private:
    std::shared_ptr<SerialState> state_;
};

} // namespace

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
    // Never destroyed: its workers run for the life of the process.
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<GlobalQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

void dispatchOnce(std::once_flag& flag, const Task& task) {
    std::call_once(flag, task);
}

} // namespace fnd
