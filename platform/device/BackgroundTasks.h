#pragma once

// The background tasks an application holds open: while one is open the
// system lets the application finish its work in the background, and when
// that time runs out it calls the tasks' expiration handlers. Unlike the
// rest of the application object this record is safe from any thread, as
// work that runs on queues begins and ends its own tasks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace dev {

using BackgroundTaskIdentifier = std::uint64_t;
constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

class BackgroundTasks {
public:
    // The process's record (the application object's background tasks).
    static BackgroundTasks& shared();

    BackgroundTaskIdentifier begin(std::function<void()> expirationHandler = {});
    // Unknown or ended identifiers are ignored.
    void end(BackgroundTaskIdentifier id);
    std::size_t count() const;
    // Runs the expiration handlers of the tasks open now, on the calling
    // thread and outside the record's lock: a handler may end its own task,
    // and a task another handler ended first is skipped.
    void expire();

private:
    friend class DeviceTestApi; // tests start each case with no task open
    using Handler = std::shared_ptr<const std::function<void()>>;
    mutable std::mutex mutex_;
    std::map<BackgroundTaskIdentifier, Handler> tasks_;
    BackgroundTaskIdentifier next_ = 1;
};

} // namespace dev
