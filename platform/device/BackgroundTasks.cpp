/*
 * Records the open background tasks in an identifier-ordered map under one mutex. begin hands out
 * increasing identifiers, and end removes a task and wakes the main run loop once the last Work
 * task is gone. expire runs the handlers of the tasks that were open when it started.
 */
#include "platform/device/BackgroundTasks.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dev {

BackgroundTasks& BackgroundTasks::shared() {
    static BackgroundTasks tasks;
    return tasks;
}

BackgroundTaskIdentifier BackgroundTasks::begin(std::function<void()> expirationHandler,
                                                BackgroundTaskKind kind) {
    // The handler is shared so expire can copy it out and call it after the lock is dropped, even
    // if end erases the task meanwhile.
    auto handler = std::make_shared<const std::function<void()>>(std::move(expirationHandler));
    std::lock_guard lock(mutex_);
    // next_ starts at 1, so kInvalidBackgroundTask (0) is never handed out.
    const BackgroundTaskIdentifier id = next_++;
    tasks_.emplace(id, Task{std::move(handler), kind});
    return id;
}

void BackgroundTasks::end(BackgroundTaskIdentifier id) {
    Handler released; // a handler's captures are let go outside the lock
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = tasks_.find(id); it != tasks_.end()) {
            released = std::move(it->second.handler);
            const bool work = it->second.kind == BackgroundTaskKind::Work;
            tasks_.erase(it);
            // Ending a Watch never wakes the loop: with one Work and one Watch open, ending the
            // Work wakes it, while ending the Watch does not.
            last = work && workCountLocked() == 0;
        }
    }
    // The main thread may be waiting for the last work to end (an
    // application that terminates).
    if (last)
        fnd::RunLoop::main().wakeUp();
}

std::size_t BackgroundTasks::count() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::size_t BackgroundTasks::workCount() const {
    std::lock_guard lock(mutex_);
    return workCountLocked();
}

std::size_t BackgroundTasks::workCountLocked() const {
    return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const auto& entry) {
        return entry.second.kind == BackgroundTaskKind::Work;
    }));
}

void BackgroundTasks::expire() {
    std::vector<std::pair<BackgroundTaskIdentifier, Handler>> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, task] : tasks_)
            open.emplace_back(id, task.handler);
    }
    for (const auto& [id, handler] : open) {
        bool stillOpen;
        {
            std::lock_guard lock(mutex_);
            // Checked again for each handler, because an earlier handler may have ended this task.
            stillOpen = tasks_.count(id) != 0;
        }
        if (stillOpen && *handler)
            (*handler)();
    }
}

} // namespace dev
