#pragma once

#include "platform/foundation/Date.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace fnd {

using Task = std::function<void()>;

class RunLoop;

// Something besides posted tasks and timers that the main loop waits on
// together with them: a window system's event queue. The loop calls
// dispatch() and wait() on its own thread; wake() may come from any thread.
class RunLoopSource {
public:
    virtual ~RunLoopSource() = default;
    // Handles the events already pending, without blocking; true when it handled any.
    virtual bool dispatch() = 0;
    // Blocks until an event arrives, wake() is called or `timeoutSeconds`
    // pass (infinity: no limit). An event it takes is kept for dispatch().
    virtual void wait(double timeoutSeconds) = 0;
    // Ends a wait() in progress, or makes the next one return at once.
    virtual void wake() = 0;
};

// A timer scheduled on the main run loop. The loop keeps it while it is
// valid; the handle returned by scheduleTimer() may be dropped (the timer
// still fires) or kept to invalidate it. A one-shot timer becomes invalid
// once it fired. The callback may invalidate its own timer.
class Timer {
public:
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer; it never fires again and its callback is released.
    // Safe from any thread and from inside the callback.
    void invalidate();
    bool isValid() const;
    // When the timer fires next (on the loop's clock: the virtual one in tests).
    Date fireDate() const;
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    friend class RunLoop;
    Timer(RunLoop* loop, double interval, bool repeats, std::function<void(Timer&)> fn);

    RunLoop* loop_;
    double interval_;
    bool repeats_;
    // The following are guarded by the loop's mutex.
    bool valid_ = true;
    double fireTime_ = 0;     // loop clock seconds
    std::uint64_t order_ = 0; // scheduling order, breaks fire-time ties
    std::shared_ptr<std::function<void(Timer&)>> fn_;
};

// The main run loop: a FIFO of tasks plus timers (and an event source when a
// window is shown), run by the thread that owns it ("the main thread").
// post(), scheduleTimer(), performAfter(), stop() and wakeUp() may be called
// from any thread; the run functions and advance() belong to the main thread
// (checked in builds with checks). Run functions may nest (a task may call
// runUntil()). A waiting loop sleeps until work arrives or the next timer is
// due: it never polls.
//
// The loop's clock is the steady system clock, or a virtual clock for tests
// that only moves through advance().
class RunLoop {
public:
    static RunLoop& main();     // created on first use
    static bool isMainThread(); // the thread that owns the main run loop
    void bindToCurrentThread(); // make the calling thread the main thread

    void post(Task task); // run soon on the main thread, FIFO
    // Runs `task` on the main thread in its FIFO turn and returns once it
    // ran (from the main thread itself: at once). An exception it throws
    // reaches the caller. While the main thread is blocked in waitServing(),
    // it runs such tasks out of turn: the caller may be what it waits for.
    void postAndWait(const Task& task);
    // Main thread only: blocks until `ready()` holds, running meanwhile the
    // tasks other threads wait on through postAndWait(), so that a thread
    // that waits on the main thread is never waited on by it. Whatever makes
    // `ready()` true calls wakeUp() afterwards. `ready()` runs without the
    // loop's lock held.
    void waitServing(const std::function<bool()>& ready);
    // Schedules a timer firing `interval` seconds from now (and every
    // `interval` seconds after, when repeating; repeating intervals are at
    // least 0.1 ms).
    std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fn);
    // Runs `task` once after `delay` seconds; the id (never 0) cancels it.
    std::uint64_t performAfter(double delay, Task task);
    void cancelPerform(std::uint64_t id);

    void run(); // until stop()
    // Processes tasks, timers and events until done() is true (true) or the
    // timeout in real seconds passes (false). stop() also ends it (returns
    // done()). done() is asked again after each wake-up: another thread that
    // changes what it reads without posting must call wakeUp().
    bool runUntil(std::function<bool()> done, double timeoutSeconds);
    // Runs all ready tasks, due timers and pending events until nothing is
    // ready. Never sleeps.
    void runUntilIdle();
    // Ends the innermost run()/runUntil() in progress; no effect otherwise.
    void stop();
    // Makes a waiting loop look at its work again (any thread).
    void wakeUp();

    // The event source the loop waits on besides its tasks and timers (null:
    // none). Main thread.
    void setSource(std::shared_ptr<RunLoopSource> source);
    std::shared_ptr<RunLoopSource> source() const;
    // Runs `fn` on the main thread each time the loop has nothing ready and
    // is about to wait (a display draws there). The id removes it.
    std::uint64_t addBeforeWaitingObserver(std::function<void()> fn);
    void removeBeforeWaitingObserver(std::uint64_t id);

    // Whether the loop runs on a clock that moves only when told (the tests'
    // virtual clock, see RunLoopTestApi): timers never make it wait.
    bool isVirtualClock() const;
    // The loop's "now": the virtual date, or the system's date.
    Date currentDate() const;
    // The loop's clock in seconds, for measuring intervals (animations,
    // gestures): steady on a real clock, the virtual date's seconds otherwise.
    double time() const { return clockNow(); }

