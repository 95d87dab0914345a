#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace fnd {

// A request to stop a piece of work, made from any thread and heeded by the
// work where it can stop cleanly (between its steps). Shared, through a
// std::shared_ptr, by whoever may ask and the work.
class Cancellation {
public:
    // Asks the work to stop. A step the work runs through unlessCancelled()
    // at this moment ends first.
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Runs `step` unless the work was asked to stop, holding cancel() off
    // while it runs: what the step does happens wholly before the request
    // to stop, or not at all (a file put in place). Whether it ran.
    bool unlessCancelled(const std::function<void()>& step) const;

private:
    mutable std::mutex stepMutex_;
    std::atomic<bool> cancelled_{false};
};

} // namespace fnd
