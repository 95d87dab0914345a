#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/ThreadChecks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace fnd {

namespace {

constexpr double kMinimumRepeatInterval = 0.0001;
constexpr double kForever = std::numeric_limits<double>::infinity();

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The thread running static initialisation is the process's main thread.
std::atomic<std::thread::id> RunLoop::mainThread_{std::this_thread::get_id()};

// ---- Timer

Timer::Timer(RunLoop* loop, double interval, bool repeats, std::function<void(Timer&)> fn)
    : loop_(loop), interval_(interval), repeats_(repeats),
      fn_(std::make_shared<std::function<void(Timer&)>>(std::move(fn))) {}

Timer::~Timer() = default;

void Timer::invalidate() {
    loop_->invalidateTimer(*this);
}

bool Timer::isValid() const {
    std::lock_guard lock(loop_->mutex_);
    return valid_;
}

Date Timer::fireDate() const {
    double fire;
    {
        std::lock_guard lock(loop_->mutex_);
        fire = fireTime_;
    }
    if (loop_->isVirtualClock())
        return Date(fire);
    return now().addingTimeInterval(fire - steadySeconds());
}

// ---- RunLoop

RunLoop::RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: tasks and timers may reach it during process exit.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

bool RunLoop::isMainThread() {
    return mainThread_.load() == std::this_thread::get_id();
}

void RunLoop::bindToCurrentThread() {
    mainThread_.store(std::this_thread::get_id());
}

double RunLoop::clockNow() const {
    return virtual_.load() ? virtualNow_.load() : steadySeconds();
}

bool RunLoop::isVirtualClock() const {
    return virtual_.load();
}

Date RunLoop::currentDate() const {
    return virtual_.load() ? Date(virtualNow_.load()) : now();
}

std::shared_ptr<RunLoopSource> RunLoop::sourceToWakeLocked() {
    // One wake-up per wait is enough.
    if (!waitingOnSource_)
        return nullptr;
    waitingOnSource_ = false;
    return source_;
}

void RunLoop::post(Task task) {
    enqueue(std::move(task), nullptr);
}

void RunLoop::enqueue(Task task, std::shared_ptr<WaitingTask> waiting) {
    std::shared_ptr<RunLoopSource> wake;
    {
        std::lock_guard lock(mutex_);
        if (waiting)
            waitingTasks_.push_back(std::move(waiting));
        // A result another thread posts while advance() moves the clock
        // waits for the clock to arrive (see advance).
        if (!waiting && holdDepth_ == runDepth_ && !isMainThread()) {
            heldTasks_.push_back(std::move(task));
            return;
        }
        tasks_.push_back(std::move(task));
        ++wakeups_;
        cv_.notify_all();
        wake = sourceToWakeLocked();
    }
    if (wake)
        wake->wake();
}

void RunLoop::wakeUp() {
    std::shared_ptr<RunLoopSource> wake;
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
        cv_.notify_all();
        wake = sourceToWakeLocked();
    }
    if (wake)
        wake->wake();
}