private:
    friend class Timer;
    friend class RunLoopTestApi; // tests read the pending work, run on a virtual clock, start afresh

    // Virtual clock: timers and performAfter follow it, and the
    // environment's clock (fnd::now()) is replaced by it, keeping the rest of
    // the current environment. Pending timers keep their remaining time.
    void useVirtualClock(Date start);
    void useRealClock(); // restores the clock the environment had before
    // Moves the virtual clock forward, firing due timers in fire-date order
    // (equal dates: scheduling order) at their own fire dates, running the
    // tasks the main thread posts between them. What other threads post
    // meanwhile runs once the clock has arrived (a run function nested in a
    // timer takes it at once), so where on the clock another thread's result
    // lands never depends on how fast that thread was. Must be called on the
    // main thread; no-op on a real clock.
    void advance(double seconds);
    RunLoop();
    using TimerKey = std::pair<double, std::uint64_t>;

    double clockNow() const; // loop clock seconds
    void insertTimerLocked(const std::shared_ptr<Timer>& t);
    void removeTimerLocked(Timer& t);
    void invalidateTimer(Timer& t);
    // Queues what advance() held, behind the tasks queued (lock held).
    void releaseHeldTasksLocked();
    // Runs the tasks queued before the call; true when it ran any.
    bool runPostedTasks();
    // Runs the postAndWait() tasks not yet run, out of turn; true when it ran any.
    bool runWaitingTasks();
    struct WaitingTask;
    // Queues a task (with the postAndWait() record it runs, if any) and wakes the loop.
    void enqueue(Task task, std::shared_ptr<WaitingTask> waiting);
    // The FIFO entry of a postAndWait() task.
    Task turnOf(const std::shared_ptr<WaitingTask>& waiting);
    // Fires every timer due at `now` (loop clock); true when any fired.
    bool fireDueTimers(double now);
    // Fires the earliest timer if it is due at `limit`; with `moveVirtualTime`
    // the virtual clock first moves to its fire date.
    bool fireNextTimer(double limit, bool moveVirtualTime);
    // Handles the source's pending events; true when there were any.
    bool dispatchSource();
    void runBeforeWaitingObservers();
    // The body of run() and runUntil(): until done() (when given), stop() or the deadline.
    bool runLoop(const std::function<bool()>* done, double realDeadline);
    // Sleeps until work arrives, the deadline or a wake-up after the count `seen`.
    void waitForWork(std::unique_lock<std::mutex>& lock, double untilRealDeadline, std::uint64_t seen);
    // Wakes the source when the loop waits on it (called with the lock held;
    // the source is woken after it is released by the caller's guard).
    std::shared_ptr<RunLoopSource> sourceToWakeLocked();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::deque<std::shared_ptr<WaitingTask>> waitingTasks_; // also in tasks_, in their turn
    std::map<TimerKey, std::shared_ptr<Timer>> timers_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Timer>> performs_;
    std::uint64_t nextOrder_ = 1;
    std::uint64_t nextPerformId_ = 1;
    std::uint64_t wakeups_ = 0; // bumps on every post/schedule, for waiters
    int runDepth_ = 0;
    // While advance() moves the clock: the run depth it runs at (-1: none)
    // and what other threads posted meanwhile.
    int holdDepth_ = -1;
    std::deque<Task> heldTasks_;
    int stopRequests_ = 0;
    std::shared_ptr<RunLoopSource> source_;
    bool waitingOnSource_ = false;
    std::map<std::uint64_t, std::function<void()>> observers_; // main thread only
    std::uint64_t nextObserverId_ = 1;

    std::atomic<bool> virtual_{false};
    std::atomic<double> virtualNow_{0};     // seconds since the reference date
    std::function<Date()> savedClock_;      // the environment clock replaced by the virtual one
    std::uint64_t installedGeneration_ = 0; // the environment generation that has the virtual clock

    static std::atomic<std::thread::id> mainThread_;
};

} // namespace fnd
