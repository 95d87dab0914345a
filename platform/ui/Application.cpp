/*
 * Runs the single application object: it tracks the lifecycle state (Active, Inactive, Background)
 * and, on each change, calls the delegate's hook and then posts the matching notification. It also
 * handles URLs, local notifications, background tasks, the status bar, interface rotation and
 * system time changes. `launch` ends in `becomeActive`; `enterBackground` passes through
 * `resignActive` first; `enterForeground` goes through Inactive before becoming active again.
 * System time changes come from a watcher thread. That thread fills a shared inbox under its mutex
 * and queues one hand-over to the main run loop, which applies the zone to the environment. Most
 * methods assert that they run on the main thread.
 */
#include "platform/ui/Application.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemTimeWatcher.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace ui {

const char* const kApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
// The will-change notification carries the new orientation and the did-change notification carries
// the old one, both under the user-info key below.
const char* const kApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
const char* const kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
const char* const kApplicationStatusBarOrientationUserInfoKey =
    "UIApplicationStatusBarOrientationUserInfoKey";
const char* const kApplicationLaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";

// A function-local static, so the one instance is built on the first call and lives until the
// process ends.
Application& Application::shared() {
    static Application app;
    return app;
}

// Every lifecycle notification names the application as its sender.
void Application::post(const char* name) {
    fnd::NotificationCenter::defaultCenter().post(name, this);
}

// The state is set to Inactive first, so the `becomeActive` call at the end really moves to
// Active. The delegate's answer is only returned: when it says false, the notification and the
// activation still happen.
bool Application::launch(const fnd::Dictionary& options) {
    FND_DCHECK_ON_MAIN_THREAD();
    launched_ = true;
    state_ = ApplicationState::Inactive;
    bool result = true;
    if (auto d = delegate_) {
        result = d->didFinishLaunchingWithOptions(*this, options);
    }
    post(dev::kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return result;
}

// Does nothing unless Active. The delegate and the observers run while the state still reads
// Active; it becomes Inactive only after both.
void Application::resignActive() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (state_ != ApplicationState::Active) {
        return;
    }
    if (auto d = delegate_) {
        d->applicationWillResignActive(*this);
    }
    post(dev::kApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

// The state is set before the delegate is called, so the delegate and the observers already read
// Active.
void Application::becomeActive() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (state_ == ApplicationState::Active) {
        return;
    }
    state_ = ApplicationState::Active;
    if (auto d = delegate_) {
        d->applicationDidBecomeActive(*this);
    }
    post(dev::kApplicationDidBecomeActiveNotification);
}

// From Active this goes Active, then Inactive (via `resignActive`, with its callbacks), then
// Background. From Inactive, `resignActive` returns at once.
void Application::enterBackground() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (state_ == ApplicationState::Background) {
        return;
    }
    resignActive();
    state_ = ApplicationState::Background;
    if (auto d = delegate_) {
        d->applicationDidEnterBackground(*this);
    }
    post(dev::kApplicationDidEnterBackgroundNotification);
}

// Only acts from Background. It passes through Inactive and then lets `becomeActive` post the
// did-become-active callbacks.
void Application::enterForeground() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (state_ != ApplicationState::Background) {
        return;
    }
    if (auto d = delegate_) {
        d->applicationWillEnterForeground(*this);
    }
    post(dev::kApplicationWillEnterForegroundNotification);
    state_ = ApplicationState::Inactive;
    becomeActive();
}

void Application::terminate() {
    FND_DCHECK_ON_MAIN_THREAD();
    terminating_ = true;
    // The grace counts from the first request to end, which may have come
    // well before the main thread got here (see fnd::EndRequest).
    fnd::EndRequest::request();
    // Going to the background first lets `applicationDidEnterBackground` start tasks, which the
    // next line then waits for.
    enterBackground();
    finishBackgroundTasks();
    if (auto d = delegate_) {
        d->applicationWillTerminate(*this);
    }
    post(dev::kApplicationWillTerminateNotification);
    // The state ends as Background whatever the delegate or the observers changed in between.
    state_ = ApplicationState::Background;
    // The process ends after this: nothing may still run on another thread
    // then, when what it uses is being taken apart.
    fnd::BackgroundWork::finish();
}