void RunLoop::setSource(std::shared_ptr<RunLoopSource> source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

std::shared_ptr<RunLoopSource> RunLoop::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

std::uint64_t RunLoop::addBeforeWaitingObserver(std::function<void()> fn) {
    const std::uint64_t id = nextObserverId_++;
    observers_.emplace(id, std::move(fn));
    return id;
}

void RunLoop::removeBeforeWaitingObserver(std::uint64_t id) {
    observers_.erase(id);
}

void RunLoop::runBeforeWaitingObservers() {
    if (observers_.empty())
        return;
    // An observer may add or remove observers: run the ones present now.
    std::vector<std::uint64_t> ids;
    ids.reserve(observers_.size());
    for (auto& entry : observers_)
        ids.push_back(entry.first);
    for (auto id : ids) {
        auto it = observers_.find(id);
        if (it == observers_.end())
            continue;
        auto fn = it->second;
        fn();
    }
}

bool RunLoop::dispatchSource() {
    std::shared_ptr<RunLoopSource> source;
    {
        std::lock_guard lock(mutex_);
        source = source_;
    }
    return source && source->dispatch();
}

// A postAndWait() task: run once, by its turn in the FIFO or by a main
// thread that waits, whichever comes first.
struct RunLoop::WaitingTask {
    explicit WaitingTask(const Task& t) : task(t) {}
    const Task& task; // the caller's, alive until it is done
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;

    void run() {
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        error = failure;
        done = true;
        cv.notify_all();
    }
};

void RunLoop::postAndWait(const Task& task) {
    if (isMainThread()) {
        task();
        return;
    }
    auto waiting = std::make_shared<WaitingTask>(task);
    enqueue(turnOf(waiting), waiting);
    std::unique_lock lock(waiting->mutex);
    waiting->cv.wait(lock, [&] { return waiting->done; });
    if (waiting->error)
        std::rethrow_exception(waiting->error);
}

Task RunLoop::turnOf(const std::shared_ptr<WaitingTask>& waiting) {
    return [this, waiting] {
        if (waiting->claimed.exchange(true))
            return; // a waiting main thread ran it already
        {
            std::lock_guard lock(mutex_);
            if (auto it = std::find(waitingTasks_.begin(), waitingTasks_.end(), waiting); it != waitingTasks_.end())
                waitingTasks_.erase(it);
        }
        waiting->run();
    };
}

bool RunLoop::runWaitingTasks() {
    bool ran = false;
    for (;;) {
        std::shared_ptr<WaitingTask> next;
        {
            std::lock_guard lock(mutex_);
            if (waitingTasks_.empty())
                break;
            next = std::move(waitingTasks_.front());
            waitingTasks_.pop_front();
        }
        if (next->claimed.exchange(true))
            continue;
        next->run();
        ran = true;
    }
    return ran;
}

void RunLoop::waitServing(const std::function<bool()>& ready) {
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = wakeups_;
        }
        if (runWaitingTasks())
            continue;
        if (ready())
            return;
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return wakeups_ != seen || !waitingTasks_.empty(); });
    }
}

void RunLoop::insertTimerLocked(const std::shared_ptr<Timer>& t) {
    t->order_ = nextOrder_++;
    timers_.emplace(TimerKey{t->fireTime_, t->order_}, t);
    ++wakeups_;
    cv_.notify_all();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fn) {
    if (!(interval >= 0)) // also NaN
        interval = 0;
    if (repeats && interval < kMinimumRepeatInterval)
        interval = kMinimumRepeatInterval;
    std::shared_ptr<Timer> t(new Timer(this, interval, repeats, std::move(fn)));
    std::shared_ptr<RunLoopSource> wake;
    {
        std::lock_guard lock(mutex_);
        t->fireTime_ = clockNow() + interval;
        insertTimerLocked(t);
        // A loop waiting for a later timer must wait less now.
        wake = sourceToWakeLocked();
    }
    if (wake)
        wake->wake();
    return t;
}

void RunLoop::invalidateTimer(Timer& t) {
    std::shared_ptr<Timer> held; // released after the lock
    std::shared_ptr<std::function<void(Timer&)>> fn;
    {
        std::lock_guard lock(mutex_);
        if (!t.valid_)
            return;
        t.valid_ = false;
        auto it = timers_.find(TimerKey{t.fireTime_, t.order_});
        if (it != timers_.end() && it->second.get() == &t) {
            held = std::move(it->second);
            timers_.erase(it);
        }
        fn = std::move(t.fn_);
    }
}

std::uint64_t RunLoop::performAfter(double delay, Task task) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextPerformId_++;
    }
    auto timer = scheduleTimer(delay, false, [this, id, task = std::move(task)](Timer&) {
        {
            std::lock_guard lock(mutex_);
            performs_.erase(id);
        }
        task();
    });
    std::lock_guard lock(mutex_);
    // It may already have fired on the main thread.
    if (timer->valid_)
        performs_[id] = timer;
    return id;
}

void RunLoop::cancelPerform(std::uint64_t id) {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        auto it = performs_.find(id);
        if (it == performs_.end())
            return;
        timer = it->second.lock();
        performs_.erase(it);
    }
    if (timer)
        timer->invalidate();
}

bool RunLoop::runPostedTasks() {
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = tasks_.size();
    }
    // One at a time, so a nested run keeps the FIFO order; tasks posted while
    // these run wait for the next pass.
    bool ran = false;
    for (std::size_t i = 0; i < count; ++i) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ran = true;
    }
    return ran;
}

