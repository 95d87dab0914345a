#include "platform/foundation/SystemTimeWatcher.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/foundation/SystemTimeWatcherTestApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using fnd::SystemTimeWatcher;

namespace {

using Change = SystemTimeWatcher::Change;

std::size_t entriesIn(const char* folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A temporary zone folder, the TZ variable out of the way (it would decide
// the zone), and the events a watcher reports, as they arrive. Of the
// clock's sets only reports that take in one the test injected count: the
// machine's own clock may be stepped while a test runs, and that is a real
// report of its own.
class SystemTimeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            savedTZ_ = tz;
        ::unsetenv("TZ");
        setZoneFile("Europe/Prague");
    }
    void TearDown() override {
        stop();
        if (savedTZ_)
            ::setenv("TZ", savedTZ_->c_str(), 1);
    }

    // Joins the watcher's thread: nothing it saw before can be reported after.
    void stop() {
        watching_ = nullptr;
        watcher_.reset();
    }

    void setZoneFile(const std::string& name) { testsupport::writeFile(dir_ / "timezone", name + "\n"); }

    // `settleSeconds`: long enough in the tests of bursts that a loaded
    // machine still makes its changes within one settle time.
    SystemTimeWatcher& start(fs::path folder = {}, double settleSeconds = 0.05) {
        SystemTimeWatcher::Options options;
        options.zoneDirectory = (folder.empty() ? dir_.path() : folder).string();
        options.settleSeconds = settleSeconds;
        stop();
        watcher_ = std::make_unique<SystemTimeWatcher>(
            [this](const SystemTimeWatcher::Event& e) {
                // Nothing is injected before the watcher is known here.
                const SystemTimeWatcher* watcher = watching_.load();
                if (e.change == Change::ClockSet &&
                    !(watcher && fnd::SystemTimeWatcherTestApi::reportsInjectedClockSet(*watcher)))
                    return;
                std::lock_guard lock(mutex_);
                events_.push_back(e);
                threads_.push_back(std::this_thread::get_id());
                tids_.push_back(::gettid());
                cv_.notify_all();
            },
            options);
        watching_ = watcher_.get();
        return *watcher_;
    }

    // Waits until `count` events have arrived (or a generous timeout).
    std::vector<SystemTimeWatcher::Event> waitForEvents(std::size_t count) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= count; });
        return events_;
    }
    // What arrived within a few settle times: for checking that nothing more comes.
    std::vector<SystemTimeWatcher::Event> eventsAfterQuiet(int milliseconds = 300) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        std::lock_guard lock(mutex_);
        return events_;
    }

    testsupport::TempDir dir_;
    std::optional<std::string> savedTZ_;
    std::unique_ptr<SystemTimeWatcher> watcher_;
    std::atomic<const SystemTimeWatcher*> watching_{nullptr}; // read on the watcher's thread
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SystemTimeWatcher::Event> events_;
    std::vector<std::thread::id> threads_;
    std::vector<pid_t> tids_;
};

TEST_F(SystemTimeWatcherTest, ZoneChangeIsReportedOnceWithTheNewName) {
    struct Case {
        const char* how;
        std::function<void(const fs::path&)> change;
        const char* zone;
    };
    const std::vector<Case> cases = {
        {"rewrite the timezone file",
         [](const fs::path& d) { testsupport::writeFile(d / "timezone", "Asia/Tokyo\n"); }, "Asia/Tokyo"},
        {"rename a new file into place",
         [](const fs::path& d) {
             testsupport::writeFile(d / "timezone.new", "America/New_York\r\n");
             fs::rename(d / "timezone.new", d / "timezone");
         },
         "America/New_York"},
        {"remove the file: the localtime link decides",
         [](const fs::path& d) {
             fs::create_symlink("/usr/share/zoneinfo/Australia/Sydney", d / "localtime");
             fs::remove(d / "timezone");
         },
         "Australia/Sydney"},
        {"relink localtime",
         [](const fs::path& d) {
             fs::create_symlink("../usr/share/zoneinfo/Europe/Lisbon", d / "localtime.new");
             fs::rename(d / "localtime.new", d / "localtime");
         },
         "Europe/Lisbon"},
    };
    auto& watcher = start();
    EXPECT_EQ(watcher.initialZone(), "Europe/Prague");
    ASSERT_TRUE(watcher.watchesZone());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].how);
        cases[i].change(dir_.path());
        const auto events = waitForEvents(i + 1);
        ASSERT_EQ(events.size(), i + 1);
        EXPECT_EQ(events[i].change, Change::ZoneChanged);
        EXPECT_EQ(events[i].zone, cases[i].zone);
    }
    // The same zone written again, and files that are not zone files: nothing.
    fs::create_symlink("../usr/share/zoneinfo/Europe/Lisbon", dir_ / "localtime.new");
    fs::rename(dir_ / "localtime.new", dir_ / "localtime");
    setZoneFile("Europe/Lisbon");
    fs::remove(dir_ / "timezone");
    testsupport::writeFile(dir_ / "hostname", "box\n");
    EXPECT_EQ(eventsAfterQuiet().size(), cases.size());
    EXPECT_NE(threads_.front(), std::this_thread::get_id());
}