// Waits until no task has work left, or until the grace runs out or is hurried. Then it expires
// every task still registered.
void Application::finishBackgroundTasks() {
    dev::BackgroundTasks& tasks = dev::BackgroundTasks::shared();
    if (tasks.count() == 0)
        return;
    // The watches waited on the work only: once it is over (or out of time)
    // they expire with whatever work is left, and tidy up at once.
    runWithinTerminationGrace([&tasks] { return tasks.workCount() == 0; });
    tasks.expire();
}

// Returns whether `done` holds. The main loop is run only when the work is unfinished, nobody has
// hurried the end, and real time is left before the deadline. For example, with 2.5 s left and
// work pending, it runs the loop for at most 2.5 s and returns `done()` as it stands then.
bool Application::runWithinTerminationGrace(const std::function<bool()>& done) {
    FND_DCHECK_ON_MAIN_THREAD();
    // Real seconds also on the tests' virtual clock: the work (an upload, a
    // copy on another thread) does not wait for that clock.
    const double left =
        std::chrono::duration<double>(fnd::EndRequest::deadline() - std::chrono::steady_clock::now()).count();
    if (!done() && !fnd::EndRequest::isHurried() && left > 0)
        fnd::RunLoop::main().runUntil([&] { return done() || fnd::EndRequest::isHurried(); }, left);
    return done();
}

// Makes the wait in `runWithinTerminationGrace` stop at its next check, finished or not.
void Application::hurryTermination() {
    FND_DCHECK_ON_MAIN_THREAD();
    fnd::EndRequest::hurry();
}

// Called directly or after the watcher's hand-over; the delegate hears first, then the observers.
void Application::significantTimeChange() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (auto d = delegate_) {
        d->applicationSignificantTimeChange(*this);
    }
    post(dev::kApplicationSignificantTimeChangeNotification);
}

// What the watcher's thread hands to the main thread: the zone change seen
// since the last hand-over, and whether a hand-over is already on its way.
struct Application::TimeChangeInbox {
    // Guards `zone`, `zoneFileChanged` and `posted`; `systemZone` is used without it.
    std::mutex mutex;
    // Several zone changes before the main thread reads the inbox collapse into the last one.
    std::optional<std::string> zone; // the newest zone name, when it changed
    bool zoneFileChanged = false;    // the zone's file changed on disk
    // True from the moment the watcher queues a hand-over until the main thread takes the inbox's
    // contents. Events in between only update the fields and rely on the queued hand-over.
    bool posted = false;
    // Main thread only: the system's zone as last seen, to tell a zone the
    // environment took from the system from one chosen explicitly.
    std::string systemZone;
};

// Restarting stops the old watcher first, so at most one watcher feeds the application. The
// callback captures the inbox, not `this`, and reaches the application through `shared()`.
void Application::startObservingSystemTime(const std::string& zoneDirectory) {
    FND_DCHECK_ON_MAIN_THREAD();
    stopObservingSystemTime();
    auto inbox = std::make_shared<TimeChangeInbox>();
    fnd::SystemTimeWatcher::Options options;
    options.zoneDirectory = zoneDirectory;
    auto watcher = std::make_shared<fnd::SystemTimeWatcher>(
        [inbox](const fnd::SystemTimeWatcher::Event& event) {
            {
                std::lock_guard lock(inbox->mutex);
                // A clock set needs nothing beyond significantTimeChange().
                if (event.change == fnd::SystemTimeWatcher::Change::ZoneChanged)
                    inbox->zone = event.zone;
                if (event.change == fnd::SystemTimeWatcher::Change::ZoneFileChanged)
                    inbox->zoneFileChanged = true;
                if (inbox->posted)
                    return;
                inbox->posted = true;
            }
            // Posted outside the lock. The main thread reads the fields under the same mutex, so
            // it sees whatever was stored before it ran.
            fnd::RunLoop::main().post([inbox] { Application::shared().handleSystemTimeChanges(inbox); });
        },
        options);
    // The zone seen at start; later zone events are compared with it.
    inbox->systemZone = watcher->initialZone();
    timeInbox_ = std::move(inbox);
    timeWatcher_ = std::move(watcher);
}

