#pragma once

#include "platform/device/BackgroundTasks.h"
#include "platform/foundation/Cancellation.h"

#include <functional>
#include <memory>

namespace dev {

// A background task held for as long as this object lives: begun when it is
// made, ended when it is destroyed, reset or assigned another task, on
// whatever thread that happens. Work that must be allowed to finish in the
// background keeps one beside it (captured in the work's closure through a
// std::shared_ptr, or as a member of the operation). Movable, not copyable.
class [[nodiscard]] ScopedBackgroundTask {
public:
    // Begins a task in the application's record.
    explicit ScopedBackgroundTask(std::function<void()> expirationHandler = {},
                                  BackgroundTaskKind kind = BackgroundTaskKind::Work);
    // A task for work that can stop where it stands: its expiry (the
    // application waits for it no longer) asks `work` to stop.
    static ScopedBackgroundTask cancelling(std::shared_ptr<fnd::Cancellation> work);
    ~ScopedBackgroundTask();
    ScopedBackgroundTask(ScopedBackgroundTask&& other) noexcept;
    ScopedBackgroundTask& operator=(ScopedBackgroundTask&& other) noexcept;
    ScopedBackgroundTask(const ScopedBackgroundTask&) = delete;
    ScopedBackgroundTask& operator=(const ScopedBackgroundTask&) = delete;

    // kInvalidBackgroundTask once ended.
    BackgroundTaskIdentifier identifier() const { return id_; }
    // Ends the task now (nothing when it has ended).
    void end();

private:
    BackgroundTaskIdentifier id_ = kInvalidBackgroundTask;
};

} // namespace dev
