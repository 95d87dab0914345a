#include "tests/support/foundation/RunLoopTestApi.h"

#include <vector>

namespace fnd {

std::size_t RunLoopTestApi::pendingTaskCount(const RunLoop& loop) {
    std::lock_guard lock(loop.mutex_);
    return loop.tasks_.size();
}

std::size_t RunLoopTestApi::timerCount(const RunLoop& loop) {
    std::lock_guard lock(loop.mutex_);
    return loop.timers_.size();
}

void RunLoopTestApi::reset(RunLoop& loop) {
    std::deque<Task> tasks;
    std::vector<std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(loop.mutex_);
        tasks.swap(loop.tasks_);
        for (const auto& waiting : loop.waitingTasks_)
            loop.tasks_.push_back(loop.turnOf(waiting));
        for (const auto& [key, timer] : loop.timers_)
            timers.push_back(timer);
        loop.performs_.clear();
        loop.stopRequests_ = 0;
    }
    for (const auto& timer : timers)
        loop.invalidateTimer(*timer); // leaves the loop, its callback released
    loop.useRealClock();
    // tasks and timers are released here, outside the lock.
}

} // namespace fnd
