/*
 * Runs a background thread that reports when the wall clock is set, when the system time zone's
 * name changes, and when the file the zone is read from changes. The constructor opens an eventfd
 * for waking, a CLOCK_REALTIME timerfd that is cancelled whenever the clock is set, and an inotify
 * descriptor that watches the zone folder and the folders of the current zone's files, then starts
 * run() on its own thread. run() polls the three descriptors and turns their events into pending
 * flags. It waits until no new change has come for the settle time, then reads the zone again and
 * calls the callback. A facility that can't be had is logged once per process and left unwatched;
 * the destructor sets stopping_, wakes the thread, joins it and closes the descriptors.
 */
#include "platform/foundation/SystemTimeWatcher.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace fnd {

namespace {

namespace fs = std::filesystem;

// The timer is armed this far ahead: it only serves to be cancelled.
constexpr std::time_t kFarAheadSeconds = 50LL * 365 * 24 * 3600;

// Events on the zone folder itself. Writes, creations, deletions and renames of entries cover a
// zone file being rewritten in place or replaced by rename, and the self events tell when the
// folder goes away. IN_ONLYDIR makes the watch fail when the path is not a folder.
constexpr std::uint32_t kZoneWatchMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The folder of a zone's file, added to what else watches it.
constexpr std::uint32_t kZoneFileWatchMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                             IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_MASK_ADD;

// One line per process for each missing facility, however often watchers start.
std::atomic<bool> gLoggedNoWake{false};
std::atomic<bool> gLoggedNoTimer{false};
std::atomic<bool> gLoggedNoInotify{false};
std::atomic<bool> gLoggedNoZoneWatch{false};
std::atomic<bool> gLoggedNoThread{false};

// exchange returns the former value, so only the first caller for a given flag logs. The error
// number is taken as a parameter, read by the caller right after the call that failed.
void logOnce(std::atomic<bool>& flag, const std::string& message, int error) {
    if (flag.exchange(true))
        return;
    logValues(LogLevel::Warning, "SystemTimeWatcher: ", message, ": ", std::strerror(error));
}

// Resets the descriptor to -1, so a second call (the constructor's failure path, then the
// destructor) closes nothing twice. The fd >= 0 tests elsewhere rely on -1 meaning closed.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Only these two names in the zone folder lead run() to check the zone; events for other entries
// of that folder are ignored.
bool isZoneFile(const char* name) {
    return std::strcmp(name, "timezone") == 0 || std::strcmp(name, "localtime") == 0;
}

} // namespace

SystemTimeWatcher::SystemTimeWatcher(Callback callback) : SystemTimeWatcher(std::move(callback), Options{}) {}

SystemTimeWatcher::SystemTimeWatcher(Callback callback, Options options)
    : callback_(std::move(callback)), options_(std::move(options)) {
    // Nonblocking, so wake() never blocks and run() empties the counter with one read.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        // Without it the thread could never be stopped: watch nothing.
        logOnce(gLoggedNoWake, "no eventfd, system time changes are not watched", errno);
        // No thread starts on this path and running_ stays false, but initialZone() still gets a
        // value.
        initialZone_ = systemTimeZoneName(options_.zoneDirectory);
        return;
    }

    timerFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0) {
        logOnce(gLoggedNoTimer, "no timerfd, clock changes are not watched", errno);
    } else if (!armTimer()) {
        logOnce(gLoggedNoTimer, "cannot arm the clock-change timer, clock changes are not watched", errno);
        closeFd(timerFd_);
    }

    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) {
        logOnce(gLoggedNoInotify, "no inotify, time-zone changes are not watched", errno);
    } else {
        // run() compares event->wd with zoneWatch_ to tell the zone folder's events from those of
        // the zone files' folders.
        zoneWatch_ = ::inotify_add_watch(inotifyFd_, options_.zoneDirectory.c_str(), kZoneWatchMask);
        if (zoneWatch_ < 0) {
            logOnce(gLoggedNoZoneWatch,
                    "cannot watch " + options_.zoneDirectory + ", time-zone changes are not watched", errno);
            closeFd(inotifyFd_);
        }
    }
    // Read after the watch is in place, so a change in between is not lost.
    const SystemTimeZone system = readSystemTimeZone(options_.zoneDirectory);
    initialZone_ = system.name();
    // The thread has not started yet, so zoneFiles_ and zoneFileOrigin_ are set here without
    // races. From then on only run() touches them.
    watchZoneFiles(system);

    try {
        // Set before the start so the thread and watchesClock()/watchesZone() see true; it is
        // reset if the start throws.
        running_ = true;
        thread_ = PlatformThread::start([this] { run(); });
    } catch (const std::system_error& e) {
        running_ = false;
        logOnce(gLoggedNoThread, "cannot start the watcher thread, system time changes are not watched",
                e.code().value());
        // With no thread, the descriptors are closed now and zoneWatch_ is cleared. watchesClock()
        // and watchesZone() then return false, and the destructor skips the join.
        closeFd(timerFd_);
        closeFd(inotifyFd_);
        closeFd(wakeFd_);
        zoneWatch_ = -1;
    }
}

