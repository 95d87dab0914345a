#include "platform/foundation/EndRequest.h"
#include "platform/foundation/RunLoop.h"
#include "tests/screens/main/AppDelegateFixture.h"

#include <chrono>
#include <thread>

namespace apptest {
namespace {

using morvaines::AppTimings::kBackgroundCheckInterval;
using morvaines::AppTimings::kCheckForNewEventsDelay;

dev::LocalNotification alertAt(double seconds, const std::string& text) {
    dev::LocalNotification n;
    n.fireDate = fnd::Date(seconds);
    n.alertBody = text;
    return n;
}

// A launched application whose stores are loaded and whose main screen is open.
class AppDelegateLifeCycleTest : public AppDelegateFixture {
protected:
    void SetUp() override {
        AppDelegateFixture::SetUp();
        fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("1.0.0"));
        launch();
        book_->finishLoading();
        advance(kCheckForNewEventsDelay + 1);
        log_.clear();
        book_->dueCount = 3;
        book_->schedule = std::vector<dev::LocalNotification>{alertAt(1000, "a"), alertAt(2000, "b")};
    }
    ui::Application& app() { return ui::Application::shared(); }
};

TEST_F(AppDelegateLifeCycleTest, ResignActiveDropsTheCheckForNewEventsAndItsPendingRequest) {
    app().enterForeground(); // not in the background: nothing happens
    app().enterBackground();
    app().enterForeground();
    log_.clear();
    app().resignActive();
    EXPECT_EQ(log_, CallLog{"book.cancelCheckForNewEvents"});
    advance(kCheckForNewEventsDelay + 1);
    EXPECT_FALSE(logged("book.checkForNewEvents")) << "the request made on returning is dropped too";
}

TEST_F(AppDelegateLifeCycleTest,
       BackgroundWithNothingQueuedSavesBacksUpThenWritesBadgeScheduleAndCalendarAtOnce) {
    book_->changes = true;
    app().enterBackground();
    EXPECT_EQ(log_, (CallLog{"book.cancelCheckForNewEvents", "book.saveBookAndWait", "book.backup:auto",
                             "book.alertedEventsCount:0", "book.notifications",
                             "book.startCalendarUpdateInBackground"}));
    EXPECT_TRUE(delegate_->backgroundLock());
    EXPECT_EQ(app().applicationIconBadgeNumber(), 3);
    EXPECT_EQ(app().scheduledLocalNotifications(), *book_->schedule);
    EXPECT_EQ(app().backgroundTaskCount(), 0u);
    EXPECT_FALSE(delegate_->backgroundCheckTimer());
}

TEST_F(AppDelegateLifeCycleTest, BackgroundWithQueuedUpdatesWaitsForThemInOneTaskAndStartsNoCalendarCopy) {
    fnd::UserDefaults::standard().set(morvaines::kAutoBackupDefaultsKey, fnd::Value(false));
    book_->updatesQueued = true;
    app().enterBackground();
    EXPECT_EQ(log_, CallLog{"book.cancelCheckForNewEvents"}) << "no save without changes, no backup when off";
    EXPECT_NE(delegate_->backgroundTaskID(), dev::kInvalidBackgroundTask);
    EXPECT_EQ(app().backgroundTaskCount(), 1u);

    advance(3 * kBackgroundCheckInterval);
    EXPECT_FALSE(logged("book.notifications")) << "nothing is written while updates run";
    EXPECT_EQ(app().applicationIconBadgeNumber(), 0);

    book_->updatesQueued = false;
    advance(kBackgroundCheckInterval);
    EXPECT_EQ(logFrom("book.alertedEventsCount:0"),
              (CallLog{"book.alertedEventsCount:0", "book.notifications"}));
    EXPECT_EQ(app().applicationIconBadgeNumber(), 3);
    EXPECT_EQ(app().scheduledLocalNotifications().size(), 2u);
    EXPECT_EQ(delegate_->backgroundTaskID(), dev::kInvalidBackgroundTask);
    EXPECT_EQ(app().backgroundTaskCount(), 0u);
    EXPECT_FALSE(delegate_->backgroundCheckTimer());
    advance(5 * kBackgroundCheckInterval);
    EXPECT_EQ(countOf("book.notifications"), 1) << "the timer ended with the task";
    EXPECT_FALSE(logged("book.startCalendarUpdateInBackground"));
}

TEST_F(AppDelegateLifeCycleTest, ExpiredBackgroundTimeWritesBadgeAndScheduleAndEndsTheWaitOnce) {
    book_->updatesQueued = true;
    app().enterBackground();
    app().expireBackgroundTasks();
    EXPECT_EQ(countOf("book.notifications"), 1);
    EXPECT_EQ(app().backgroundTaskCount(), 0u);
    EXPECT_FALSE(delegate_->backgroundCheckTimer());
    book_->updatesQueued = false;
    advance(5 * kBackgroundCheckInterval);
    EXPECT_EQ(countOf("book.notifications"), 1);
}

// Once the end's grace is over (here hurried by a second request) the badge
// and the schedule are left as they stand: neither the watch's expiry nor
// the termination nor a save reads every row for them (the next start
// writes them). What is unsaved is saved all the same.
TEST_F(AppDelegateLifeCycleTest, PastTheEndsGraceTheBadgeAndTheScheduleAreLeftAsTheyStand) {
    book_->updatesQueued = true;
    app().enterBackground();
    log_.clear();
    fnd::EndRequest::hurry();
    app().expireBackgroundTasks();
    ASSERT_GT(book_->saveObservers, 0);
    book_->saved(); // the bells' clicks saved past the grace, say
    app().terminate();
    EXPECT_FALSE(logged("book.notifications"));
    EXPECT_FALSE(logged("book.alertedEventsCount:0"));
    EXPECT_TRUE(logged("book.saveBookAndWait"));
}

// Entering the background twice while updates are queued keeps one task
// and one timer; the foreground ends both, and nothing rewrites the
// schedule afterwards.
TEST_F(AppDelegateLifeCycleTest, RepeatedBackgroundEntriesHoldOneTaskAndOneTimerThatTheForegroundEnds) {
    book_->updatesQueued = true;
    app().enterBackground();
    app().enterForeground();
    EXPECT_EQ(app().backgroundTaskCount(), 0u);
    app().enterBackground();
    EXPECT_EQ(app().backgroundTaskCount(), 1u);
    app().enterForeground();
    EXPECT_EQ(app().backgroundTaskCount(), 0u);
    EXPECT_FALSE(delegate_->backgroundCheckTimer());
    book_->updatesQueued = false;
    advance(5 * kBackgroundCheckInterval);
    EXPECT_FALSE(logged("book.notifications"));
}

TEST_F(AppDelegateLifeCycleTest, ForegroundReRunsTheStartupTasksAndChecksThreeSecondsLater) {
    app().enterBackground();
    log_.clear();
    app().enterForeground();
    EXPECT_EQ(log_, (CallLog{"book.cancelBackgroundOperations", "book.updateEventsOnStartup",
                             "kinlink.handleDidBecomeActive", "book.applicationResumed"}));
    advance(kCheckForNewEventsDelay + 0.1);
    EXPECT_EQ(countOf("book.checkForNewEvents"), 1);
}

// The end leaves the foreground first, as the user leaving does (the
// background entry's backup, badge, schedule and calendar update), unless
// the application is in the background already; then the termination saves
// before it writes the badge and the schedule.
TEST_F(AppDelegateLifeCycleTest, TerminationLeavesTheForegroundThenSavesBeforeWritingBadgeAndSchedule) {
    const CallLog terminating = {"book.saveBookAndWait", "book.alertedEventsCount:0", "book.notifications"};
    CallLog fromTheFront = {"book.cancelCheckForNewEvents", "book.backup:auto", "book.alertedEventsCount:0",
                            "book.notifications", "book.startCalendarUpdateInBackground"};
    fromTheFront.insert(fromTheFront.end(), terminating.begin(), terminating.end());
    app().terminate();
    EXPECT_EQ(log_, fromTheFront);
    EXPECT_EQ(app().scheduledLocalNotifications().size(), 2u);

    app().enterForeground();
    app().enterBackground();
    log_.clear();
    app().terminate();
    EXPECT_EQ(log_, terminating) << "from the background";
}

// An end while updates are queued, whether it enters the background or
// finds the background wait on already: the end does not wait for the wait
// (it only watches the updates, which hold tasks of their own), whose
// expiry writes the badge and the schedule; the termination saves and
// writes them again.
TEST_F(AppDelegateLifeCycleTest, TerminationDoesNotWaitForTheBackgroundWaitOverQueuedUpdates) {
    book_->updatesQueued = true;
    const CallLog ending = {"book.alertedEventsCount:0", "book.notifications", "book.saveBookAndWait",
                            "book.alertedEventsCount:0", "book.notifications"};
    CallLog fromTheFront = {"book.cancelCheckForNewEvents", "book.backup:auto"};
    fromTheFront.insert(fromTheFront.end(), ending.begin(), ending.end());
    const struct {
        const char* from;
        bool background;
        CallLog log;
    } cases[] = {{"the front", false, fromTheFront}, {"the background", true, ending}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        if (c.background) {
            app().enterForeground();
            app().enterBackground();
            ASSERT_TRUE(delegate_->backgroundCheckTimer());
        }
        log_.clear();
        const auto started = std::chrono::steady_clock::now();
        app().terminate();
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::duration<double>(ui::Application::kTerminationGraceSeconds / 2));
        EXPECT_EQ(log_, c.log);
        EXPECT_EQ(app().backgroundTaskCount(), 0u);
        EXPECT_FALSE(delegate_->backgroundCheckTimer());
    }
}

