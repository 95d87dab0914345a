#pragma once

namespace data {

// The recursive lock that a context is held by while a thread works in it.
//
// It never deadlocks on another context lock: when the thread holding this
// lock is itself blocked waiting (directly or through a chain of waiting
// threads) for a context lock that the caller holds, the holder cannot touch
// the context until the caller lets go, so the caller borrows the lock, runs,
// and hands it back to the parked holder when it releases. That is the case of
// a private context saving under its lock whose did-save merge takes the main
// context, while the main thread, inside the main context, waits for the
// private one.
class ContextLock {
public:
    ContextLock() = default;
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

    void lock();
    void unlock();
    bool heldByCurrentThread() const;

    struct ThreadState;

private:
    bool ownerWaitsOn(const ThreadState* me) const;

    ThreadState* owner_ = nullptr;  // guarded by the global lock-table mutex
    int count_ = 0;
    struct Loan {
        ThreadState* owner;
        int count;
    };
    Loan loans_[8];
    int loanCount_ = 0;
};

} // namespace data
