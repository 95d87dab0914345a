#include "platform/data/ContextLock.h"

#include "platform/foundation/RunLoop.h"

#include <stdexcept>

namespace data {

bool ContextLock::tryTake(std::thread::id me) {
    if (owner_ == me) {
        ++depth_;
        return true;
    }
    if (owner_ != std::thread::id())
        return false;
    owner_ = me;
    depth_ = 1;
    return true;
}

void ContextLock::lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    if (tryTake(me))
        return;
    if (!fnd::RunLoop::isMainThread()) {
        released_.wait(guard, [&] { return tryTake(me); });
        return;
    }
    guard.unlock();
    fnd::RunLoop::main().waitServing([&] {
        std::lock_guard relock(mutex_);
        mainThreadWaits_ = !tryTake(me);
        return !mainThreadWaits_;
    });
}

void ContextLock::unlock() {
    bool wakeMainThread;
    {
        std::lock_guard guard(mutex_);
        if (owner_ != std::this_thread::get_id())
            throw std::logic_error("ContextLock released by a thread that does not hold it");
        if (--depth_ > 0)
            return;
        owner_ = std::thread::id();
        wakeMainThread = mainThreadWaits_;
    }
    released_.notify_one();
    if (wakeMainThread)
        fnd::RunLoop::main().wakeUp();
}

bool ContextLock::heldByCurrentThread() const {
    std::lock_guard guard(mutex_);
    return owner_ == std::this_thread::get_id();
}

} // namespace data