// stopping_ is stored before the wake, so the thread sees it when it reads the eventfd and
// returns. The join comes before closing so that run() never polls a closed descriptor.
SystemTimeWatcher::~SystemTimeWatcher() {
    if (thread_.joinable()) {
        stopping_.store(true);
        wake();
        thread_.join();
    }
    closeFd(timerFd_);
    closeFd(inotifyFd_); // also drops the watch
    closeFd(wakeFd_);
}

void SystemTimeWatcher::wake() {
    if (wakeFd_ < 0)
        return;
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow: it is readable then anyway.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Gathers up to three distinct files and watches each one's parent folder with IN_MASK_ADD, so a
// folder shared with the zone folder keeps the events it already had. It then removes the watches
// of folders no longer needed.
void SystemTimeWatcher::watchZoneFiles(const SystemTimeZone& zone) {
    const std::string& origin = zone.zone.origin();
    // The origin is stored even without inotify, so zoneFileChanged() still has a baseline.
    zoneFileOrigin_ = origin;
    if (inotifyFd_ < 0)
        return;
    // The file the zone is read from, the file a link there leads to, and
    // the file its rules were read from (a zone read from a file has the
    // file's path before its origin's first line end).
    std::vector<fs::path> files;
    const auto add = [&](fs::path file) {
        if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(std::move(file));
    };
    add(zone.file);
    std::error_code ec;
    if (!zone.file.empty())
        if (fs::path target = fs::canonical(zone.file, ec); !ec)
            add(std::move(target));
    if (const std::size_t end = origin.find('\n'); end != std::string::npos)
        add(origin.substr(0, end));
    std::vector<WatchedFile> watched;
    for (const fs::path& file : files) {
        // inotify returns the existing descriptor for a folder already watched. That is why the
        // cleanup below compares descriptors rather than paths.
        const int watch = ::inotify_add_watch(inotifyFd_, file.parent_path().c_str(), kZoneFileWatchMask);
        if (watch >= 0)
            watched.push_back({watch, file.filename().string()});
    }
    // The folders no file is watched in any more; the zone files' folder
    // is watched for its own.
    for (const WatchedFile& old : zoneFiles_)
        if (old.watch != zoneWatch_ &&
            std::none_of(watched.begin(), watched.end(),
                         [&](const WatchedFile& w) { return w.watch == old.watch; }))
            ::inotify_rm_watch(inotifyFd_, old.watch);
    zoneFiles_ = std::move(watched);
}

bool SystemTimeWatcher::zoneFileChanged(const SystemTimeZone& zone) const {
    return zone.zone.origin() != zoneFileOrigin_;
}

// The timer expires at an absolute time. With TFD_TIMER_CANCEL_ON_SET, any discontinuous set of
// CLOCK_REALTIME makes the next read fail with ECANCELED. For example, if now is 1,700,000,000 s,
// the expiry is 3,276,800,000 s. On failure, false is returned with errno left by the failing
// call.
bool SystemTimeWatcher::armTimer() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    itimerspec spec{};
    spec.it_value.tv_sec = now.tv_sec + kFarAheadSeconds;
    return ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void SystemTimeWatcher::run() {
    using Clock = std::chrono::steady_clock;
    std::string zone = initialZone_;
    // These flags turn a facility off for the rest of the loop once its descriptor reports an
    // error.
    bool clockActive = timerFd_ >= 0;
    bool zoneActive = inotifyFd_ >= 0;
    bool clockSetPending = false;
    bool injectedSetPending = false;
    bool zoneCheckPending = false;
    Clock::time_point deadline;
    // A negative setting is clamped to zero; the default 0.1 becomes 100 ms on the steady clock.
    const auto settle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, options_.settleSeconds)));

    for (;;) {
        // poll skips a descriptor of -1, so a facility is switched off without changing the
        // array's layout or the indices used below.
        pollfd fds[3] = {
            {wakeFd_, POLLIN, 0},
            {clockActive ? timerFd_ : -1, POLLIN, 0},
            {zoneActive ? inotifyFd_ : -1, POLLIN, 0},
        };
        // With nothing pending, the thread blocks until an event arrives.
        int timeout = -1;
        if (clockSetPending || zoneCheckPending) {
            const auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
            // Rounding up avoids waking a fraction of a millisecond early and spinning with
            // timeout 0. For example, 37.2 ms left gives 38.
            timeout = left <= 0 ? 0 : static_cast<int>(std::ceil(left));
        }
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR)
                continue;
            logValues(LogLevel::Error,
                      "SystemTimeWatcher: poll failed, watching stops: ", std::strerror(errno));
            return;
        }
        bool changed = false;

        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // A read resets the eventfd counter to zero, so several wakes are taken at once.
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            if (stopping_.load())
                return;
            // exchange takes every reported set at once, so several injected sets become one
            // pending report.
            if (injectedClockSets_.exchange(0) > 0)
                clockSetPending = injectedSetPending = changed = true;
            if (injectedMachineClockSets_.exchange(0) > 0)
                clockSetPending = changed = true;
        }

        if (fds[1].revents & POLLIN) {
            std::uint64_t expirations;
            const ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
            // ECANCELED means the clock was set. Any other read error leaves the timer as it is.
            if (n < 0 && errno == ECANCELED) {
                clockSetPending = changed = true;
            }
            // Cancelled (the clock was set) or, decades on, expired: arm again.
            if ((n < 0 && errno == ECANCELED) || n == static_cast<ssize_t>(sizeof expirations)) {
                if (!armTimer()) {
                    logOnce(gLoggedNoTimer,
                            "cannot re-arm the clock-change timer, clock changes are no longer watched",
                            errno);
                    clockActive = false;
                }
            }
        } else if (fds[1].revents & (POLLERR | POLLNVAL)) {
            // A failing timer descriptor stops being polled, so it can't keep poll returning at
            // once.
            clockActive = false;
        }

        if (fds[2].revents & POLLIN) {
            // Aligned so the events can be read in place from the buffer.
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                // The descriptor is nonblocking, so this loop ends with -1 (EAGAIN) once the queue
                // is drained.
                const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // Each record is a header followed by len bytes of padded name, so the next
                    // event starts after both.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    // Order matters. Removal of a zone file's folder is tried first, and erase_if
                    // drops that dead watch so watchZoneFiles() won't remove it again. The zone
                    // folder's own removal is matched only after that.
                    if (event->mask & IN_Q_OVERFLOW) {
                        // Events were dropped: look again.
                        zoneCheckPending = changed = true;
                    } else if (event->wd != zoneWatch_ &&
                               (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) &&
                               std::erase_if(zoneFiles_, [&](const WatchedFile& watched) {
                                   return watched.watch == event->wd;
                               }) > 0) {
                        // A zone file's folder went away: looked for again.
                        zoneCheckPending = changed = true;
                    } else if (event->wd == zoneWatch_ &&
                               (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                        // The folder itself went away: what is there now decides.
                        logValues(LogLevel::Warning, "SystemTimeWatcher: ", options_.zoneDirectory,
                                  " is gone, time-zone changes are no longer watched");
                        // The folder watch is gone, so inotify is no longer polled. A last check
                        // still reports what the zone is now.
                        zoneActive = false;
                        zoneCheckPending = changed = true;
                    } else if (event->len > 0 && event->wd == zoneWatch_ && isZoneFile(event->name)) {
                        zoneCheckPending = changed = true;
                    } else if (event->len > 0 && std::any_of(zoneFiles_.begin(), zoneFiles_.end(),
                                                             [&](const WatchedFile& watched) {
                                                                 return watched.watch == event->wd &&
                                                                        watched.name == event->name;
                                                             })) {
                        // One folder watch serves other entries too, so an event counts only when
                        // it names the watched file.
                        zoneCheckPending = changed = true;
                    }
                }
            }
        } else if (fds[2].revents & (POLLERR | POLLNVAL)) {
            zoneActive = false;
        }

        if (changed)
            deadline = Clock::now() + settle;
        if ((clockSetPending || zoneCheckPending) && Clock::now() >= deadline) {
            std::string newZone;
            bool zoneFileChange = false;
            if (zoneCheckPending) {
                const SystemTimeZone system = readSystemTimeZone(options_.zoneDirectory);
                if (system.name() != zone)
                    newZone = zone = system.name();
                else
                    zoneFileChange = zoneFileChanged(system);
                // The watches are renewed after every read, so a link that now points elsewhere
                // has its new target watched.
                watchZoneFiles(system);
            }
            const bool clockSet = clockSetPending;
            // Lets the test API tell, during the callback, whether this clock set includes one the
            // tests injected.
            reportingInjectedSet_ = clockSet && injectedSetPending;
            // Cleared before the callbacks, so a throwing handler doesn't make the same change be
            // reported again.
            clockSetPending = injectedSetPending = zoneCheckPending = false;
            try {
                // When several changes settle together, they are reported in this order: ClockSet,
                // then ZoneChanged, then ZoneFileChanged.
                if (clockSet && callback_)
                    callback_(Event{Change::ClockSet, {}});
                if (!newZone.empty() && callback_)
                    callback_(Event{Change::ZoneChanged, newZone});
                if (zoneFileChange && callback_)
                    callback_(Event{Change::ZoneFileChanged, zone});
            } catch (const std::exception& e) {
                // The thread keeps running after a handler throws, but the remaining events of
                // that report are not delivered.
                logValues(LogLevel::Error, "SystemTimeWatcher: the change handler failed: ", e.what());
            } catch (...) {
                logValues(LogLevel::Error, "SystemTimeWatcher: the change handler failed");
            }
            reportingInjectedSet_ = false;
        }
    }
}

} // namespace fnd
