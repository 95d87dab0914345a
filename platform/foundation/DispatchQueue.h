#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace fnd {

// A queue of tasks: the main queue (the main run loop), the global concurrent
// pool, or a private serial queue (FIFO, one task at a time).
//
// sync() runs the task on the calling thread once the queue grants it (for a
// serial queue: after the tasks queued before it, with no other task of the
// queue running) and returns after it ran. Inside, the calling thread counts
// as being on the queue too, so a nested sync() onto any queue the thread is
// already on runs inline instead of deadlocking. Exceptions thrown by a sync
// task reach the caller.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    // Runs tasks on the main run loop. sync() from the main thread runs
    // inline; sync() from another thread blocks until the main thread runs
    // the task: in its turn while the main loop runs (run/runUntil/
    // runUntilIdle), or at once while the main thread waits in
    // RunLoop::waitServing() (on a context, an operation queue). A main
    // thread that blocks any other way leaves that caller waiting.
    static std::shared_ptr<DispatchQueue> main();
    // A fixed pool of worker threads (the hardware's concurrency, at least 2).
    static std::shared_ptr<DispatchQueue> global();
    // A private serial queue. It uses a thread only while it has work; queued
    // tasks still run after the last handle is dropped.
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);

    virtual ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    virtual void async(Task task) = 0;
    virtual void sync(const Task& task) = 0;
    // Runs `task` asynchronously after `seconds`. The main queue uses the run
    // loop's timers (and so its virtual clock in tests); the others the real clock.
    virtual void after(double seconds, Task task) = 0;
    // Is the calling code running on this queue (in one of its tasks, or in a sync onto it).
    virtual bool isCurrent() const = 0;

    const std::string& label() const { return label_; }

protected:
    explicit DispatchQueue(std::string label);

private:
    std::string label_;
};

// Runs `task` exactly once per flag, even when called from many threads.
void dispatchOnce(std::once_flag& flag, const Task& task);

} // namespace fnd
