#include "platform/device/BackgroundTasks.h"

#include "platform/foundation/RunLoop.h"

#include <utility>
#include <vector>

namespace dev {

BackgroundTasks& BackgroundTasks::shared() {
    static BackgroundTasks tasks;
    return tasks;
}

BackgroundTaskIdentifier BackgroundTasks::begin(std::function<void()> expirationHandler) {
    auto handler = std::make_shared<const std::function<void()>>(std::move(expirationHandler));
    std::lock_guard lock(mutex_);
    const BackgroundTaskIdentifier id = next_++;
    tasks_.emplace(id, std::move(handler));
    return id;
}

void BackgroundTasks::end(BackgroundTaskIdentifier id) {
    Handler released; // a handler's captures are let go outside the lock
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = tasks_.find(id); it != tasks_.end()) {
            released = std::move(it->second);
            tasks_.erase(it);
            last = tasks_.empty();
        }
    }
    // The main thread may be waiting for the last task to end (an
    // application that terminates).
    if (last)
        fnd::RunLoop::main().wakeUp();
}

std::size_t BackgroundTasks::count() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void BackgroundTasks::expire() {
    std::vector<std::pair<BackgroundTaskIdentifier, Handler>> open;
    {
        std::lock_guard lock(mutex_);
        open.assign(tasks_.begin(), tasks_.end());
    }
    for (const auto& [id, handler] : open) {
        bool stillOpen;
        {
            std::lock_guard lock(mutex_);
            stillOpen = tasks_.count(id) != 0;
        }
        if (stillOpen && *handler)
            (*handler)();
    }
}

} // namespace dev
