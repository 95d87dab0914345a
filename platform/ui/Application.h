#pragma once

// The application object: its life-cycle driven through the delegate (with
// the matching notifications), the icon badge, the local-notification
// schedule, background tasks, the status bar, the network activity
// indicator, the idle timer and opening URLs (recorded).
//
// The application object belongs to the main thread (checked in builds with
// checks, see fnd::dcheckOnMainThread); only the background-task calls may
// come from any thread.

#include "platform/device/ApplicationNotifications.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/device/LocalNotification.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Value.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fnd {
class SystemTimeWatcher;
}

namespace ui {

class Application;
class Window;
enum class InterfaceOrientation;

extern const char* const kApplicationLaunchOptionsURLKey;
// Posted before and after the status bar turns; the user info holds the new
// orientation (will-change) or the old one (did-change) under the key below.
extern const char* const kApplicationWillChangeStatusBarOrientationNotification;
extern const char* const kApplicationDidChangeStatusBarOrientationNotification;
extern const char* const kApplicationStatusBarOrientationUserInfoKey;
extern const char* const kApplicationLaunchOptionsLocalNotificationKey;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application&, const fnd::Dictionary& options) { return true; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationSignificantTimeChange(Application&) {}
    virtual bool openURL(Application&, const std::string& url, const std::string& sourceApplication) {
        return false;
    }
    virtual void didReceiveLocalNotification(Application&, const dev::LocalNotification&) {}
    // The application's window (the delegate's property).
    virtual std::shared_ptr<Window> window() { return nullptr; }
};

// What hands URLs to the desktop's applications (see DesktopURLOpener).
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // Starts the application the desktop assigns to the URL; false when
    // none could be started.
    virtual bool openURL(const std::string& url) = 0;
    // Whether the desktop assigns an application to the URL's scheme.
    virtual bool canOpenURL(const std::string& url) const = 0;
};

