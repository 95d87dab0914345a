#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemTimeWatcher.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/Application.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/foundation/SystemTimeWatcherTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/ui/UiTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

using namespace ui;
namespace fs = std::filesystem;

namespace {

struct TimeChangeDelegate : ApplicationDelegate {
    int changes = 0;
    void applicationSignificantTimeChange(Application&) override { ++changes; }
};

// The application watching a temporary zone folder (TZ out of the way, as
// it would decide the zone), counting the notifications the main loop posts.
class ApplicationTimeChangeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (const char* tz = std::getenv("TZ"))
            savedTZ_ = tz;
        ::unsetenv("TZ");
        setSystemZone("Europe/Prague");
        Application::shared().setDelegate(delegate_);
        token_ = fnd::NotificationCenter::defaultCenter().addObserver(
            dev::kApplicationSignificantTimeChangeNotification, nullptr, [this](const fnd::Notification&) {
                ++posted_;
                onMainThread_ = onMainThread_ && fnd::RunLoop::isMainThread();
            });
    }
    void TearDown() override {
        fnd::NotificationCenter::defaultCenter().removeObserver(token_);
        UiTest::TearDown(); // resets the application: the watch stops
        if (savedTZ_)
            ::setenv("TZ", savedTZ_->c_str(), 1);
    }

    void setSystemZone(const std::string& name) { testsupport::writeFile(zones_ / "timezone", name + "\n"); }
    void setEnvironmentZone(const std::string& name) {
        fnd::Environment env = *fnd::environment();
        env.timeZone = name;
        fnd::setEnvironment(std::move(env));
    }
    bool runUntilPosted(int count) {
        return fnd::RunLoop::main().runUntil([&] { return posted_ >= count; }, 5);
    }
    // Until `count` notifications were posted and the zone is `zone` (the
    // machine's clock stepped meanwhile posts one of its own).
    bool runUntilPostedIn(int count, const std::string& zone) {
        return fnd::RunLoop::main().runUntil(
            [&] { return posted_ >= count && fnd::currentTimeZoneName() == zone; }, 5);
    }
    // Lets the watcher report (its settle time is 0.1 s) without running the main loop.
    static void letWatcherReport() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }
    // Waits, without running the main loop, until the watcher's hand-over is queued on it.
    static bool waitForHandOver() {
        for (int i = 0; i < 500 && fnd::RunLoopTestApi::pendingTaskCount(fnd::RunLoop::main()) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fnd::RunLoopTestApi::pendingTaskCount(fnd::RunLoop::main()) > 0;
    }

    testsupport::TempDir zones_;
    std::optional<std::string> savedTZ_;
    std::shared_ptr<TimeChangeDelegate> delegate_ = std::make_shared<TimeChangeDelegate>();
    fnd::ObserverToken token_ = 0;
    int posted_ = 0;
    bool onMainThread_ = true;
};

TEST_F(ApplicationTimeChangeTest, ZoneChangeUpdatesASystemZoneButNotAChosenOne) {
    struct Case {
        const char* environmentZone;
        const char* zoneAfter;
    };
    const Case cases[] = {
        {"Europe/Prague", "Asia/Tokyo"},        // taken from the system
        {"", "Asia/Tokyo"},                     // "the system's zone"
        {"America/Chicago", "America/Chicago"}, // chosen: stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environmentZone);
        setSystemZone("Europe/Prague");
        setEnvironmentZone(c.environmentZone);
        const int before = posted_;
        Application::shared().startObservingSystemTime(zones_.path().string());
        ASSERT_TRUE(Application::shared().isObservingSystemTime());
        setSystemZone("Asia/Tokyo");
        ASSERT_TRUE(runUntilPostedIn(before + 1, c.zoneAfter));
        EXPECT_EQ(fnd::TimeZone::current().name(), c.zoneAfter);
        EXPECT_EQ(delegate_->changes, posted_);
        // The followed zone keeps following: the next change is seen too.
        setSystemZone("Europe/Lisbon");
        const std::string followed = std::string(c.zoneAfter) == "Asia/Tokyo" ? "Europe/Lisbon" : c.zoneAfter;
        ASSERT_TRUE(runUntilPostedIn(before + 2, followed));
    }
    EXPECT_TRUE(onMainThread_);
}

