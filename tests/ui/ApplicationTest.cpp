#include "platform/ui/Application.h"

#include "platform/device/ScopedBackgroundTask.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Cancellation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Renderer.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/ui/UiTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <map>
#include <thread>
#include <unistd.h>

using namespace ui;

namespace {

struct LifeCycle : ApplicationDelegate {
    std::vector<std::string> calls;
    std::vector<std::string> received;
    bool didFinishLaunchingWithOptions(Application&, const fnd::Dictionary& options) override {
        calls.push_back("launch " + options[kApplicationLaunchOptionsURLKey].asString());
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }
    bool openURL(Application&, const std::string& url, const std::string& source) override {
        calls.push_back("open " + url + " from " + source);
        return url.rfind("morvaines:", 0) == 0;
    }
    void didReceiveLocalNotification(Application&, const dev::LocalNotification& n) override {
        received.push_back(n.alertBody);
    }
};

class ApplicationTests : public UiTest {};

TEST_F(ApplicationTests, StatusBarTurnsAreAnnouncedBeforeAndAfter) {
    auto& app = Application::shared();
    std::vector<std::pair<std::string, std::int64_t>> posted;
    std::vector<int> orientationWhenPosted;
    auto token =
        fnd::NotificationCenter::defaultCenter().addObserver("", &app, [&](const fnd::Notification& n) {
            posted.emplace_back(n.name, n.userInfo[kApplicationStatusBarOrientationUserInfoKey].asInteger());
            orientationWhenPosted.push_back(app.statusBarOrientation());
        });
    app.setStatusBarOrientation(3);
    app.setStatusBarOrientation(3); // no change, no news
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, (std::vector<std::pair<std::string, std::int64_t>>{
                          {kApplicationWillChangeStatusBarOrientationNotification, 3}, // the new one
                          {kApplicationDidChangeStatusBarOrientationNotification, 1},  // the old one
                      }));
    EXPECT_EQ(orientationWhenPosted, (std::vector<int>{1, 3}));
}

TEST_F(ApplicationTests, LifeCycleCallsAndNotificationsInOrder) {
    auto& app = Application::shared();
    auto delegate = std::make_shared<LifeCycle>();
    app.setDelegate(delegate);
    std::vector<std::string> posted;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        "", &app, [&](const fnd::Notification& n) { posted.push_back(n.name); });
    fnd::Dictionary options;
    options.set(kApplicationLaunchOptionsURLKey, fnd::Value(std::string("morvaines://x")));
    EXPECT_TRUE(app.launch(options));
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    app.enterBackground(); // no repeat
    app.enterForeground();
    app.resignActive();
    app.becomeActive();
    app.terminate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch morvaines://x", "active", "resign",
                                                         "background", "foreground", "active", "resign",
                                                         "active", "resign", "background", "terminate"}));
    EXPECT_EQ(posted.front(), dev::kApplicationDidFinishLaunchingNotification);
    EXPECT_EQ(posted[2], dev::kApplicationWillResignActiveNotification);
    EXPECT_EQ(posted.size(), delegate->calls.size());
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_TRUE(app.handleOpenURL("morvaines://event/1", "com.example"));
    EXPECT_FALSE(app.handleOpenURL("other://", ""));
    EXPECT_TRUE(app.openURL("tel:123"));
    EXPECT_FALSE(app.openURL("fb://profile"));
    app.registerURLScheme("fb");
    EXPECT_TRUE(app.openURL("FB://profile"));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"tel:123", "FB://profile"}));
}

// With the desktop's opener, a link no application takes is refused (the
// page says so) instead of handed to nothing; registered schemes still open.
TEST_F(ApplicationTests, WithAnOpenerTheDesktopDecidesWhichLinksOpen) {
    struct Opener : URLOpener {
        std::vector<std::string> opened;
        bool openURL(const std::string& url) override {
            opened.push_back(url);
            return true;
        }
        bool canOpenURL(const std::string& url) const override { return url.rfind("https:", 0) == 0; }
    };
    auto opener = std::make_shared<Opener>();
    Application& app = Application::shared();
    app.setURLOpener(opener);
    app.registerURLScheme("morvaines");
    EXPECT_FALSE(app.canOpenURL("itms-apps://itunes.apple.com/app/id1"));
    EXPECT_FALSE(app.openURL("tel:123"));
    EXPECT_TRUE(app.openURL("https://example.org/"));
    EXPECT_TRUE(app.canOpenURL("morvaines://event/1"));
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://example.org/"});
    app.setURLOpener(nullptr);
}