void Application::stopObservingSystemTime() {
    FND_DCHECK_ON_MAIN_THREAD();
    // Joins the watcher's thread; a hand-over still queued finds its inbox retired.
    timeWatcher_.reset();
    timeInbox_.reset();
}

void Application::handleSystemTimeChanges(const std::shared_ptr<TimeChangeInbox>& inbox) {
    FND_DCHECK_ON_MAIN_THREAD();
    // Hand-overs queued before a stop or a restart still arrive, and the identity check drops
    // them.
    if (inbox != timeInbox_)
        return; // stopped or restarted since
    std::optional<std::string> zone;
    bool zoneFileChanged = false;
    {
        std::lock_guard lock(inbox->mutex);
        // Moving out of an optional leaves it engaged, so the reset is needed for the next
        // hand-over to see no zone.
        zone = std::move(inbox->zone);
        inbox->zone.reset();
        zoneFileChanged = std::exchange(inbox->zoneFileChanged, false);
        // Clearing this under the lock means the watcher's next event queues a fresh hand-over.
        inbox->posted = false;
    }
    // Works on a copy; the environment is replaced only by `setEnvironment`.
    fnd::Environment env = *fnd::environment();
    if (zone) {
        // The system's new zone is taken only when the environment had none or was following the
        // system. For example, with the environment on Europe/Paris chosen explicitly and the
        // system moving from UTC to Asia/Tokyo, Paris stays, and the system zone recorded becomes
        // Asia/Tokyo.
        if (env.timeZone.empty() || env.timeZone == inbox->systemZone)
            env.timeZone = *zone;
        inbox->systemZone = *zone;
    }
    // Set again also with the zone's name unchanged: the zone, and all that
    // is made of it, is looked up again, and a file changed on disk read
    // again.
    if (zone || zoneFileChanged)
        fnd::setEnvironment(std::move(env));
    // Runs on every hand-over, including a clock set that changed no zone.
    significantTimeChange();
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    FND_DCHECK_ON_MAIN_THREAD();
    // A page shown in the browser coming back to the view that opened it.
    if (WebView::handleReturnURL(url))
        return true;
    // Without a delegate, a URL the web view did not claim is refused.
    auto d = delegate_;
    return d && d->openURL(*this, url, sourceApplication);
}

static std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return {};
    }
    return fnd::asciiLowercase(url.substr(0, colon));
}

// Checked in order: the registered schemes, then the opener, then the built-in list. A registered
// scheme answers true even when an opener is set.
bool Application::canOpenURL(const std::string& url) const {
    FND_DCHECK_ON_MAIN_THREAD();
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) {
        return false;
    }
    // The scheme was lowercased, so it is compared in lower case with the registered names exactly
    // as they were stored.
    if (std::find(extraSchemes_.begin(), extraSchemes_.end(), scheme) != extraSchemes_.end()) {
        return true;
    }
    // On the desktop its opener knows which schemes have an application;
    // without one, the schemes a phone always has.
    if (urlOpener_) {
        return urlOpener_->canOpenURL(url);
    }
    static const char* const known[] = {"http", "https",     "mailto",     "tel",
                                        "sms",  "itms-apps", "itms-appss", "itms"};
    return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return scheme == k; });
}

bool Application::openURL(const std::string& url) {
    FND_DCHECK_ON_MAIN_THREAD();
    if (!canOpenURL(url)) {
        return false;
    }
    // Recorded before the opener runs, so the URL is logged even if the opener then reports
    // failure. Without an opener, opening counts as success.
    openedURLs_.push_back(url);
    return urlOpener_ ? urlOpener_->openURL(url) : true;
}

void Application::setURLOpener(std::shared_ptr<URLOpener> opener) {
    FND_DCHECK_ON_MAIN_THREAD();
    urlOpener_ = std::move(opener);
}

void Application::setScheduledLocalNotifications(std::vector<dev::LocalNotification> list) {
    FND_DCHECK_ON_MAIN_THREAD();
    scheduled_ = std::move(list);
}

void Application::scheduleLocalNotification(const dev::LocalNotification& n) {
    FND_DCHECK_ON_MAIN_THREAD();
    scheduled_.push_back(n);
}

