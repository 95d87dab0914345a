/*
 * Counts queued work through tokens whose deleter calls done(), and lets finish() block until the
 * count reaches zero. One counter, made on first use and never freed, holds the count under its
 * mutex; done() notifies threads waiting on the condition variable and wakes the main run loop
 * while the main thread waits in waitServing.
 */
#include "platform/foundation/BackgroundWork.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace fnd {

namespace {

// Never destroyed: work may end while the process's statics are going.
struct Counter {
    std::mutex mutex;
    std::condition_variable emptied;
    std::size_t pending = 0;
    int mainThreadWaits = 0;
    std::atomic<int> finishing{0};
};

Counter& counter() {
    static Counter* shared = new Counter;
    return *shared;
}

void done() {
    Counter& c = counter();
    std::lock_guard lock(c.mutex);
    if (--c.pending != 0)
        return;
    c.emptied.notify_all();
    // The main thread waits by serving its run loop, not on the condition variable, so only a
    // wake-up ends its sleep.
    if (c.mainThreadWaits > 0)
        RunLoop::main().wakeUp();
}

} // namespace

BackgroundWork::Token BackgroundWork::queued() {
    Counter& c = counter();
    {
        std::lock_guard lock(c.mutex);
        ++c.pending;
    }
    // The deleter counts the piece done once its last copy has gone.
    return Token(&c, [](const void*) { done(); });
}

std::size_t BackgroundWork::pending() {
    Counter& c = counter();
    std::lock_guard lock(c.mutex);
    return c.pending;
}

bool BackgroundWork::finishing() {
    return counter().finishing.load() > 0;
}

void BackgroundWork::finish() {
    Counter& c = counter();
    // Raised before cancelling, so an operation added meanwhile is cancelled as it is added.
    ++c.finishing;
    OperationQueue::cancelEveryQueue();
    if (RunLoop::isMainThread()) {
        {
            std::lock_guard lock(c.mutex);
            ++c.mainThreadWaits;
        }
        RunLoop::main().waitServing([&] {
            std::lock_guard lock(c.mutex);
            return c.pending == 0;
        });
        std::lock_guard lock(c.mutex);
        --c.mainThreadWaits;
    } else {
        std::unique_lock lock(c.mutex);
        c.emptied.wait(lock, [&] { return c.pending == 0; });
    }
    --c.finishing;
}

} // namespace fnd