TEST_F(ApplicationTests, LocalNotificationScheduleAndBadge) {
    auto& app = Application::shared();
    auto delegate = std::make_shared<LifeCycle>();
    app.setDelegate(delegate);
    app.launch();
    const fnd::Date now = fnd::now();
    dev::LocalNotification a;
    a.fireDate = fnd::Date(now.timeIntervalSinceReferenceDate() + 60);
    a.timeZone = "Europe/Prague";
    a.alertBody = "Alice turns 30";
    a.alertAction = "View";
    a.soundName = dev::kLocalNotificationDefaultSoundName;
    a.applicationIconBadgeNumber = 2;
    a.userInfo.set("id", fnd::Value(std::string("a")));
    dev::LocalNotification b = a;
    b.alertBody = "Bob";
    b.fireDate = fnd::Date(now.timeIntervalSinceReferenceDate() + 30);
    app.setScheduledLocalNotifications({a, b});
    ASSERT_EQ(app.scheduledLocalNotifications().size(), 2u);
    EXPECT_EQ(app.scheduledLocalNotifications()[0], a); // read back whole
    app.cancelLocalNotification(b);
    EXPECT_EQ(app.scheduledLocalNotifications(), std::vector<dev::LocalNotification>{a});
    app.scheduleLocalNotification(b);

    // Due notifications fire in date order: to the delegate when active...
    advance(45);
    EXPECT_EQ(app.fireDueLocalNotifications(), 1u);
    EXPECT_EQ(delegate->received, std::vector<std::string>{"Bob"});
    // ...delivered with their badge in the background.
    app.enterBackground();
    advance(30);
    EXPECT_EQ(app.fireDueLocalNotifications(), 1u);
    EXPECT_EQ(app.deliveredLocalNotifications().size(), 1u);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 2);
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());
    app.setApplicationIconBadgeNumber(-3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
}

// The delegate's calls and the notifications of an application that
// opens background work as it enters the background: a task the main loop
// ends (a save queued there).
struct LeavingApplication : LifeCycle {
    void applicationDidEnterBackground(Application& app) override {
        LifeCycle::applicationDidEnterBackground(app);
        const auto queued = app.beginBackgroundTask();
        fnd::RunLoop::main().post([this, &app, queued] {
            calls.push_back("saved");
            app.endBackgroundTask(queued);
        });
    }
};

