#pragma once

// The application delegate: the spine of the process. At launch it starts
// the analytics session and the crash-reporting client, registers the
// default settings, shows the start-up screen while the book loads its
// stores and, on "DatabookLoaded", opens the passcode lock, the first-run
// walkthrough or the main screen (through AppScreens). It follows the
// life-cycle (lock, save, automatic backup, badge and notification
// schedule, calendar copy), takes in files opened from outside (a backup to
// restore, the older edition's export to import), hands every other opened
// URL to the Kinlink session and drives the network activity indicator.
//
// Besides what the application always did, it holds to these rules:
// - The main screen opens once, on whichever path comes first: the load,
//   the walkthrough's end, or the first unlock that finds it missing (also
//   after a background entry made while the launch-time lock was up); the
//   badge follows the main context's saves wherever it opened.
// - A background entry holds one background task and one check timer at a
//   time; each ends exactly once (queue drained, time expired, or back in
//   the foreground).
// - The saves at background entry and at termination are done before the
//   handler returns, and the automatic backup starts after the save.
// - An opened file is only a "file:" URL with the exact extension, and no
//   link; it is copied into the inbox first, and only inbox copies are ever
//   deleted: once the user has been told what came of the restore or import,
//   success or not (the opened file itself stays where it was). An import
//   asks before it runs and reports its own outcome; what a restore or an
//   import left out or shortened is said with it. Opened files wait, one
//   after another, until the stores are loaded and the lock is down.
//
// Everything runs on the main thread except showNetworkActivity().

#include "composition/AppBook.h"
#include "composition/AppScreens.h"
#include "composition/OpenedFile.h"
#include "composition/ServiceClients.h"
#include "model/Backups.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fnd {
class Timer;
}

namespace ui {
class ViewController;
class Window;
} // namespace ui

namespace morvaines {

// User defaults the delegate registers, and the first-run marker.
inline constexpr const char* kLastScreenSelectedDefaultsKey = "LastScreenSelected";
// (and kAutoBackupDefaultsKey of model/Backups.h)
inline constexpr const char* kInstalledVersionDefaultsKey = "InstalledVersion";

// Alert tags of the opened-file questions.
inline constexpr long kRestoreQuestionAlertTag = 101;
inline constexpr long kImportQuestionAlertTag = 102;
// The alert that the stores could not be loaded (with what can be done:
// restore a backup, try again, put a store set aside back).
inline constexpr long kStoreFailureAlertTag = 103;
// The alert that says how a restore or an import ended, or why an opened
// file was refused: what waits for it (the next opened file, loading the
// stores again) comes once the user has read it.
inline constexpr long kOutcomeAlertTag = 104;
// The alert that changes could not be saved while the application runs.
inline constexpr long kSaveFailedAlertTag = 105;

// The timings of the start-up and the life-cycle (seconds).
namespace AppTimings {
inline constexpr double kCheckForNewEventsDelay = 3;
inline constexpr double kOpenedFileDelay = 0.25;
inline constexpr double kRestoreStartDelay = 2;
inline constexpr double kRestoreResultDelay = 1;
inline constexpr double kNetworkActivityHideDelay = 0.5;
inline constexpr double kBackgroundCheckInterval = 1.0;
inline constexpr double kMainScreenFade = 0.25;
inline constexpr double kWalkthroughFade = 0.5;
inline constexpr double kUnlockFade = 0.35;
} // namespace AppTimings

// What the Kinlink client library does with opened URLs and activations.
struct KinlinkHandOver {
    std::function<bool(const std::string& url)> handleOpenURL;
    std::function<void()> handleDidBecomeActive;
    // The active Kinlink session; without a Kinlink application identifier
    // in the bundle there is none: URLs are refused and activations ignored.
    // Its logins are shown with the library's views (the browser, the login
    // dialog).
    static KinlinkHandOver activeSession();
};

class AppDelegate : public ui::ApplicationDelegate,
                    public ui::AlertViewDelegate,
                    public CrashReportingClientDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    struct Services {
        std::shared_ptr<AppBook> book;
        std::shared_ptr<AnalyticsClient> analytics;
        std::shared_ptr<CrashReportingClient> crashReporting;
        ServiceIdentifiers identifiers;
        AppScreens screens;
        KinlinkHandOver kinlink;
        // Ends the application when the user quits (the stores could not be
        // loaded). Empty: the application terminates and the main loop stops.
        std::function<void()> quit;
    };