void Application::cancelLocalNotification(const dev::LocalNotification& n) {
    FND_DCHECK_ON_MAIN_THREAD();
    // Removes every scheduled entry equal to `n`, not only the first.
    scheduled_.erase(std::remove(scheduled_.begin(), scheduled_.end(), n), scheduled_.end());
}

void Application::presentLocalNotificationNow(const dev::LocalNotification& n) {
    FND_DCHECK_ON_MAIN_THREAD();
    // While active, the delegate gets the notification at once and nothing is recorded. Otherwise
    // it is kept as delivered, and a positive badge number replaces the badge.
    if (state_ == ApplicationState::Active) {
        if (auto d = delegate_) {
            d->didReceiveLocalNotification(*this, n);
        }
    } else {
        delivered_.push_back(n);
        if (n.applicationIconBadgeNumber > 0) {
            badge_ = n.applicationIconBadgeNumber;
        }
    }
}

// Splits the scheduled notifications at now (a fire date equal to now counts as due) and presents
// the due ones oldest first. Equal dates keep their scheduling order through the stable sort. For
// example, dates of now−5, now+10 and now−20 present −20 then −5, keep +10 scheduled, and return
// 2.
std::size_t Application::fireDueLocalNotifications() {
    FND_DCHECK_ON_MAIN_THREAD();
    const fnd::Date now = fnd::now();
    std::vector<dev::LocalNotification> due;
    std::vector<dev::LocalNotification> rest;
    for (auto& n : scheduled_) {
        (n.fireDate.timeIntervalSinceReferenceDate() <= now.timeIntervalSinceReferenceDate() ? due : rest)
            .push_back(n);
    }
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a.fireDate.timeIntervalSinceReferenceDate() < b.fireDate.timeIntervalSinceReferenceDate();
    });
    // Replaced before any presentation, so a notification the delegate schedules while handling
    // one is appended to the remaining list and kept.
    scheduled_ = std::move(rest);
    for (const auto& n : due) {
        presentLocalNotificationNow(n);
    }
    return due.size();
}

// Unlike most methods here, this has no main-thread assertion; it only forwards to the shared task
// registry.
dev::BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler,
                                                               dev::BackgroundTaskKind kind) {
    return dev::BackgroundTasks::shared().begin(std::move(expirationHandler), kind);
}

void Application::endBackgroundTask(dev::BackgroundTaskIdentifier id) {
    dev::BackgroundTasks::shared().end(id);
}

std::size_t Application::backgroundTaskCount() const {
    return dev::BackgroundTasks::shared().count();
}

double Application::backgroundTimeRemaining() const {
    FND_DCHECK_ON_MAIN_THREAD();
    // A fixed 600 seconds in the background; outside it, the largest double stands for no limit.
    return state_ == ApplicationState::Background ? 600.0 : std::numeric_limits<double>::max();
}

void Application::expireBackgroundTasks() {
    dev::BackgroundTasks::shared().expire();
}

// The animation flag is ignored; the style changes at once and the screen is asked to redraw.
void Application::setStatusBarStyle(StatusBarStyle s, bool) {
    FND_DCHECK_ON_MAIN_THREAD();
    statusBarStyle_ = s;
    dev::Screen::main().setNeedsDisplay();
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation) {
    FND_DCHECK_ON_MAIN_THREAD();
    statusBarHidden_ = hidden;
    dev::Screen::main().setStatusBarHidden(hidden);
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> d) {
    FND_DCHECK_ON_MAIN_THREAD();
    delegate_ = std::move(d);
}

const std::shared_ptr<ApplicationDelegate>& Application::delegate() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return delegate_;
}

ApplicationState Application::applicationState() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return state_;
}

bool Application::isObservingSystemTime() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return timeWatcher_ != nullptr;
}

void Application::registerURLScheme(const std::string& scheme) {
    FND_DCHECK_ON_MAIN_THREAD();
    extraSchemes_.push_back(scheme);
}

const std::vector<std::string>& Application::openedURLs() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return openedURLs_;
}

long Application::applicationIconBadgeNumber() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return badge_;
}

void Application::setApplicationIconBadgeNumber(long n) {
    FND_DCHECK_ON_MAIN_THREAD();
    // Negative numbers become 0.
    badge_ = n < 0 ? 0 : n;
}

const std::vector<dev::LocalNotification>& Application::scheduledLocalNotifications() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return scheduled_;
}

