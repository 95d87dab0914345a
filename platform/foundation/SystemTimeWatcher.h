#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fnd {

struct SystemTimeZone;

// Watches for the two system changes that make "today" and every local time
// wrong at once: the wall clock being set (by hand, an NTP step, a resume)
// and the system time zone changing. Its own thread blocks in poll() on
//   - a timerfd on CLOCK_REALTIME armed far ahead with
//     TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED when the
//     clock is set (then it is re-armed);
//   - an inotify watch on the folder of the zone files ("timezone",
//     "localtime"): after a burst of changes has settled the zone name is
//     read again (systemTimeZoneName(), so TZ still wins over the files) and
//     reported only when it differs from the last one;
//   - inotify watches on the folders of the system zone's files: the file
//     TZ gives (its path, or its name's file in the zone folder) or
//     "localtime", whatever the zone read from it is named and whether or
//     not it holds a zone now, the file a link there leads to, and the file
//     the zone's rules were read from (a copy of "Pacific/Kiritimati" is
//     named so and read from the zone folder's file): when one changed on
//     disk (rewritten, replaced, a tzdata upgrade) the zone is read again
//     and reported, as a new name or, named as before, as a changed file;
//   - an eventfd that wakes it to stop (or, in tests, to take a clock set
//     they report; the machine's clock is never touched).
// Changes arriving within the settle time are reported together, once.
// Where a facility can't be had (no timerfd, no inotify, a missing folder)
// that is logged once per process and the rest keeps working.
class SystemTimeWatcher {
public:
    enum class Change { ClockSet, ZoneChanged, ZoneFileChanged };
    struct Event {
        Change change;
        std::string zone; // ZoneChanged: the new zone name; ZoneFileChanged: the zone's
    };
    // Runs on the watcher's thread; it must not destroy the watcher.
    using Callback = std::function<void(const Event&)>;

    struct Options {
        std::string zoneDirectory = "/etc";
        // Quiet time after the last change before it is reported.
        double settleSeconds = 0.1;
    };

    explicit SystemTimeWatcher(Callback callback);
    SystemTimeWatcher(Callback callback, Options options);
    // Stops and joins the thread and closes every descriptor.
    ~SystemTimeWatcher();
    SystemTimeWatcher(const SystemTimeWatcher&) = delete;
    SystemTimeWatcher& operator=(const SystemTimeWatcher&) = delete;

    // The zone name read at start (the baseline for ZoneChanged).
    const std::string& initialZone() const { return initialZone_; }
    // Which facilities work (false also when the thread could not start).
    bool watchesClock() const { return timerFd_ >= 0 && running_; }
    bool watchesZone() const { return zoneWatch_ >= 0 && running_; }

private:
    friend class SystemTimeWatcherTestApi; // tests report a clock set without setting the clock

    void run();
    bool armTimer();
    void wake();
    // Watches the folders of the files `zone` is read from (see above) in
    // place of those watched before, and keeps the origin of its reading
    // (TimeZone::origin()).
    void watchZoneFiles(const SystemTimeZone& zone);
    // Whether the zone's file was read otherwise than when last watched.
    bool zoneFileChanged(const SystemTimeZone& zone) const;

    Callback callback_;
    Options options_;
    std::string initialZone_;
    int timerFd_ = -1;
    int inotifyFd_ = -1;
    int zoneWatch_ = -1;
    // The system zone's files: each one's folder's watch and its name in
    // it, and the origin of the zone's last reading (the watcher's
    // thread's, once it runs).
    struct WatchedFile {
        int watch = -1;
        std::string name;
    };
    std::vector<WatchedFile> zoneFiles_;
    std::string zoneFileOrigin_;
    int wakeFd_ = -1;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    // Clock sets tests report: their own, told apart from the machine's in
    // the report (reportingInjectedSet_), and ones they pass off as the
    // machine's.
    std::atomic<unsigned> injectedClockSets_{0};
    std::atomic<unsigned> injectedMachineClockSets_{0};
    // On the thread, while a clock set is reported: whether the report
    // takes in one of the tests' own sets.
    bool reportingInjectedSet_ = false;
    std::thread thread_;
};

} // namespace fnd