// The system zone's file replaced on disk while the program runs (a tzdata
// upgrade): the zone is read again, and the change posted, as the C
// library reads the new file.
TEST_F(ApplicationTimeChangeTest, AZoneFileChangedOnDiskIsTheZoneFromThenOn) {
    testsupport::TempDir folder;
    fs::create_directories(folder / "My");
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", folder / "My/Zone");
    const testsupport::ScopedVariable tzdir("TZDIR", folder.path().string());
    setSystemZone("My/Zone");
    setEnvironmentZone("My/Zone");
    const fnd::Date noon = fnd::Date::fromUnixTime(1773576000); // 2026-03-15 12:00 UTC
    EXPECT_EQ(fnd::TimeZone::current().secondsFromGMT(noon), 32400);
    Application::shared().startObservingSystemTime(zones_.path().string());
    fs::copy_file("/usr/share/zoneinfo/America/New_York", folder / "My/Zone.new");
    fs::rename(folder / "My/Zone.new", folder / "My/Zone");
    ASSERT_TRUE(runUntilPosted(1));
    EXPECT_EQ(fnd::currentTimeZoneName(), "My/Zone");
    EXPECT_EQ(fnd::TimeZone::current().secondsFromGMT(noon), -14400);
    EXPECT_EQ(fnd::Calendar::currentGregorian().components(fnd::kYearMonthDayTime, noon).hour, 8);
    EXPECT_TRUE(onMainThread_);
}

TEST_F(ApplicationTimeChangeTest, ClockSetPostsOnceForChangesWaitingOnTheMainLoop) {
    auto& app = Application::shared();
    app.startObservingSystemTime(zones_.path().string());
    fnd::SystemTimeWatcherTestApi::injectClockSet(*ui::ApplicationTestApi::systemTimeWatcher(app));
    ASSERT_TRUE(waitForHandOver());
    fnd::SystemTimeWatcherTestApi::injectClockSet(*ui::ApplicationTestApi::systemTimeWatcher(app));
    letWatcherReport();
    EXPECT_EQ(fnd::RunLoopTestApi::pendingTaskCount(fnd::RunLoop::main()), 1u);
    runUntilIdle();
    EXPECT_EQ(posted_, 1);
    EXPECT_EQ(delegate_->changes, 1);
    EXPECT_TRUE(onMainThread_);
    EXPECT_EQ(fnd::currentTimeZoneName(), "Europe/Prague");
}

TEST_F(ApplicationTimeChangeTest, StoppedWatchDropsAHandOverStillQueued) {
    auto& app = Application::shared();
    app.startObservingSystemTime(zones_.path().string());
    fnd::SystemTimeWatcherTestApi::injectClockSet(*ui::ApplicationTestApi::systemTimeWatcher(app));
    letWatcherReport();
    app.stopObservingSystemTime();
    EXPECT_FALSE(app.isObservingSystemTime());
    runUntilIdle();
    EXPECT_EQ(posted_, 0);

    // A restart is a fresh watch; reset() ends it like stop.
    app.startObservingSystemTime(zones_.path().string());
    fnd::SystemTimeWatcherTestApi::injectClockSet(*ui::ApplicationTestApi::systemTimeWatcher(app));
    ASSERT_TRUE(runUntilPosted(1));
    ui::ApplicationTestApi::reset();
    EXPECT_FALSE(app.isObservingSystemTime());
    EXPECT_EQ(ui::ApplicationTestApi::systemTimeWatcher(app), nullptr);
}

} // namespace