// The system zone's file changed on disk (a tzdata upgrade replaces it, or
// it is written again) is reported with the zone's name, for the zone to be
// read again; other files of its folder are not.
TEST_F(SystemTimeWatcherTest, AChangeOfTheZonesFileOnDiskIsReported) {
    testsupport::TempDir zones;
    fs::create_directories(zones / "My");
    const fs::path file = zones / "My/Zone";
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", file);
    const testsupport::ScopedVariable tzdir("TZDIR", zones.path().string());
    setZoneFile("My/Zone");
    auto& watcher = start();
    EXPECT_EQ(watcher.initialZone(), "My/Zone");
    ASSERT_TRUE(watcher.watchesZone());
    struct Case {
        const char* how;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"replaced by another file",
         [&] {
             fs::copy_file("/usr/share/zoneinfo/Europe/Prague", zones / "My/Zone.new");
             fs::rename(zones / "My/Zone.new", file);
         }},
        {"written again",
         [&] { testsupport::writeFile(file, testsupport::readFile("/usr/share/zoneinfo/Asia/Tokyo")); }},
    };
    std::size_t reported = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.change();
        const auto events = waitForEvents(++reported);
        ASSERT_EQ(events.size(), reported);
        EXPECT_EQ(events.back().change, Change::ZoneFileChanged);
        EXPECT_EQ(events.back().zone, "My/Zone");
    }
    testsupport::writeFile(zones / "My/Other", "no zone\n");
    EXPECT_EQ(eventsAfterQuiet().size(), reported);
}

// The file TZ gives is watched whatever the zone read from it is named and
// whether it holds a zone or not: a copy of a zone folder's file, named
// after that file, rewritten in place or replaced by another copy; a file
// of the user's own, named by its path, that is no zone for a while (UTC)
// and a zone again.
TEST_F(SystemTimeWatcherTest, TheFileTZGivesIsWatchedWhateverItReads) {
    testsupport::TempDir folder;
    const fs::path file = folder / "zone";
    const std::string kiritimati = testsupport::readFile("/usr/share/zoneinfo/Pacific/Kiritimati");
    const std::string gmtPlus12 = testsupport::readFile("/usr/share/zoneinfo/Etc/GMT+12");
    const auto replaced = [&](const std::string& bytes) {
        return [&, bytes] {
            testsupport::writeFile(folder / "zone.new", bytes);
            fs::rename(folder / "zone.new", file);
        };
    };
    const auto rewritten = [&](const std::string& bytes) {
        return [&, bytes] { testsupport::writeFile(file, bytes); };
    };
    struct Step {
        const char* how;
        std::function<void()> change;
        Change reported;
        std::string zone;
    };
    struct Case {
        const char* what;
        std::string bytes; // the file's at the start
        std::string zone;  // the zone read from it
        std::vector<Step> steps;
    };
    const std::string own = testsupport::zoneFileOfRuleAlone(13 * 3600, "OWN", "<OWN>-13");
    const Case cases[] = {
        {"a copy of a zone folder's file",
         kiritimati,
         "Pacific/Kiritimati",
         {{"rewritten as another zone's copy", rewritten(gmtPlus12), Change::ZoneChanged, "Etc/GMT+12"},
          {"replaced by a copy", replaced(kiritimati), Change::ZoneChanged, "Pacific/Kiritimati"}}},
        {"a file of the user's own",
         own,
         file.string(),
         {{"rewritten as no zone", rewritten("no zone\n"), Change::ZoneChanged, "UTC"},
          {"rewritten as the zone again", rewritten(own), Change::ZoneChanged, file.string()},
          {"replaced by no zone", replaced("no zone either\n"), Change::ZoneChanged, "UTC"},
          {"replaced by another zone", replaced(kiritimati), Change::ZoneChanged, "Pacific/Kiritimati"},
          {"rewritten as a zone of its own", rewritten(own), Change::ZoneChanged, file.string()},
          {"rewritten as another of its own",
           rewritten(testsupport::zoneFileOfRuleAlone(3 * 3600, "TRE", "<TRE>-3")), Change::ZoneFileChanged,
           file.string()}}},
    };
    const testsupport::ScopedVariable tz("TZ", file.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's watcher would report this write after the clear.
        stop();
        testsupport::writeFile(file, c.bytes);
        {
            std::lock_guard lock(mutex_);
            events_.clear();
        }
        auto& watcher = start();
        EXPECT_EQ(watcher.initialZone(), c.zone);
        std::size_t reported = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.how);
            step.change();
            const auto events = waitForEvents(++reported);
            ASSERT_EQ(events.size(), reported);
            EXPECT_EQ(events.back().change, step.reported);
            EXPECT_EQ(events.back().zone, step.zone);
        }
    }
}