    explicit AppDelegate(Services services);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The application's delegate, when it is an AppDelegate (screens reach
    // the window this way).
    static std::shared_ptr<AppDelegate> shared();

    // --- ui::ApplicationDelegate ----------------------------------------------------
    bool didFinishLaunchingWithOptions(ui::Application&, const fnd::Dictionary& options) override;
    bool openURL(ui::Application&, const std::string& url, const std::string& sourceApplication) override;
    void applicationWillResignActive(ui::Application&) override;
    void applicationDidEnterBackground(ui::Application&) override;
    void applicationWillEnterForeground(ui::Application&) override;
    void applicationDidBecomeActive(ui::Application&) override;
    void applicationWillTerminate(ui::Application&) override;
    std::shared_ptr<ui::Window> window() override { return window_; }

    // --- state ----------------------------------------------------------------------
    dev::BackgroundTaskIdentifier backgroundTaskID() const {
        return backgroundTask_ ? backgroundTask_->identifier() : dev::kInvalidBackgroundTask;
    }
    const std::shared_ptr<fnd::Timer>& networkActivityTimer() const { return networkActivityTimer_; }
    const std::shared_ptr<fnd::Timer>& backgroundCheckTimer() const { return backgroundCheckTimer_; }
    bool locked() const { return locked_; }
    bool backgroundLock() const { return backgroundLock_; }
    bool mainScreenShown() const { return mainScreenShown_; }
    const std::shared_ptr<ui::ViewController>& pinControllerContainer() const {
        return pinControllerContainer_;
    }
    const std::optional<std::filesystem::path>& restoreFile() const { return restoreFile_; }
    AppBook& book() const { return *services_.book; }

    // --- operations -----------------------------------------------------------------
    // Registers the defaults (a stored value wins) and, after the first run,
    // brings "InstalledVersion" up to the bundle's short version.
    void registerDefaultSettings();
    // "DatabookLoaded": the lock, the walkthrough or the main screen (after
    // the restore of the newest backup when the user chose it because the
    // store could not be read).
    void zoveVizeLoaded();
    // "DatabookLoadFailed": says in words what keeps the stores from being
    // loaded, and what the user can do:
    // - the user's store is damaged: restore the newest backup when there is
    //   one (the file is set aside, kept; a restore that fails puts it back
    //   and the stores load again), or quit;
    // - the disk is full, a file or folder may not be written, the disk
    //   fails (or anything else): nothing is changed, and the window waits
    //   for the user to set it right and try again, or quit;
    // - the user's store is missing but one is set aside beside its place:
    //   put it back, start with an empty store (the file stays), or quit.
    void zoveVizeLoadFailed();
    // A save of the loaded stores failed (the disk full, a file that may not
    // be written ...): the user is told that the latest changes are not kept,
    // and why, in words. One alert at a time, however many saves fail.
    void zoveVizeSaveFailed(const fnd::Notification& notification);
    void showMainScreen();
    // Once, over the main screen or the walkthrough and never under the
    // lock: what the start found wrong that the user must know (a settings
    // file that could not be read, address books chosen for the sync that
    // are not where the choice has them: followed when they moved, else
    // said to be no longer found).
    void showStartupNotices();
    void kickoffStartupTasks();
    // Raises the lock when a passcode is set and it is not up yet.
    void showPasscode();
    // The lock's entry screen took the right passcode.
    void settingsPasscodeEntryViewControllerDidAuthorize();
    void walkthroughViewControllerDidFinish();
    // The icon badge, then the whole local-notification schedule.
    void updateBadgeAndNotifications();
    void setApplicationBadgeCount();
    void backgroundCheckTimerFired();
    // Shows the network activity indicator, or hides it half a second later
    // (a show in between keeps it). Callable from any thread.
    void showNetworkActivity(bool show);
    void activityTimerFired();

