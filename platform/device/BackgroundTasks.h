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

// What a task holds the application for: work that must be let finish (a
// save, a copy, an upload), or a watch that only waits for such work to end
// to tidy up after it (its expiration handler tidies up at once). An
// application that ends waits for the work, never for a watch.
enum class BackgroundTaskKind { Work, Watch };

class BackgroundTasks {
public:
    // The process's record (the application object's background tasks).
    static BackgroundTasks& shared();

    BackgroundTaskIdentifier begin(std::function<void()> expirationHandler = {},
                                   BackgroundTaskKind kind = BackgroundTaskKind::Work);
    // Unknown or ended identifiers are ignored. The main run loop is woken
    // when the last work ends (it may be waiting for that).
    void end(BackgroundTaskIdentifier id);
    std::size_t count() const;
    // The open tasks that hold work (no watches).
    std::size_t workCount() const;
    // Runs the expiration handlers of the tasks open now, on the calling
    // thread and outside the record's lock: a handler may end its own task,
    // and a task another handler ended first is skipped.
    void expire();

private:
    friend class DeviceTestApi; // tests start each case with no task open
    using Handler = std::shared_ptr<const std::function<void()>>;
    struct Task {
        Handler handler;
        BackgroundTaskKind kind;
    };
    std::size_t workCountLocked() const;
    mutable std::mutex mutex_;
    std::map<BackgroundTaskIdentifier, Task> tasks_;
    BackgroundTaskIdentifier next_ = 1;
};

} // namespace dev