void Application::cancelAllLocalNotifications() {
    FND_DCHECK_ON_MAIN_THREAD();
    scheduled_.clear();
}

const std::vector<dev::LocalNotification>& Application::deliveredLocalNotifications() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return delivered_;
}

bool Application::isNetworkActivityIndicatorVisible() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return networkActivity_;
}

void Application::setNetworkActivityIndicatorVisible(bool v) {
    FND_DCHECK_ON_MAIN_THREAD();
    // The screen redraws only when the visibility actually changes.
    if (networkActivity_ == v)
        return;
    networkActivity_ = v;
    dev::Screen::main().setNeedsDisplay();
}

bool Application::isStatusBarHidden() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return statusBarHidden_;
}

StatusBarStyle Application::statusBarStyle() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return statusBarStyle_;
}

int Application::statusBarOrientation() const {
    FND_DCHECK_ON_MAIN_THREAD();
    // The orientation is stored on the main screen, not in the application.
    return dev::Screen::main().interfaceOrientation();
}

void Application::setStatusBarOrientation(int o) {
    FND_DCHECK_ON_MAIN_THREAD();
    const int old = statusBarOrientation();
    // Setting the current orientation again posts nothing.
    if (o == old) {
        return;
    }
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post(kApplicationWillChangeStatusBarOrientationNotification, this,
                fnd::Dictionary{{kApplicationStatusBarOrientationUserInfoKey, o}});
    dev::Screen::main().setInterfaceOrientation(o);
    center.post(kApplicationDidChangeStatusBarOrientationNotification, this,
                fnd::Dictionary{{kApplicationStatusBarOrientationUserInfoKey, old}});
}

bool Application::isIdleTimerDisabled() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return idleTimerDisabled_;
}

void Application::setIdleTimerDisabled(bool d) {
    FND_DCHECK_ON_MAIN_THREAD();
    idleTimerDisabled_ = d;
}

std::shared_ptr<Window> Application::keyWindow() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return Window::keyWindow();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    FND_DCHECK_ON_MAIN_THREAD();
    return Window::windows();
}

// Returns false when no window has a root controller, when the orientation is unchanged, or when
// the controller declines. Otherwise it calls willRotate, sets the orientation, resizes the screen
// and the full-screen windows, then animates, with didRotate in the completion.
bool Application::rotateInterface(InterfaceOrientation to, double duration) {
    FND_DCHECK_ON_MAIN_THREAD();
    // The controller of the frontmost window that has one (popovers and
    // alerts show in windows of their own, without one).
    std::shared_ptr<ViewController> root;
    const auto shown = Window::windows();
    // Walks from the last window back, stopping at the first one that has a root controller.
    for (auto it = shown.rbegin(); it != shown.rend() && !root; ++it) {
        root = (*it)->rootViewController();
    }
    const auto from = static_cast<InterfaceOrientation>(statusBarOrientation());
    if (!root || to == from || !root->shouldAutorotateToInterfaceOrientation(to)) {
        return false;
    }
    auto landscape = [](InterfaceOrientation o) {
        return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
    };
    root->willRotateToInterfaceOrientation(to, duration);
    setStatusBarOrientation(static_cast<int>(to));
    dev::Screen& screen = dev::Screen::main();
    // Read before the screen is reconfigured, so the windows that filled the old screen can still
    // be found below.
    const gfx::Size size = screen.bounds().size;
    // Width and height swap only between portrait and landscape. For example, going from 320×480
    // portrait to landscape-left gives a 480×320 screen, while switching from one landscape to the
    // other keeps it.
    if (landscape(to) != landscape(from)) {
        screen.configure(gfx::Size(size.height, size.width), screen.scale());
    }
    for (auto& w : Window::windows()) {
        // Only windows exactly the old screen size follow the screen; smaller windows keep their
        // frames.
        if (w->frame().size == size) {
            w->setFrame(screen.bounds());
        }
    }
    animate(
        duration, [&] { root->willAnimateRotationToInterfaceOrientation(to, duration); },
        [weak = std::weak_ptr<ViewController>(root), from](bool) {
            if (auto vc = weak.lock()) {
                vc->didRotateFromInterfaceOrientation(from);
            }
        });
    return true;
}

} // namespace ui