    // --- ui::AlertViewDelegate ------------------------------------------------------
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    // --- CrashReportingClientDelegate ----------------------------------------------
    std::optional<std::string> customDeviceIdentifierForUpdateManager() override { return std::nullopt; }

private:
    void startClients();
    void scheduleCheckForNewEvents();
    void showWalkthrough();
    void observeSavesForBadge();
    void fadeWindow(double duration);
    void removeLock();
    // The background wait: begun when entering the background with queued
    // updates, ended by the check timer, the task's expiry or the foreground.
    void beginBackgroundWait();
    void endBackgroundWait();
    // Opened files.
    // The copies a question left in the inbox when an earlier run ended
    // before it was answered: asked about again, before the files handed to
    // this run.
    void queueFilesLeftInInbox();
    // Once the stores are in: a left copy whose restore committed (the run
    // ended before the copy went) is deleted, unasked: its question was
    // answered, and asking again would restore over what changed since.
    void dropRestoredInboxCopies();
    void handleNextOpenedFile();
    // The restore question (a backup) or the import question (an export).
    void askAbout(const OpenedFile& file);
    void importFile(const OpenedFile& opened);
    void restoreConfirmed();
    // The restore with its "Please wait...", the big change around it and its
    // result said; `shown` runs once the result is on screen, `read` once the
    // user has dismissed it (true: restored). A backup handed to the
    // application (`opened`, `file` its inbox copy) is named as it was handed
    // when its restore fails, and its copy's identity goes with the restored
    // data (AppBook::restoreWithFile's origin).
    void restoreFromFile(const std::filesystem::path& file, std::function<void(bool restored)> shown,
                         std::function<void(bool restored)> read, std::optional<OpenedFile> opened = {});
    // Says how something the user asked for ended (kOutcomeAlertTag);
    // `read` runs once the user has dismissed the alert. One is on screen
    // at a time: the opened files and the restore of a damaged store's
    // backup take turns.
    void showOutcome(const std::string& title, const std::string& message, std::function<void()> read);
    // What the user asked of a store failure could not be done: says so,
    // and the user can only quit.
    void showStoreActionFailed(const std::string& what, const fnd::Error& error);
    // What follows the load: the lock, the walkthrough or the main screen.
    void openAfterLoad();
    void quit();
    void openedFileDone();
    // openedFileDone() for the outcome's alert to run once it is read.
    std::function<void()> endOfTurn();

    Services services_;
    std::shared_ptr<ui::Window> window_;
    // Held while a background wait is on.
    std::optional<dev::ScopedBackgroundTask> backgroundTask_;
    std::shared_ptr<fnd::Timer> backgroundCheckTimer_;
    std::shared_ptr<fnd::Timer> networkActivityTimer_;
    bool locked_ = false;
    bool backgroundLock_ = false;
    bool unlockedSinceLaunch_ = false;
    bool bookLoaded_ = false;
    bool walkthroughShown_ = false;
    bool mainScreenShown_ = false;
    bool startupNoticesShown_ = false;
    std::shared_ptr<ui::ViewController> pinControllerContainer_;
    // The lock's own window while it is up, and the window that had the keys before.
    std::shared_ptr<ui::Window> lockWindow_;
    std::weak_ptr<ui::Window> keyBeforeLock_;
    std::optional<std::filesystem::path> restoreFile_;
    std::optional<std::filesystem::path> importFile_;
    std::shared_ptr<ui::AlertView> pleaseWaitAlert_;
    // The backup to restore once the stores have loaded again without the damaged file.
    std::optional<std::filesystem::path> recoveryBackup_;
    // What the store failure alert on screen offers besides quitting.
    enum class StoreAlert { Quit, Restore, TryAgain, SetAside };
    StoreAlert storeAlert_ = StoreAlert::Quit;
    // Runs once the user has read the outcome on screen (showOutcome).
    std::function<void()> afterOutcomeRead_;
    std::shared_ptr<ui::AlertView> questionAlert_;
    std::optional<OpenedFile> currentFile_;
    std::deque<OpenedFile> pendingFiles_;
    bool handlingOpenedFile_ = false;
    std::uint64_t pendingCheckForNewEvents_ = 0;
    fnd::ScopedObservation databookLoaded_;
    fnd::ScopedObservation databookLoadFailed_;
    fnd::ScopedObservation databookSaveFailed_;
    std::weak_ptr<ui::AlertView> saveFailedAlert_;
    std::shared_ptr<void> badgeObservation_;
};

} // namespace morvaines
