#include "platform/data/ContextLock.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace data {

struct ContextLock::ThreadState {
    const ContextLock* waitingFor = nullptr;
};

namespace {
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& tableChanged() {
    static std::condition_variable cv;
    return cv;
}
ContextLock::ThreadState* currentThread() {
    thread_local ContextLock::ThreadState state;
    return &state;
}
} // namespace

bool ContextLock::ownerWaitsOn(const ThreadState* me) const {
    const ThreadState* t = owner_;
    for (int hops = 0; t && hops < 64; ++hops) {
        const ContextLock* awaited = t->waitingFor;
        if (!awaited)
            return false;
        if (awaited->owner_ == me)
            return true;
        t = awaited->owner_;
    }
    return false;
}

void ContextLock::lock() {
    ThreadState* me = currentThread();
    std::unique_lock guard(tableMutex());
    bool announced = false;
    for (;;) {
        if (owner_ == me) {
            ++count_;
            break;
        }
        if (!owner_) {
            owner_ = me;
            count_ = 1;
            break;
        }
        if (ownerWaitsOn(me) && loanCount_ < 8) {
            // The holder is parked until we let go of what it waits for.
            loans_[loanCount_++] = Loan{owner_, count_};
            owner_ = me;
            count_ = 1;
            break;
        }
        me->waitingFor = this;
        if (!announced) {
            // Threads already waiting re-check: one of them may now be able to borrow from us.
            announced = true;
            tableChanged().notify_all();
        }
        tableChanged().wait(guard);
    }
    me->waitingFor = nullptr;
}

void ContextLock::unlock() {
    std::lock_guard guard(tableMutex());
    if (owner_ != currentThread())
        throw std::logic_error("ContextLock released by a thread that does not hold it");
    if (--count_ > 0)
        return;
    if (loanCount_ > 0) {
        Loan loan = loans_[--loanCount_];
        owner_ = loan.owner;
        count_ = loan.count;
    } else {
        owner_ = nullptr;
    }
    tableChanged().notify_all();
}

bool ContextLock::heldByCurrentThread() const {
    std::lock_guard guard(tableMutex());
    return owner_ == currentThread();
}

} // namespace data