TEST_F(AppDelegateLifeCycleTest, AnEmptyScheduleClearsTheNotificationsAndNoScheduleLeavesThem) {
    delegate_->updateBadgeAndNotifications();
    ASSERT_EQ(app().scheduledLocalNotifications().size(), 2u);
    book_->schedule = std::nullopt;
    delegate_->updateBadgeAndNotifications();
    EXPECT_EQ(app().scheduledLocalNotifications().size(), 2u);
    book_->schedule = std::vector<dev::LocalNotification>{};
    delegate_->updateBadgeAndNotifications();
    EXPECT_TRUE(app().scheduledLocalNotifications().empty());
}

TEST_F(AppDelegateLifeCycleTest, BeforeTheStoresAreLoadedOnlyTheLockAndTheKinlinkHandOverRun) {
    passcodeSet_ = true;
    book_->isLoaded = false;
    book_->changes = true;
    app().enterBackground();
    EXPECT_EQ(log_, (CallLog{"book.cancelCheckForNewEvents", "screens.makePasscodeEntry"}));
    log_.clear();
    app().enterForeground();
    EXPECT_EQ(log_, CallLog{"kinlink.handleDidBecomeActive"});
    log_.clear();
    app().terminate();
    EXPECT_EQ(log_, CallLog{"book.cancelCheckForNewEvents"}) << "the resignation's only (the lock is up)";
}

TEST_F(AppDelegateLifeCycleTest,
       TheNetworkIndicatorFollowsTheBooksDownloadsAndHidesHalfASecondAfterTheLastHideUnlessShownAgain) {
    delegate_->showNetworkActivity(true);
    runUntilIdle();
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());

    delegate_->showNetworkActivity(false);
    advance(0.3);
    delegate_->showNetworkActivity(true); // within the half second: stays
    advance(1);
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(delegate_->networkActivityTimer());

    // The book's downloads, on a thread of theirs: the work happens on the main thread.
    ASSERT_TRUE(book_->showNetworkActivity);
    std::thread([show = book_->showNetworkActivity] { show(false); }).join();
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    advance(0.4);
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    advance(0.2);
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(delegate_->networkActivityTimer());
}

} // namespace
} // namespace apptest