class Application {
public:
    static Application& shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> d);
    const std::shared_ptr<ApplicationDelegate>& delegate() const;
    ApplicationState applicationState() const;

    // --- life-cycle (what the system does) ------------------------------------
    // didFinishLaunching, then becoming active. Returns the delegate's answer.
    bool launch(const fnd::Dictionary& options = {});
    void resignActive(); // e.g. a call comes in
    void becomeActive();
    void enterBackground(); // resigns first when active
    void enterForeground(); // then becomes active
    // The end of the application, whatever ends it (the window closed, a
    // signal, a quit): first it leaves the foreground as it does when the
    // person goes elsewhere (resigns active, then enters the background;
    // each step only when it is not there yet), so that what waits to be
    // stored on resigning is stored; the background work opened meanwhile
    // is waited for (the main run loop runs for it) within the termination's
    // grace: kTerminationGraceSeconds from the first request to end (the
    // process's fnd::EndRequest, made by terminate() when no request came
    // before), cut short by hurryTermination() or a second request. Then the tasks still open expire: work
    // that can stop where it stands stops (see
    // dev::ScopedBackgroundTask::cancelling), and a watch, never waited for,
    // expires once the work is over (see dev::BackgroundTaskKind). Then the
    // delegate's will-terminate, the notification, then the work still
    // queued on other threads is cancelled where it can be and waited for
    // (fnd::BackgroundWork::finish()).
    void terminate();
    static constexpr double kTerminationGraceSeconds = fnd::EndRequest::kGraceSeconds;
    // Whether terminate() has begun (it runs, or it ran).
    bool isTerminating() const { return terminating_; }
    // Cuts the termination's grace short (the person asked twice to end):
    // the tasks still open expire at once, now or as soon as the
    // termination waits for them, and what the end waits for after
    // terminate() is waited for no longer; what leaving the foreground
    // stored is kept all the same.
    void hurryTermination();
    // Runs the main run loop until `done` answers true or the termination's
    // grace is over (at once once it was cut short): for what the end waits
    // for after terminate() too (a report the termination sent). Answers
    // done(). Main thread, once terminate() has begun.
    bool runWithinTerminationGrace(const std::function<bool()>& done);
    void significantTimeChange();

    // --- the system's clock and time zone --------------------------------------------
    // Watches for the wall clock being set and the system time zone changing
    // (the zone files in `zoneDirectory`, read like fnd::systemTimeZoneName()).
    // Each change reaches the main run loop, where a new zone first becomes
    // the environment's zone when that zone came from the system (empty, or
    // the system's zone as last seen: a zone chosen explicitly stays), then
    // significantTimeChange() runs. Changes arriving while one waits for the
    // main loop are handled together. Starting again restarts the watch.
    void startObservingSystemTime(const std::string& zoneDirectory = "/etc");
    void stopObservingSystemTime();
    bool isObservingSystemTime() const;
    // Another application asks this one to open a URL (the delegate decides).
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {});

    // --- opening URLs in other applications -----------------------------------------
    // Recorded; true for the schemes registered and for schemes some
    // application handles: with an opener, those it knows a handler for (a
    // link no application takes is refused, so the caller can say so);
    // without one, a phone's (http, https, mailto, tel, sms, itms-apps,
    // itms-appss, itms). With an opener the URL is also handed to it, and its
    // answer is the answer.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    void registerURLScheme(const std::string& scheme);
    // The desktop's opener (the program sets one; tests and tools record only).
    void setURLOpener(std::shared_ptr<URLOpener> opener);
    const std::vector<std::string>& openedURLs() const;

    // --- badge and local notifications ----------------------------------------------
    long applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(long n);
    const std::vector<dev::LocalNotification>& scheduledLocalNotifications() const;
    void setScheduledLocalNotifications(std::vector<dev::LocalNotification> list);
    void scheduleLocalNotification(const dev::LocalNotification& n);
    void cancelLocalNotification(const dev::LocalNotification& n);
    void cancelAllLocalNotifications();
    // Shows it now: the delegate hears of it when active.
    void presentLocalNotificationNow(const dev::LocalNotification& n);
    // Fires the notifications due at the environment's "now" (fire dates are
    // compared as absolute dates), in fire-date order: each leaves the
    // schedule; when active the delegate hears of it, otherwise it is
    // delivered (list below) and its badge number becomes the icon's.
    // Repeating ones are not rescheduled here.
    std::size_t fireDueLocalNotifications();
    const std::vector<dev::LocalNotification>& deliveredLocalNotifications() const;

    // --- background tasks (any thread: see BackgroundTasks) -----------------------------
    dev::BackgroundTaskIdentifier
    beginBackgroundTask(std::function<void()> expirationHandler = {},
                        dev::BackgroundTaskKind kind = dev::BackgroundTaskKind::Work);
    // Unknown or ended identifiers are ignored.
    void endBackgroundTask(dev::BackgroundTaskIdentifier id);
    std::size_t backgroundTaskCount() const;
    // The time the system still gives in the background (a large value in the foreground).
    double backgroundTimeRemaining() const;
    // Runs the expiration handlers of the open tasks (the system's time ran out).
    void expireBackgroundTasks();

    // --- status bar and indicators --------------------------------------------------------
    bool isNetworkActivityIndicatorVisible() const;
    // Shown in the status bar (a change redraws the screen).
    void setNetworkActivityIndicatorVisible(bool v);
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    StatusBarStyle statusBarStyle() const;
    void setStatusBarStyle(StatusBarStyle s, bool animated = false);
    int statusBarOrientation() const;
    // Posts the will-change and did-change notifications around a change.
    void setStatusBarOrientation(int o);
    // The device turned. When the root controller of the frontmost window
    // that has one supports the orientation and it is not the current one:
    // the controllers hear
    // will-rotate; the status bar takes the orientation, the screen its sides
    // (swapped between portrait and landscape) and the visible windows the
    // screen's bounds; will-animate-rotation runs inside the turn's animation
    // of `duration`, did-rotate when it has ended. Whether it turned.
    bool rotateInterface(InterfaceOrientation to, double duration = 0.3);
    bool isIdleTimerDisabled() const;
    void setIdleTimerDisabled(bool d);

    std::shared_ptr<Window> keyWindow() const;
    std::vector<std::shared_ptr<Window>> windows() const;

private:
    friend class ApplicationTestApi; // tests start each case from a fresh application
    struct TimeChangeInbox;

    Application() = default;
    void post(const char* name);
    // Lets the background tasks still open end (see terminate()).
    void finishBackgroundTasks();
    void handleSystemTimeChanges(const std::shared_ptr<TimeChangeInbox>& inbox);

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminating_ = false;
    long badge_ = 0;
    std::vector<dev::LocalNotification> scheduled_;
    std::vector<dev::LocalNotification> delivered_;
    bool networkActivity_ = false;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool idleTimerDisabled_ = false;
    std::vector<std::string> openedURLs_;
    std::vector<std::string> extraSchemes_;
    std::shared_ptr<URLOpener> urlOpener_;
    // Declared last: the watcher stops (its thread joined) before the rest goes.
    std::shared_ptr<TimeChangeInbox> timeInbox_;
    std::shared_ptr<fnd::SystemTimeWatcher> timeWatcher_;
};

} // namespace ui