// However it ends, the application first leaves the foreground as it does
// when the person goes elsewhere, each step once: from the front it resigns
// and enters the background, from an inactive state it only enters it, from
// the background it does neither. What the background entry began ends
// before the delegate hears of the termination.
TEST_F(ApplicationTests, TerminatingLeavesTheForegroundFirstAndLetsTheBackgroundWorkEnd) {
    auto& app = Application::shared();
    const std::map<std::string, std::string> notified = {
        {dev::kApplicationWillResignActiveNotification, "resign posted"},
        {dev::kApplicationDidEnterBackgroundNotification, "background posted"},
        {dev::kApplicationWillTerminateNotification, "terminate posted"},
    };
    const std::vector<std::string> leaving = {
        "resign", "resign posted", "background",      "background posted",
        "saved",  "terminate",     "terminate posted"};
    struct Case {
        const char* state;
        void (*reach)(Application&);
        std::vector<std::string> calls;
    } cases[] = {
        {"active", [](Application&) {}, leaving},
        {"inactive", [](Application& a) { a.resignActive(); }, {leaving.begin() + 2, leaving.end()}},
        {"background", [](Application& a) { a.enterBackground(); }, {leaving.end() - 2, leaving.end()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ApplicationTestApi::reset();
        auto delegate = std::make_shared<LeavingApplication>();
        app.setDelegate(delegate);
        ASSERT_TRUE(app.launch());
        c.reach(app);
        // What reaching the state began is over before the end begins.
        fnd::RunLoop::main().runUntilIdle();
        app.expireBackgroundTasks();
        delegate->calls.clear();
        auto token =
            fnd::NotificationCenter::defaultCenter().addObserver("", &app, [&](const fnd::Notification& n) {
                if (auto it = notified.find(n.name); it != notified.end())
                    delegate->calls.push_back(it->second);
            });
        app.terminate();
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(delegate->calls, c.calls);
        EXPECT_EQ(app.backgroundTaskCount(), 0u);
        app.setDelegate(nullptr);
    }
}

// The end waits for the work a thread holds, on the system's clock and on
// the tests' virtual one alike, but never for a watch over that work: the
// watch expires once the work is done, before the delegate hears of the
// termination, and the end comes as soon as the work is done.
TEST_F(ApplicationTests, TerminatingWaitsForTheWorkOfAThreadButNotForAWatch) {
    struct DoneAtTermination : ApplicationDelegate {
        const std::atomic<bool>* done = nullptr;
        bool seen = false;
        void applicationWillTerminate(Application&) override { seen = *done; }
    };
    auto& app = Application::shared();
    for (const bool virtualClock : {false, true}) {
        SCOPED_TRACE(virtualClock ? "the virtual clock" : "the system's clock");
        ApplicationTestApi::reset();
        if (virtualClock)
            fnd::RunLoopTestApi::useVirtualClock(fnd::Date(0));
        else
            fnd::RunLoopTestApi::useRealClock();
        auto delegate = std::make_shared<DoneAtTermination>();
        app.setDelegate(delegate);
        ASSERT_TRUE(app.launch());
        std::atomic<bool> done{false};
        delegate->done = &done;
        int watchExpired = 0;
        bool doneAtWatchExpiry = false;
        auto watch = std::make_shared<dev::BackgroundTaskIdentifier>();
        *watch = app.beginBackgroundTask(
            [&, watch] {
                ++watchExpired;
                doneAtWatchExpiry = done;
                app.endBackgroundTask(*watch);
            },
            dev::BackgroundTaskKind::Watch);
        const auto task = app.beginBackgroundTask();
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            done = true;
            app.endBackgroundTask(task);
        });
        const auto started = std::chrono::steady_clock::now();
        app.terminate();
        worker.join();
        EXPECT_TRUE(delegate->seen);
        EXPECT_EQ(watchExpired, 1);
        EXPECT_TRUE(doneAtWatchExpiry) << "the watch expires after the work";
        EXPECT_EQ(app.backgroundTaskCount(), 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
            << "woken as the work ended";
        app.setDelegate(nullptr);
    }
}

// The termination's grace runs from the start of terminate() and bounds
// what the end waits for after it too (a report the termination sent): work
// that stops only when its time runs out holds the end for the grace, and
// what the end waits for afterwards gets only what is left of it. A second
// request while the end waits cuts the grace short: the work is let go at
// once, and nothing afterwards is waited for.
TEST_F(ApplicationTests, TheGraceRunsFromTheRequestToEndAndASecondRequestCutsItShort) {
    constexpr double kGrace = Application::kTerminationGraceSeconds;
    auto& app = Application::shared();
    const struct {
        const char* requests;
        bool second;
        double atLeast, below; // seconds the end takes
    } cases[] = {{"one request", false, kGrace, kGrace + 3}, {"a second request", true, 0, kGrace / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        ApplicationTestApi::reset();
        ASSERT_TRUE(app.launch());
        auto stop = std::make_shared<fnd::Cancellation>();
        auto task = std::make_shared<dev::ScopedBackgroundTask>(dev::ScopedBackgroundTask::cancelling(stop));
        std::thread worker([&c, stop, task]() mutable {
            // The second request comes as a second signal's does: posted to the main loop.
            if (c.second) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                fnd::RunLoop::main().post([] { Application::shared().hurryTermination(); });
            }
            for (int i = 0; i < 6000 && !stop->isCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            task.reset();
        });
        task.reset();
        const auto asked = std::chrono::steady_clock::now();
        app.terminate();
        const bool reported = app.runWithinTerminationGrace([] { return false; });
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        worker.join();
        EXPECT_TRUE(stop->isCancelled()) << "the work was let go";
        EXPECT_FALSE(reported);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        EXPECT_EQ(app.backgroundTaskCount(), 0u);
    }
}

TEST_F(ApplicationTests, BackgroundTasksAndFlags) {
    auto& app = Application::shared();
    int expired = 0;
    dev::BackgroundTaskIdentifier first = dev::kInvalidBackgroundTask;
    first = app.beginBackgroundTask([&] {
        ++expired;
        app.endBackgroundTask(first);
    });
    const auto second = app.beginBackgroundTask();
    EXPECT_NE(first, second);
    EXPECT_NE(first, dev::kInvalidBackgroundTask);
    EXPECT_EQ(app.backgroundTaskCount(), 2u);
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    app.endBackgroundTask(second);
    app.endBackgroundTask(second); // ending twice is harmless
    EXPECT_EQ(app.backgroundTaskCount(), 0u);

    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    app.setStatusBarHidden(true);
    EXPECT_EQ(dev::Screen::main().applicationFrame(), dev::Screen::main().bounds());
    ui::ApplicationTestApi::reset();
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    EXPECT_EQ(dev::Screen::main().applicationFrame().y(), 20);
}

// The status bar's pixels (the top 20 points) of the screen drawn at
// `time` on a display's clock, or as pictures are drawn (no clock).
gfx::ImagePtr statusBarAt(std::optional<double> time) {
    auto screen = time ? renderScreenAt(*time, 1) : renderScreen(1);
    return screen->cropped(Rect(0, 0, screen->pixelWidth(), dev::Screen::kStatusBarHeight));
}

// The network activity spinner stands after the carrier in the status bar
// and comes and goes with the application's flag; nothing else changes.
TEST_F(ApplicationTests, TheNetworkActivityIndicatorShowsInTheStatusBar) {
    auto& app = Application::shared();
    auto without = renderScreen(1);
    dev::Screen::main().clearNeedsDisplay();
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(dev::Screen::main().needsDisplay());
    auto with = renderScreen(1);
    const int w = with->pixelWidth();
    EXPECT_GT(
        testsupport::differingPixels(*with->cropped(Rect(0, 0, w, 20)), *without->cropped(Rect(0, 0, w, 20))),
        20);
    for (int y = 20; y < with->pixelHeight(); y += 7)
        for (int x = 0; x < w; x += 7)
            ASSERT_EQ(with->pixelAt(x, y), without->pixelAt(x, y)) << "only the status bar changes";
    dev::Screen::main().clearNeedsDisplay();
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_FALSE(dev::Screen::main().needsDisplay()) << "no change, no redraw";
    app.setNetworkActivityIndicatorVisible(false);
    EXPECT_TRUE(dev::Screen::main().needsDisplay());
    EXPECT_EQ(testsupport::differingPixels(*renderScreen(1), *without), 0u);
}

// On a display the spinner turns a twelfth a step, a turn a second, and asks
// for the frame of its next step; pictures without a clock show one still
// step and ask for nothing.
TEST_F(ApplicationTests, TheStatusBarSpinnerTurnsWithTheDisplaysClock) {
    auto& app = Application::shared();
    app.setNetworkActivityIndicatorVisible(true);
    (void)Animations::takeRedrawAt();

    auto still = statusBarAt(std::nullopt);
    EXPECT_FALSE(Animations::takeRedrawAt());
    const double t0 = 1000.0; // a whole second
    auto first = statusBarAt(t0);
    EXPECT_EQ(testsupport::differingPixels(*first, *still), 0u) << "a whole second shows the still step";
    auto redraw = Animations::takeRedrawAt();
    ASSERT_TRUE(redraw);
    EXPECT_NEAR(*redraw, t0 + 1.0 / 12, 1e-9);

    auto next = statusBarAt(t0 + 1.0 / 12 + 0.01);
    EXPECT_GT(testsupport::differingPixels(*next, *first), 4)
        << "the next step shows another spoke brightest";
    EXPECT_NEAR(*Animations::takeRedrawAt(), t0 + 2.0 / 12, 1e-9);
    EXPECT_EQ(testsupport::differingPixels(*statusBarAt(t0 + 1), *first), 0u) << "a turn a second";

    app.setNetworkActivityIndicatorVisible(false);
    (void)Animations::takeRedrawAt();
    (void)statusBarAt(t0);
    EXPECT_FALSE(Animations::takeRedrawAt()) << "nothing turns without the indicator";
}

// A process-wide object that background work reaches, first made by that
// work (as a cache filled by a picture operation): made after the
// application's object, it is taken apart before it when the process ends,
// which then lingers in its exit as a process with much to take apart does.
struct TakenApartAtExit {
    static std::atomic<bool>& gone() {
        static auto* flag = new std::atomic<bool>(false);
        return *flag;
    }
    ~TakenApartAtExit() {
        gone() = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
};

// Work that makes the object, lets the caller go on, and uses the object
// again a little later: the process ends with 3 when it is gone by then.
void useAcrossTheEnd(std::latch& started) {
    static TakenApartAtExit object;
    started.count_down();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (TakenApartAtExit::gone())
        _exit(3);
}

// Quitting with work still running on other threads: the application ends
// it or waits for it before the process goes on to take its objects apart.
TEST(ApplicationQuitDeathTest, TerminatingWaitsForTheWorkOfEveryQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* queue;
        std::function<void(std::latch&)> start;
    } cases[] = {
        {"an operation queue kept until the end, as a screen's",
         [](std::latch& started) {
             auto* queue = new fnd::OperationQueue("pictures");
             queue->addOperation([&started] { useAcrossTheEnd(started); });
         }},
        {"the global dispatch queue",
         [](std::latch& started) {
             fnd::DispatchQueue::global()->async([&started] { useAcrossTheEnd(started); });
         }},
        {"a serial dispatch queue",
         [](std::latch& started) {
             fnd::DispatchQueue::createSerial("files")->async([&started] { useAcrossTheEnd(started); });
         }},
    };
    // Each quit several times: an end that comes too early need not show in one run.
    for (int round = 1; round <= 3; ++round)
        for (const Case& c : cases)
            EXPECT_EXIT(
                {
                    fnd::RunLoop::main().bindToCurrentThread();
                    Application& app = Application::shared();
                    static std::latch started(1);
                    c.start(started);
                    started.wait();
                    app.terminate();
                    std::exit(0);
                },
                testing::ExitedWithCode(0), "")
                << c.queue << ", run " << round;
}

} // namespace