TEST_F(SystemTimeWatcherTest, BurstOfWritesIsOneReportOfTheFinalName) {
    start({}, 1.0);
    // Truncated, partly written, then complete: only the settled name counts.
    testsupport::writeFile(dir_ / "timezone", "");
    testsupport::writeFile(dir_ / "timezone", "America/");
    setZoneFile("America/Chicago");
    ASSERT_EQ(waitForEvents(1).size(), 1u);
    const auto events = eventsAfterQuiet(1500);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].zone, "America/Chicago");
}

TEST_F(SystemTimeWatcherTest, TZVariableDecidesTheZoneOverTheFiles) {
    ::setenv("TZ", ":Europe/Vienna", 1);
    auto& watcher = start();
    EXPECT_EQ(watcher.initialZone(), "Europe/Vienna");
    setZoneFile("Asia/Tokyo");
    EXPECT_TRUE(eventsAfterQuiet().empty());
}

TEST_F(SystemTimeWatcherTest, InjectedClockSetReachesTheCallbackOnItsThread) {
    using Api = fnd::SystemTimeWatcherTestApi;
    auto& watcher = start({}, 1.0);
    ASSERT_TRUE(watcher.watchesClock());
    // Two sets within the settle time, and the machine's clock stepped
    // between them: one report.
    Api::injectClockSet(watcher);
    Api::injectMachineClockSet(watcher);
    Api::injectClockSet(watcher);
    ASSERT_EQ(waitForEvents(1).size(), 1u);
    // The machine's clock stepped once more: its report alone is not the test's.
    Api::injectMachineClockSet(watcher);
    const auto events = eventsAfterQuiet(1500);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].change, Change::ClockSet);
    EXPECT_NE(threads_[0], std::this_thread::get_id());
    Api::injectClockSet(watcher);
    EXPECT_EQ(waitForEvents(2).size(), 2u);
}

TEST_F(SystemTimeWatcherTest, MissingZoneFolderStillWatchesTheClock) {
    fnd::ScopedLogCapture log;
    auto& watcher = start(dir_ / "missing");
    EXPECT_FALSE(watcher.watchesZone());
    EXPECT_TRUE(watcher.watchesClock());
    EXPECT_EQ(watcher.initialZone(), "UTC");
    fnd::SystemTimeWatcherTestApi::injectClockSet(watcher);
    const auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].change, Change::ClockSet);
}

TEST_F(SystemTimeWatcherTest, StopAndRestartLeaveNoThreadOrDescriptor) {
    const std::size_t fds = entriesIn("/proc/self/fd");
    for (std::size_t round = 1; round <= 3; ++round) {
        start();
        // Timer, inotify and eventfd.
        EXPECT_EQ(entriesIn("/proc/self/fd"), fds + 3);
        fnd::SystemTimeWatcherTestApi::injectClockSet(*watcher_);
        ASSERT_EQ(waitForEvents(round).size(), round);
        const fs::path task = "/proc/self/task/" + std::to_string(tids_.back());
        EXPECT_TRUE(fs::exists(task));
        stop();
        EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
        // Joined; the kernel drops the task entry right after.
        for (int i = 0; i < 100 && fs::exists(task); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(fs::exists(task));
    }
}

TEST(SystemTimeZoneNameTest, FilesAreReadLikeTheSystemDoes) {
    testsupport::TempDir dir;
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> savedTZ = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("TZ");
    EXPECT_EQ(fnd::systemTimeZoneName(dir.path().string()), "UTC");
    fs::create_symlink("/usr/share/zoneinfo/", dir / "localtime"); // no zone in the link
    EXPECT_EQ(fnd::systemTimeZoneName(dir.path().string()), "UTC");
    testsupport::writeFile(dir / "timezone", "  \n");
    EXPECT_EQ(fnd::systemTimeZoneName(dir.path().string()), "UTC");
    testsupport::writeFile(dir / "timezone", "Europe/Prague \n");
    EXPECT_EQ(fnd::systemTimeZoneName(dir.path().string()), "Europe/Prague");
    if (savedTZ)
        ::setenv("TZ", savedTZ->c_str(), 1);
}

} // namespace
