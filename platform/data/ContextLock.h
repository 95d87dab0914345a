#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace data {

// The lock a context is held by while a thread works in it: one thread at a
// time is inside the context, and that thread may enter again (recursive).
// Each context has its own; nothing is shared between contexts' locks.
//
// The main thread never waits idly for a context another thread holds: the
// holder may itself be waiting on the main thread (work on a main-queue
// context, such as the merge of a private context's save, is handed to the
// main thread), so while it waits the main thread runs the tasks other
// threads wait on it for (fnd::RunLoop::waitServing). Other threads wait
// plainly. Nothing is ever lent: the holder alone is inside until it lets go.
class ContextLock {
public:
    ContextLock() = default;
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

    void lock();
    void unlock();
    bool heldByCurrentThread() const;

private:
    // With the mutex held: takes the lock when it is free.
    bool tryTake(std::thread::id me);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    // Set and cleared under the mutex, read without it by a thread asking
    // whether it holds the lock: only that thread ever sets it to itself or
    // clears it, so it reads its own writes.
    std::atomic<std::thread::id> owner_; // none: free
    // Changed by the holder alone; handed to the next holder under the mutex.
    int depth_ = 0;
    bool mainThreadWaits_ = false;
};

} // namespace data