bool RunLoop::fireNextTimer(double limit, bool moveVirtualTime) {
    std::shared_ptr<Timer> timer;
    std::shared_ptr<std::function<void(Timer&)>> fn;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first.first > limit)
            return false;
        auto it = timers_.begin();
        timer = std::move(it->second);
        timers_.erase(it);
        double fire = timer->fireTime_;
        if (moveVirtualTime && fire > virtualNow_.load())
            virtualNow_.store(fire);
        if (timer->repeats_) {
            // Re-armed before the callback, so the callback may invalidate it.
            // A virtual clock fires every period; a late real loop skips the
            // periods it missed.
            double next = fire + timer->interval_;
            if (!virtual_.load()) {
                double now = steadySeconds();
                if (next <= now)
                    next = fire + timer->interval_ * (std::floor((now - fire) / timer->interval_) + 1);
            }
            timer->fireTime_ = next;
            insertTimerLocked(timer);
            fn = timer->fn_;
        } else {
            timer->valid_ = false;
            fn = std::move(timer->fn_);
        }
    }
    if (fn && *fn)
        (*fn)(*timer);
    return true;
}

bool RunLoop::fireDueTimers(double now) {
    // As many firings as timers were due when the pass began: a repeating
    // timer behind a virtual clock catches up over several passes instead of
    // starving the posted tasks.
    std::size_t due = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : timers_) {
            if (entry.first.first > now)
                break;
            ++due;
        }
    }
    bool fired = false;
    for (std::size_t i = 0; i < due; ++i) {
        if (!fireNextTimer(now, false))
            break;
        fired = true;
    }
    return fired;
}

void RunLoop::waitForWork(std::unique_lock<std::mutex>& lock, double untilRealDeadline, std::uint64_t seen) {
    double until = untilRealDeadline;
    if (!virtual_.load() && !timers_.empty())
        until = std::min(until, timers_.begin()->first.first);
    if (source_) {
        // The source sleeps for the loop; work arriving meanwhile wakes it.
        auto source = source_;
        waitingOnSource_ = true;
        lock.unlock();
        const double timeout = until == kForever ? kForever : until - steadySeconds();
        if (timeout > 0)
            source->wait(timeout);
        lock.lock();
        waitingOnSource_ = false;
        return;
    }
    auto pred = [&] { return wakeups_ != seen || stopRequests_ > 0 || !tasks_.empty(); };
    if (until == kForever) {
        cv_.wait(lock, pred);
        return;
    }
    double wait = until - steadySeconds();
    if (wait <= 0)
        return;
    cv_.wait_for(lock, std::chrono::duration<double>(wait), pred);
}

bool RunLoop::runLoop(const std::function<bool()>* done, double realDeadline) {
    FND_DCHECK_ON_MAIN_THREAD();
    {
        std::lock_guard lock(mutex_);
        ++runDepth_;
        // A run nested in advance() (a timer waiting for another thread)
        // takes what that advance holds, and what arrives while it runs.
        releaseHeldTasksLocked();
    }
    auto finished = [&] { return done && (*done)(); };
    // Whether anything is ready to run now (called with the lock held).
    auto readyLocked = [&] {
        return !tasks_.empty() ||
               (!virtual_.load() && !timers_.empty() && timers_.begin()->first.first <= steadySeconds());
    };
    bool result = false;
    for (;;) {
        if (finished()) {
            result = true;
            break;
        }
        bool worked = runPostedTasks();
        worked |= fireDueTimers(clockNow());
        worked |= dispatchSource();
        if (finished()) {
            result = true;
            break;
        }
        {
            std::unique_lock lock(mutex_);
            if (stopRequests_ > 0) {
                stopRequests_ = 0;
                lock.unlock();
                result = finished();
                break;
            }
            if (steadySeconds() >= realDeadline)
                break;
            if (worked || readyLocked())
                continue;
        }
        // Nothing is ready: the observers (a display drawing) run, then the loop sleeps.
        runBeforeWaitingObservers();
        // A wake-up from another thread that changed what done() reads may come
        // between the last look at done() and the sleep: counted from before
        // that look, it ends the sleep at once instead of being missed.
        std::uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = wakeups_;
        }
        if (finished()) {
            result = true;
            break;
        }
        std::unique_lock lock(mutex_);
        if (stopRequests_ > 0 || readyLocked() || wakeups_ != seen)
            continue;
        waitForWork(lock, realDeadline, seen);
    }
    std::lock_guard lock(mutex_);
    --runDepth_;
    return result;
}

