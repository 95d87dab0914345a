/*
 * Ties one background task's life to an object: the constructor begins it, and destruction or
 * move-assignment ends it. A move hands over the identifier and leaves the source holding the
 * invalid one, so the source ends nothing.
 */
#include "platform/device/ScopedBackgroundTask.h"

#include <utility>

namespace dev {

ScopedBackgroundTask::ScopedBackgroundTask(std::function<void()> expirationHandler, BackgroundTaskKind kind)
    : id_(BackgroundTasks::shared().begin(std::move(expirationHandler), kind)) {}

ScopedBackgroundTask ScopedBackgroundTask::cancelling(std::shared_ptr<fnd::Cancellation> work) {
    // The expiration handler keeps the cancellation alive and cancels it when background time runs
    // out.
    return ScopedBackgroundTask([work = std::move(work)] { work->cancel(); });
}

ScopedBackgroundTask::~ScopedBackgroundTask() {
    end();
}

ScopedBackgroundTask::ScopedBackgroundTask(ScopedBackgroundTask&& other) noexcept
    : id_(std::exchange(other.id_, kInvalidBackgroundTask)) {}

ScopedBackgroundTask& ScopedBackgroundTask::operator=(ScopedBackgroundTask&& other) noexcept {
    if (this != &other) {
        end();
        id_ = std::exchange(other.id_, kInvalidBackgroundTask);
    }
    return *this;
}

void ScopedBackgroundTask::end() {
    // Clearing id_ first makes a second end do nothing.
    if (const auto id = std::exchange(id_, kInvalidBackgroundTask); id != kInvalidBackgroundTask)
        BackgroundTasks::shared().end(id);
}

} // namespace dev
