/*
 * Takes and releases a context's recursive lock. When the owner enters again, only the depth
 * changes. A first entry takes the mutex and waits until the lock is free, and the main thread
 * waits by serving its run loop instead of sleeping.
 */
#include "platform/data/ContextLock.h"

#include "platform/foundation/Check.h"
#include "platform/foundation/RunLoop.h"

namespace data {

bool ContextLock::tryTake(std::thread::id me) {
    if (owner_.load(std::memory_order_relaxed) != std::thread::id())
        return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void ContextLock::lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_; // entering again: the mutex is not needed
        return;
    }
    std::unique_lock guard(mutex_);
    if (tryTake(me))
        return;
    if (!fnd::RunLoop::isMainThread()) {
        released_.wait(guard, [&] { return tryTake(me); });
        return;
    }
    // The mutex is released before serving because the holder's unlock needs it, and each check
    // inside waitServing takes it again.
    guard.unlock();
    fnd::RunLoop::main().waitServing([&] {
        std::lock_guard relock(mutex_);
        mainThreadWaits_ = !tryTake(me);
        return !mainThreadWaits_;
    });
}

void ContextLock::unlock() {
    FND_CHECK(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(),
              "ContextLock released by a thread that does not hold it");
    if (depth_ > 1) {
        --depth_; // leaving an inner entry: the mutex is not needed
        return;
    }
    bool wakeMainThread;
    {
        std::lock_guard guard(mutex_);
        depth_ = 0;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        // This flag is read under the mutex so that a main thread that has just found the lock
        // taken is woken, since notify_one reaches only the plain waiters.
        wakeMainThread = mainThreadWaits_;
    }
    released_.notify_one();
    if (wakeMainThread)
        fnd::RunLoop::main().wakeUp();
}

bool ContextLock::heldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace data