void RunLoop::run() {
    runLoop(nullptr, kForever);
}

bool RunLoop::runUntil(std::function<bool()> done, double timeoutSeconds) {
    return runLoop(&done, steadySeconds() + std::max(0.0, timeoutSeconds));
}

void RunLoop::runUntilIdle() {
    FND_DCHECK_ON_MAIN_THREAD();
    for (;;) {
        bool worked = runPostedTasks();
        worked |= fireDueTimers(clockNow());
        worked |= dispatchSource();
        if (!worked)
            break;
    }
}

void RunLoop::stop() {
    std::shared_ptr<RunLoopSource> wake;
    {
        std::lock_guard lock(mutex_);
        if (runDepth_ > 0)
            stopRequests_ = 1;
        cv_.notify_all();
        wake = sourceToWakeLocked();
    }
    if (wake)
        wake->wake();
}

void RunLoop::useVirtualClock(Date start) {
    {
        std::lock_guard lock(mutex_);
        double oldNow = clockNow();
        double newNow = start.timeIntervalSinceReferenceDate();
        // Pending timers keep their remaining time on the new clock.
        std::map<TimerKey, std::shared_ptr<Timer>> rebased;
        for (auto& [key, t] : timers_) {
            t->fireTime_ = newNow + (key.first - oldNow);
            rebased.emplace(TimerKey{t->fireTime_, t->order_}, t);
        }
        timers_.swap(rebased);
        virtualNow_.store(newNow);
        bool wasVirtual = virtual_.exchange(true);
        // Keep the clock to restore, unless it is our own virtual one (the
        // environment was not replaced since it was installed).
        if (!wasVirtual || environmentGeneration() != installedGeneration_)
            savedClock_ = environment()->clock;
        ++wakeups_;
        cv_.notify_all();
    }
    Environment env = *environment();
    env.clock = [this] { return Date(virtualNow_.load()); };
    setEnvironment(std::move(env));
    installedGeneration_ = environmentGeneration();
}

void RunLoop::useRealClock() {
    std::function<Date()> restored;
    {
        std::lock_guard lock(mutex_);
        if (!virtual_.load())
            return;
        double oldNow = virtualNow_.load();
        double newNow = steadySeconds();
        std::map<TimerKey, std::shared_ptr<Timer>> rebased;
        for (auto& [key, t] : timers_) {
            t->fireTime_ = newNow + (key.first - oldNow);
            rebased.emplace(TimerKey{t->fireTime_, t->order_}, t);
        }
        timers_.swap(rebased);
        virtual_.store(false);
        restored = std::move(savedClock_);
        savedClock_ = nullptr;
        ++wakeups_;
        cv_.notify_all();
    }
    // An environment replaced since then no longer has the virtual clock: leave it.
    if (environmentGeneration() != installedGeneration_)
        return;
    Environment env = *environment();
    env.clock = std::move(restored);
    setEnvironment(std::move(env));
}

void RunLoop::releaseHeldTasksLocked() {
    for (Task& task : heldTasks_)
        tasks_.push_back(std::move(task));
    heldTasks_.clear();
}

void RunLoop::advance(double seconds) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (!virtual_.load() || !(seconds >= 0))
        return;
    const double target = virtualNow_.load() + seconds;
    // Other threads' posts wait from here until the clock has arrived, also
    // when a timer throws.
    class Hold {
    public:
        explicit Hold(RunLoop& loop) : loop_(loop) {
            std::lock_guard lock(loop_.mutex_);
            outer_ = std::exchange(loop_.holdDepth_, loop_.runDepth_);
        }
        ~Hold() {
            std::lock_guard lock(loop_.mutex_);
            loop_.holdDepth_ = outer_;
            loop_.releaseHeldTasksLocked();
            ++loop_.wakeups_;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        RunLoop& loop_;
        int outer_ = -1;
    };
    {
        const Hold hold(*this);
        for (;;) {
            while (runPostedTasks()) {
            }
            if (!fireNextTimer(target, true))
                break;
        }
        if (virtualNow_.load() < target)
            virtualNow_.store(target);
    }
    runUntilIdle();
}

} // namespace fnd
