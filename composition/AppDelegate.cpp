#include "composition/AppDelegate.h"

#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLSession.h"
#include "model/Backups.h"
#include "model/CalendarExport.h"
#include "model/Inbox.h"
#include "model/KinlinkFriends.h"
#include "model/MovedAddressBooks.h"
#include "model/StoreProblem.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/Model.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/event/PhotoViewController.h"
#include "screens/main/PinControllerContainer.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/StartupViewController.h"
#include "widgets/ButtonStyle.h"

#include <algorithm>

namespace morvaines {

namespace {

constexpr const char* kWindowFadeKey = "AppDelegateWindowFade";
// The passcode lock's window: above the popovers' windows, below the drawn
// keyboard it is typed on.
constexpr double kLockWindowLevel = ui::WindowLevel::Normal + 2;

std::string text(const char* key, const char* english) {
    return fnd::localizedString(key, english);
}

std::string bundleShortVersion() {
    return fnd::Bundle::main().shortVersion();
}

std::string bundleDisplayName() {
    const fnd::Bundle& bundle = fnd::Bundle::main();
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
        if (const auto* name = bundle.infoDictionary().find(key); name && !name->asString().empty())
            return name->asString();
    return "Morvaines+";
}

// The active Kinlink session, when the bundle names the application to
// Kinlink (without one the library refuses to make a session).
std::shared_ptr<kinlink::KLSession> kinlinkSession() {
    if (!kinlinkConfigured())
        return nullptr;
    return kinlink::KLSession::activeSession();
}

} // namespace

KinlinkHandOver KinlinkHandOver::activeSession() {
    kinlink::KLLoginViews::install();
    KinlinkHandOver handOver;
    handOver.handleOpenURL = [](const std::string& url) {
        auto session = kinlinkSession();
        return session && session->handleOpenURL(url);
    };
    handOver.handleDidBecomeActive = [] {
        if (auto session = kinlinkSession())
            session->handleDidBecomeActive();
    };
    return handOver;
}

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

AppDelegate::~AppDelegate() {
    if (pendingCheckForNewEvents_)
        fnd::RunLoop::main().cancelPerform(pendingCheckForNewEvents_);
    if (backgroundCheckTimer_)
        backgroundCheckTimer_->invalidate();
    if (networkActivityTimer_)
        networkActivityTimer_->invalidate();
}

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return std::dynamic_pointer_cast<AppDelegate>(ui::Application::shared().delegate());
}

// --- Launch ---------------------------------------------------------------------------

bool AppDelegate::didFinishLaunchingWithOptions(ui::Application&, const fnd::Dictionary&) {
    startClients();
    registerDefaultSettings();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    databookLoaded_ =
        fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(), kDatabookLoadedNotification,
                               services_.book->notificationSender(), [weak](const fnd::Notification&) {
                                   if (auto self = weak.lock())
                                       self->zoveVizeLoaded();
                               });
    databookLoadFailed_ =
        fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(), kDatabookLoadFailedNotification,
                               services_.book->notificationSender(), [weak](const fnd::Notification&) {
                                   if (auto self = weak.lock())
                                       self->zoveVizeLoadFailed();
                               });
    databookSaveFailed_ =
        fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(), kDatabookSaveFailedNotification,
                               services_.book->notificationSender(), [weak](const fnd::Notification& n) {
                                   if (auto self = weak.lock())
                                       self->zoveVizeSaveFailed(n);
                               });
    // The book's downloads show the status bar's network activity indicator.
    services_.book->setShowNetworkActivity([weak](bool show) {
        if (auto self = weak.lock())
            self->showNetworkActivity(show);
    });
    // On the phone the photo viewer hides the menu behind the screen it
    // zooms in over.
    PhotoViewController::setViewBehindProvider([weak]() -> std::shared_ptr<ui::View> {
        auto self = weak.lock();
        auto root = self && self->window_ ? self->window_->rootViewController() : nullptr;
        auto container = std::dynamic_pointer_cast<SlidingViewController>(root);
        return container ? container->underLeftView() : nullptr;
    });
    // The bars the system draws (the photo picker's, the stand-ins') in the
    // application's face.
    setMorvainesBarFonts();
    window_ = std::make_shared<ui::Window>(dev::Screen::main().bounds());
    window_->setRootViewController(std::make_shared<StartupViewController>());
    window_->setBackgroundColor(gfx::Color::black());
    window_->makeKeyAndVisible();
    queueFilesLeftInInbox();
    services_.book->initializeBook();
    return true;
}

void AppDelegate::startClients() {
    const ServiceIdentifiers& ids = services_.identifiers;
    if (services_.analytics) {
        fnd::log(fnd::LogLevel::Info, "Starting analytics (key " + maskedIdentifier(ids.analyticsKey) + ")");
        services_.analytics->startSession(ids.analyticsKey);
    }
    if (auto& crash = services_.crashReporting) {
        fnd::log(fnd::LogLevel::Info, "Starting crash reporting (beta " +
                                          maskedIdentifier(ids.crashBetaIdentifier) + ", store " +
                                          maskedIdentifier(ids.crashLiveIdentifier) + ")");
        crash->configure(ids.crashBetaIdentifier, ids.crashLiveIdentifier,
                         std::static_pointer_cast<CrashReportingClientDelegate>(shared_from_this()));
        crash->setShowAlwaysButton(true);
        crash->startManager();
    }
}

void AppDelegate::registerDefaultSettings() {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    fnd::Dictionary registered;
    registered.set(kLastScreenSelectedDefaultsKey, fnd::Value(0));
    registered.set(kCalendarSyncBirthdaysKey, fnd::Value(0));
    registered.set(kCalendarSyncKinlinkKey, fnd::Value(0));
    registered.set(kCalendarSyncKey, fnd::Value(0));
    registered.set(kAutoBackupDefaultsKey, fnd::Value(true));
    registered.set(kAutomaticContactSyncDefaultsKey, fnd::Value(true));
    defaults.registerDefaults(registered);
    if (defaults.stringForKey(kInstalledVersionDefaultsKey)) {
        defaults.set(kInstalledVersionDefaultsKey, fnd::Value(bundleShortVersion()));
        (void)defaults.synchronize();
    }
}

void AppDelegate::zoveVizeLoaded() {
    bookLoaded_ = true;
    dropRestoredInboxCopies();
    // The stores loaded again without the damaged file: the backup the user
    // chose comes in before anything opens. When it does not, the file set
    // aside for it is back at its place, and loading the stores again says
    // so once the user has read why.
    if (auto backup = std::exchange(recoveryBackup_, std::nullopt)) {
        // Opened files wait for its result to be read like for one another.
        handlingOpenedFile_ = true;
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        restoreFromFile(
            *backup,
            [weak](bool restored) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (restored)
                    self->openAfterLoad();
                else
                    self->bookLoaded_ = false;
            },
            [weak](bool restored) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->openedFileDone();
                if (!restored)
                    self->services_.book->retryLoad();
            });
        return;
    }
    openAfterLoad();
}

namespace {

// A store's file or folder as the user knows it (the log names the whole path).
std::string shownPath(const std::filesystem::path& file) {
    return file.empty() ? std::string("?") : fnd::FileManager::displayPath(file);
}

// The failure of a file handed to the application, as the person reads it:
// naming the file as it was handed (never its inbox copy, which goes once
// they have read it). The log has both whole paths.
fnd::Error refusalOf(const OpenedFile& opened, const fnd::Error& error) {
    const std::string handed = opened.handedPath.empty() ? "" : opened.handedPath.string() + ", copied to ";
    fnd::log(fnd::LogLevel::Warning,
             "Opened file refused (" + handed + opened.path.string() + "): " + error.localizedDescription());
    return opened.namedAsHanded(error);
}

// Why a restore failed, in words: what the disk did, else the error's own text.
std::string restoreFailedText(const fnd::Error& error) {
    return storeFailureMessage(
        text("BackupRestore_RestoreFailed", "Your data could not be restored from the backup."), error);
}

// What keeps the store from being opened, in words, with what to do.
std::string loadFailureMessage(const StoreLoadFailure& failure) {
    const std::string file = shownPath(failure.file);
    switch (failure.problem) {
    case StoreProblem::Damaged:
        return fnd::formatString(
            text("Store_DamagedMessage", "The file %@ is damaged and cannot be read. It was left as it is."),
            {fnd::Value(file)});
    case StoreProblem::DiskFull:
        return fnd::formatString(text("Store_DiskFullMessage",
                                      "The disk holding %@ is full, so your data cannot be opened or saved. "
                                      "Free some space, then try again. Your data was left as it is."),
                                 {fnd::Value(shownPath(failure.file.parent_path()))});
    case StoreProblem::AccessDenied:
        return fnd::formatString(
            text("Store_AccessDeniedMessage",
                 "The file %@ or its folder cannot be written: it is read-only, or you may "
                 "not write it. Allow it to be written, then try again. Your data was left as it is."),
            {fnd::Value(file)});
    case StoreProblem::ReadDenied:
        return fnd::formatString(
            text("Store_ReadDeniedMessage",
                 "The file %@ or its folder may not be read: you have no permission to read it. "
                 "Allow it to be read, then try again. Your data was left as it is."),
            {fnd::Value(file)});
    case StoreProblem::DiskFailed:
        return fnd::formatString(
            text("Store_DiskFailedMessage",
                 "The disk failed to read or write the file %@. Check the disk, then try "
                 "again. Your data was left as it is."),
            {fnd::Value(file)});
    case StoreProblem::SetAside: {
        const std::string aside = failure.setAside ? shownPath(failure.setAside->file) : file;
        const auto& checked = failure.setAside ? failure.setAside->checkFailure : std::nullopt;
        if (!checked)
            return fnd::formatString(
                text("Store_SetAsideWholeMessage",
                     "Your data file is missing, but %@ was set aside beside its place, and "
                     "it reads whole. Put it back to go on with it, or start with no data "
                     "(the file stays where it is)."),
                {fnd::Value(aside)});
        if (storeProblem(*checked) == StoreProblem::Damaged)
            return fnd::formatString(
                text("Store_SetAsideDamagedMessage",
                     "Your data file is missing, but %@ was set aside beside its place "
                     "because it is damaged. Put it back, or start with no data (the file "
                     "stays where it is)."),
                {fnd::Value(aside)});
        return fnd::formatString(
            text("Store_SetAsideUncheckedMessage",
                 "Your data file is missing, but %@ was set aside beside its place; it could "
                 "not be checked (%@). Put it back, or start with no data (the file stays "
                 "where it is)."),
            {fnd::Value(aside), fnd::Value(fnd::errorText(*checked))});
    }
    case StoreProblem::Other:
        break;
    }
    // A store's own error says what is wrong with the file it names.
    if (failure.error.domain == data::kStoreErrorDomain)
        return fnd::errorText(failure.error);
    return fnd::formatString(text("Store_CannotOpenMessage", "The file %@ cannot be opened."),
                             {fnd::Value(file)});
}

} // namespace

void AppDelegate::zoveVizeSaveFailed(const fnd::Notification& notification) {
    if (saveFailedAlert_.lock())
        return;
    std::string message =
        text("Store_SaveFailedMessage", "Your latest changes could not be saved, and are not kept.");
    if (const fnd::Value* said = notification.userInfo.find(kSaveFailedErrorKey))
        if (const auto error = fnd::Error::fromValue(*said))
            message = storeFailureMessage(message, *error);
    auto alert = ui::AlertView::make(text("Store_SaveFailedTitle", "Changes Not Saved"), message, {},
                                     text("OK", "OK"));
    alert->setTag(kSaveFailedAlertTag);
    saveFailedAlert_ = alert;
    alert->show();
}

void AppDelegate::zoveVizeLoadFailed() {
    const auto failure = services_.book->loadFailure();
    if (!failure)
        return;
    std::string message = loadFailureMessage(*failure);
    std::string title = text("Store_OpenFailedTitle", "Data Cannot Be Opened");
    std::vector<std::string> buttons;
    recoveryBackup_.reset();
    switch (failure->problem) {
    case StoreProblem::Damaged: {
        // A damaged store of the user's own: the newest backup can take its
        // place. Nothing else is offered: trying again reads the same file.
        title = text("Store_LoadFailedTitle", "Data Cannot Be Read");
        storeAlert_ = StoreAlert::Quit;
        const bool offer = failure->replaceable && failure->newestBackup;
        if (offer) {
            message +=
                "\n\n" + fnd::formatString(text("Store_RestoreOffer",
                                                "Restore your data from the newest backup, %@? The file "
                                                "that cannot be read is kept."),
                                           {fnd::Value(failure->newestBackup->filename().string())});
            buttons.push_back(text("Store_Restore", "Restore"));
            recoveryBackup_ = failure->newestBackup;
            storeAlert_ = StoreAlert::Restore;
        } else if (failure->replaceable) {
            message += "\n\n" + text("Store_NoBackup", "There is no backup to restore your data from.");
        }
        break;
    }
    case StoreProblem::SetAside:
        title = text("Store_SetAsideTitle", "Data Set Aside");
        buttons = {text("Store_PutBack", "Put Back"), text("Store_StartEmpty", "Start Empty")};
        storeAlert_ = StoreAlert::SetAside;
        break;
    default:
        // The file may well be whole: the disk is to be freed or allowed,
        // and the stores loaded again, the window waiting meanwhile.
        buttons.push_back(text("Store_TryAgain", "Try Again"));
        storeAlert_ = StoreAlert::TryAgain;
        break;
    }
    auto alert = ui::AlertView::make(title, message, weak_from_this(), text("Store_Quit", "Quit"), buttons);
    alert->setTag(kStoreFailureAlertTag);
    alert->show();
}

void AppDelegate::quit() {
    if (services_.quit) {
        services_.quit();
        return;
    }
    ui::Application::shared().terminate();
    fnd::RunLoop::main().stop();
}

void AppDelegate::openAfterLoad() {
    // The stores are in for good: a later load is no start of the application's.
    databookLoaded_.reset();
    databookLoadFailed_.reset();
    // An application asked to end meanwhile shows nothing more (the main
    // screen reads every row, the start's update more): the window closes
    // as soon as the main run loop comes to it.
    if (fnd::EndRequest::isRequested())
        return;
    // A user who unlocked already in this run (the lock came up on a
    // background entry while the stores loaded) is not asked again.
    const bool passcode = services_.screens.passcodeIsSet && services_.screens.passcodeIsSet();
    if (passcode && !locked_ && !unlockedSinceLaunch_) {
        showPasscode();
        return;
    }
    if (fnd::UserDefaults::standard().stringForKey(kInstalledVersionDefaultsKey)) {
        scheduleCheckForNewEvents();
        showMainScreen();
        kickoffStartupTasks();
    } else {
        showWalkthrough();
    }
    // Nor once the request came as the main screen read its list (the read
    // stops for it).
    if (fnd::EndRequest::isRequested())
        return;
    handleNextOpenedFile();
}

void AppDelegate::scheduleCheckForNewEvents() {
    if (pendingCheckForNewEvents_)
        fnd::RunLoop::main().cancelPerform(pendingCheckForNewEvents_);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    pendingCheckForNewEvents_ =
        fnd::RunLoop::main().performAfter(AppTimings::kCheckForNewEventsDelay, [weak] {
            if (auto self = weak.lock()) {
                self->pendingCheckForNewEvents_ = 0;
                self->services_.book->checkForNewEvents();
            }
        });
}

void AppDelegate::showWalkthrough() {
    window_->setBackgroundColor(gfx::Color::black());
    window_->makeKeyAndVisible();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto walkthrough = services_.screens.makeWalkthrough([weak] {
        if (auto self = weak.lock())
            self->walkthroughViewControllerDidFinish();
    });
    walkthrough->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    window_->rootViewController()->presentViewController(walkthrough, false);
    walkthroughShown_ = true;
    fadeWindow(AppTimings::kWalkthroughFade);
    showStartupNotices();
}

void AppDelegate::walkthroughViewControllerDidFinish() {
    if (mainScreenShown_)
        return;
    if (auto root = window_->rootViewController())
        if (auto walkthrough = root->presentedViewController(); walkthrough && walkthrough->isViewLoaded())
            walkthrough->view()->setAlpha(0);
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.set(kInstalledVersionDefaultsKey, fnd::Value(bundleShortVersion()));
    (void)defaults.synchronize();
    showMainScreen();
    kickoffStartupTasks();
}

void AppDelegate::showMainScreen() {
    if (mainScreenShown_)
        return;
    if (auto old = window_->rootViewController(); old && old->isViewLoaded())
        old->view()->setAlpha(0);
    auto root = services_.screens.makeMainScreen();
    window_->setRootViewController(root);
    if (services_.screens.mainScreenDidOpen)
        services_.screens.mainScreenDidOpen(*root);
    mainScreenShown_ = true;
    observeSavesForBadge();
    fadeWindow(AppTimings::kMainScreenFade);
    showStartupNotices();
}

void AppDelegate::showStartupNotices() {
    if (startupNoticesShown_ || locked_ || (!mainScreenShown_ && !walkthroughShown_))
        return;
    startupNoticesShown_ = true;
    if (const auto damaged = fnd::UserDefaults::standard().loadFailure())
        ui::AlertView::make(
            text("Settings_DamagedTitle", "Settings Could Not Be Read"),
            fnd::formatString(
                text("Settings_DamagedMessage",
                     "The settings file was damaged and could not be read. It was kept as %@, and "
                     "the settings start from their defaults: check your alerts and choose your "
                     "Contacts sources again."),
                {fnd::Value((damaged->keptAs.empty() ? damaged->file : damaged->keptAs).string())}),
            {}, text("OK", "OK"))
            ->show();
    // The chosen address books not where the choice has them: those that
    // moved are followed, and said to be; the others said to be no longer
    // found, with where they were looked for and how another is chosen.
    const ChosenAddressBooksNotFound notFound = services_.book->followChosenAddressBooks();
    std::vector<std::string> said;
    for (const MovedAddressBook& book : notFound.moved)
        said.push_back(movedAddressBookText(book));
    for (const MissingAddressBook& book : notFound.missing)
        said.push_back(missingAddressBookText(book, notFound.lookedIn, chooseAddressBookInSettingsText()));
    if (!said.empty()) {
        std::string message;
        for (const std::string& one : said)
            message += (message.empty() ? "" : "\n\n") + one;
        ui::AlertView::make(notFound.missing.empty()
                                ? text("Contacts_BookMovedTitle", "Address Book Moved")
                                : text("Contacts_BookMissingTitle", "Address Book Not Found"),
                            message, {}, text("OK", "OK"))
            ->show();
    }
}

void AppDelegate::observeSavesForBadge() {
    if (badgeObservation_)
        return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    badgeObservation_ = services_.book->observeMainContextSaves([weak] {
        if (auto self = weak.lock())
            self->setApplicationBadgeCount();
    });
}

void AppDelegate::kickoffStartupTasks() {
    // An application asked to end (also while the main screen read its
    // list, which stops for it) begins no update of every row: the next
    // start does it.
    if (fnd::EndRequest::isRequested())
        return;
    services_.book->updateEventsOnStartup();
}

void AppDelegate::fadeWindow(double duration) {
    ui::addFadeTransition(*window_->layer(), duration, kWindowFadeKey);
}

// --- Passcode lock ---------------------------------------------------------------------

void AppDelegate::showPasscode() {
    if (locked_ || !window_ || !services_.screens.passcodeIsSet || !services_.screens.passcodeIsSet())
        return;
    auto container = std::make_shared<PinControllerContainer>();
    // Over everything the application shows, the popovers too (each stands
    // in a window of its own above the main window): the lock's own window
    // above them.
    keyBeforeLock_ = ui::Window::keyWindow();
    lockWindow_ = std::make_shared<ui::Window>();
    lockWindow_->setWindowLevel(kLockWindowLevel);
    lockWindow_->addSubview(container->view());
    lockWindow_->makeKeyAndVisible();
    pinControllerContainer_ = container;
    locked_ = true;

    // Nothing opened is answered under the lock: a question on screen goes
    // back to the queue and comes again after the unlock.
    if (questionAlert_) {
        auto alert = std::exchange(questionAlert_, nullptr);
        alert->setDelegate({});
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        if (currentFile_)
            pendingFiles_.push_front(*std::exchange(currentFile_, std::nullopt));
        restoreFile_.reset();
        importFile_.reset();
        handlingOpenedFile_ = false;
    }

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto entry = services_.screens.makePasscodeEntry([weak] {
        if (auto self = weak.lock())
            self->settingsPasscodeEntryViewControllerDidAuthorize();
    });
    entry->navigationItem().setTitle(bundleDisplayName());
    auto navigation = ui::NavigationController::withRoot(entry);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    const bool tablet = dev::isPad();
    if (auto bar = gfx::loadImageResource(tablet ? "images/main/NavigationBar_iPad"
                                                 : "images/main/NavigationBar_iPhone",
                                          dev::Screen::main().scale()))
        navigation->navigationBar()->setBackgroundImage(bar->stretchable(tablet ? 376 : 160, 0));
    container->presentViewController(navigation, false);
}

void AppDelegate::settingsPasscodeEntryViewControllerDidAuthorize() {
    if (!locked_)
        return;
    locked_ = false;
    unlockedSinceLaunch_ = true;
    auto container = pinControllerContainer_;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto lockWindow = std::exchange(lockWindow_, nullptr);
    container->dismissViewController(false, [weak, container, lockWindow] {
        if (container->isViewLoaded())
            container->view()->removeFromSuperview();
        // The lock's window fades away, and what was in front takes the keys again.
        ui::animate(
            AppTimings::kUnlockFade, [&] { lockWindow->setAlpha(0); },
            [lockWindow](bool) { lockWindow->setHidden(true); });
        auto self = weak.lock();
        if (!self)
            return;
        if (auto key = self->keyBeforeLock_.lock(); key && !key->isHidden())
            key->makeKeyWindow();
        if (self->pinControllerContainer_ == container)
            self->pinControllerContainer_.reset();
        // The main screen opens on the first unlock that finds it missing
        // (also when the launch-time lock was raised again by a background
        // entry before anything opened).
        if (self->bookLoaded_ && !self->mainScreenShown_ && !self->walkthroughShown_) {
            self->scheduleCheckForNewEvents();
            self->showMainScreen();
            self->kickoffStartupTasks();
        }
        self->showStartupNotices();
        self->handleNextOpenedFile();
    });
    fadeWindow(AppTimings::kUnlockFade);
}

// --- Life-cycle ------------------------------------------------------------------------

void AppDelegate::applicationWillResignActive(ui::Application&) {
    if (pendingCheckForNewEvents_)
        fnd::RunLoop::main().cancelPerform(std::exchange(pendingCheckForNewEvents_, 0));
    services_.book->cancelCheckForNewEvents();
}

void AppDelegate::applicationDidEnterBackground(ui::Application&) {
    backgroundLock_ = true;
    showPasscode();
    AppBook& book = *services_.book;
    if (!book.loaded())
        return;
    // Saved before the handler returns, so the backup copies what was saved.
    if (book.mainContextHasChanges())
        (void)book.saveBookAndWait();
    if (fnd::UserDefaults::standard().boolForKey(kAutoBackupDefaultsKey))
        book.backup(true);
    if (book.backgroundUpdatesInProgress()) {
        beginBackgroundWait();
    } else {
        updateBadgeAndNotifications();
        book.startCalendarUpdateInBackground();
    }
}

void AppDelegate::beginBackgroundWait() {
    endBackgroundWait();
    auto taskCell = std::make_shared<dev::BackgroundTaskIdentifier>(dev::kInvalidBackgroundTask);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // An expiry that comes for an earlier wait's task leaves this one alone.
    // The task only watches the updates (each holds its own task for its
    // work): an ending application does not wait for it.
    backgroundTask_.emplace(
        [weak, taskCell] {
            auto self = weak.lock();
            if (!self || self->backgroundTaskID() != *taskCell)
                return;
            self->updateBadgeAndNotifications();
            self->endBackgroundWait();
        },
        dev::BackgroundTaskKind::Watch);
    *taskCell = backgroundTask_->identifier();
    backgroundCheckTimer_ =
        fnd::RunLoop::main().scheduleTimer(AppTimings::kBackgroundCheckInterval, true, [weak](fnd::Timer&) {
            if (auto self = weak.lock())
                self->backgroundCheckTimerFired();
        });
}

void AppDelegate::endBackgroundWait() {
    if (auto timer = std::exchange(backgroundCheckTimer_, nullptr))
        timer->invalidate();
    backgroundTask_.reset();
}

void AppDelegate::backgroundCheckTimerFired() {
    if (services_.book->backgroundUpdatesInProgress())
        return;
    updateBadgeAndNotifications();
    endBackgroundWait();
}

void AppDelegate::applicationWillEnterForeground(ui::Application&) {
    // The wait belongs to the background: back in front, the start-up tasks
    // run again and the next background entry writes the schedule.
    endBackgroundWait();
    AppBook& book = *services_.book;
    if (!book.loaded())
        return;
    book.cancelBackgroundOperations();
    kickoffStartupTasks();
    scheduleCheckForNewEvents();
}

void AppDelegate::applicationDidBecomeActive(ui::Application&) {
    if (services_.kinlink.handleDidBecomeActive)
        services_.kinlink.handleDidBecomeActive();
    if (services_.book->loaded())
        services_.book->applicationResumed();
}

void AppDelegate::applicationWillTerminate(ui::Application&) {
    endBackgroundWait();
    AppBook& book = *services_.book;
    if (!book.loaded())
        return;
    (void)book.saveBookAndWait();
    updateBadgeAndNotifications();
}

// --- Badge and schedule -------------------------------------------------------------------

void AppDelegate::updateBadgeAndNotifications() {
    // It reads every row: an end whose grace is over (or hurried) leaves the
    // badge and the schedule as they stand (the watch's expiry, the
    // termination), and the next start writes them again.
    if (fnd::EndRequest::graceIsOver())
        return;
    setApplicationBadgeCount();
    auto schedule = services_.book->notifications();
    if (!schedule)
        return;
    ui::Application& app = ui::Application::shared();
    if (schedule->empty())
        app.cancelAllLocalNotifications();
    else
        app.setScheduledLocalNotifications(std::move(*schedule));
}

void AppDelegate::setApplicationBadgeCount() {
    // It reads every row: past the end's grace (a save of the bells' clicks
    // then, say) the badge stays as it was written last.
    if (fnd::EndRequest::graceIsOver())
        return;
    ui::Application::shared().setApplicationIconBadgeNumber(
        static_cast<long>(services_.book->alertedEventsCount(0)));
}

// --- Network activity -----------------------------------------------------------------------

void AppDelegate::showNetworkActivity(bool show) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    fnd::RunLoop::main().post([weak, show] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto timer = std::exchange(self->networkActivityTimer_, nullptr))
            timer->invalidate();
        ui::Application& app = ui::Application::shared();
        if (show) {
            if (!app.isNetworkActivityIndicatorVisible())
                app.setNetworkActivityIndicatorVisible(true);
            return;
        }
        self->networkActivityTimer_ = fnd::RunLoop::main().scheduleTimer(
            AppTimings::kNetworkActivityHideDelay, false, [weak](fnd::Timer&) {
                if (auto self = weak.lock())
                    self->activityTimerFired();
            });
    });
}

void AppDelegate::activityTimerFired() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    networkActivityTimer_.reset();
}

// --- Opened URLs -----------------------------------------------------------------------------

bool AppDelegate::openURL(ui::Application&, const std::string& url, const std::string& sourceApplication) {
    auto toKinlink = [&] { return services_.kinlink.handleOpenURL && services_.kinlink.handleOpenURL(url); };
    if (sourceApplication.empty())
        return toKinlink();
    std::optional<OpenedFile> file = openedFileForURL(url);
    if (!file)
        return toKinlink();
    const std::uint64_t limit =
        file->kind == OpenedFile::Kind::Backup ? kMaxOpenedBackupBytes : kMaxOpenedExportBytes;
    auto placed = Inbox().place(file->path, limit);
    if (!placed) {
        fnd::log(fnd::LogLevel::Warning, "Opened file refused (" + file->path.string() +
                                             "): " + placed.error().localizedDescription());
        // Said in its turn, as the outcome of a file handed before it would be.
        file->notTaken = placed.error();
        pendingFiles_.push_back(std::move(*file));
        handleNextOpenedFile();
        return false;
    }
    file->handedPath = std::exchange(file->path, placed->file);
    // The same file handed again while its copy waits is asked about once:
    // a copy left by an earlier run is handed to this one now.
    auto same = [&](const OpenedFile& waiting) { return waiting.path == file->path; };
    if (currentFile_ && same(*currentFile_))
        return true;
    if (auto waiting = std::find_if(pendingFiles_.begin(), pendingFiles_.end(), same);
        waiting != pendingFiles_.end()) {
        waiting->leftInInbox = false;
        waiting->handedPath = file->handedPath;
        return true;
    }
    pendingFiles_.push_back(std::move(*file));
    handleNextOpenedFile();
    return true;
}

void AppDelegate::queueFilesLeftInInbox() {
    for (const std::filesystem::path& file : Inbox().files())
        if (std::optional<OpenedFile> opened = openedFileAt(file)) {
            opened->leftInInbox = true;
            pendingFiles_.push_back(std::move(*opened));
        }
}

void AppDelegate::dropRestoredInboxCopies() {
    const std::optional<std::string> restored = services_.book->restoredFrom();
    if (!restored)
        return;
    // The restore wrote the copy's identity with its data: this very copy
    // was restored. Another copy of the same bytes is another question.
    std::erase_if(pendingFiles_, [&](const OpenedFile& file) {
        if (!file.leftInInbox || file.kind != OpenedFile::Kind::Backup ||
            Inbox::identity(file.path) != *restored)
            return false;
        fnd::log(fnd::LogLevel::Info, "Restored from " + file.path.string() + " before the last run ended; " +
                                          "its inbox copy goes, not asked about again");
        Inbox().remove(file.path);
        return true;
    });
}

// A file's turn lasts from its question (or its refusal) until the user has
// read how it ended: the next file's question never covers the outcome of
// the one before.
void AppDelegate::handleNextOpenedFile() {
    if (handlingOpenedFile_ || locked_ || !bookLoaded_ || pendingFiles_.empty())
        return;
    handlingOpenedFile_ = true;
    currentFile_ = pendingFiles_.front();
    pendingFiles_.pop_front();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    if (currentFile_->notTaken) {
        showOutcome(text("Popup_ErrorTitle", "Error"),
                    fnd::errorText(text("Opened_FileNotTaken", "The opened file could not be taken in."),
                                   *currentFile_->notTaken),
                    endOfTurn());
        return;
    }
    fnd::RunLoop::main().performAfter(AppTimings::kOpenedFileDelay, [weak] {
        auto self = weak.lock();
        if (!self || !self->currentFile_)
            return;
        if (self->locked_) {
            self->pendingFiles_.push_front(*std::exchange(self->currentFile_, std::nullopt));
            self->handlingOpenedFile_ = false;
            return;
        }
        self->askAbout(*self->currentFile_);
    });
}

void AppDelegate::askAbout(const OpenedFile& file) {
    const bool backup = file.kind == OpenedFile::Kind::Backup;
    (backup ? restoreFile_ : importFile_) = file.path;
    // Named as the user knows it: of several files handed at once, each
    // question says which it is about.
    const fnd::Value name(file.shownName());
    auto alert =
        backup
            ? ui::AlertView::make(
                  text("BackupRestore_RestoreMessageTitle", "Restore from Backup?"),
                  fnd::formatString(text("BackupRestore_RestoreFileWarningMessage",
                                         "Restoring will replace current data in Morvaines+ with data "
                                         "from the backup file %@."),
                                    {name}),
                  weak_from_this(), text("Cancel", "Cancel"), {text("OK", "OK")})
            : ui::AlertView::make(
                  text("MorvainesClassic_ImportQuestionTitle", "Import from Morvaines Classic?"),
                  fnd::formatString(text("MorvainesClassic_ImportQuestionMessage",
                                         "The events in the file %@ will be added to those in Morvaines+."),
                                    {name}),
                  weak_from_this(), text("Cancel", "Cancel"), {text("OK", "OK")});
    alert->setTag(backup ? kRestoreQuestionAlertTag : kImportQuestionAlertTag);
    questionAlert_ = alert;
    alert->show();
}

void AppDelegate::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    const long tag = alert.tag();
    if (tag == kStoreFailureAlertTag) {
        const StoreAlert shown = std::exchange(storeAlert_, StoreAlert::Quit);
        if (buttonIndex == alert.cancelButtonIndex() || shown == StoreAlert::Quit) {
            recoveryBackup_.reset();
            quit();
            return;
        }
        fnd::Status answered;
        switch (shown) {
        case StoreAlert::Restore:
            // The damaged file goes aside and the stores load again, empty;
            // zoveVizeLoaded() then restores the backup.
            answered = services_.book->reloadWithoutDamagedStore();
            if (!answered) {
                recoveryBackup_.reset();
                showStoreActionFailed(text("Store_SetAsideFailed",
                                           "The file that cannot be read could not be "
                                           "set aside."),
                                      answered.error());
            }
            return;
        case StoreAlert::TryAgain:
            services_.book->retryLoad();
            return;
        case StoreAlert::SetAside:
            if (buttonIndex == alert.firstOtherButtonIndex()) {
                if (answered = services_.book->putSetAsideStoreBack(); !answered)
                    showStoreActionFailed(
                        text("Store_PutBackFailed", "The file set aside could not be put back."),
                        answered.error());
            } else {
                services_.book->startWithoutSetAsideStore();
            }
            return;
        case StoreAlert::Quit:
            return;
        }
        return;
    }
    if (tag == kOutcomeAlertTag) {
        if (auto read = std::exchange(afterOutcomeRead_, nullptr))
            read();
        return;
    }
    if (tag != kRestoreQuestionAlertTag && tag != kImportQuestionAlertTag)
        return;
    questionAlert_.reset();
    const bool cancelled = buttonIndex == alert.cancelButtonIndex();
    if (tag == kRestoreQuestionAlertTag) {
        if (!cancelled) {
            restoreConfirmed();
            return;
        }
        if (restoreFile_)
            Inbox().remove(*restoreFile_);
        restoreFile_.reset();
    } else {
        if (!cancelled && importFile_ && currentFile_) {
            importFile(*currentFile_);
            return;
        }
        if (importFile_)
            Inbox().remove(*importFile_);
        importFile_.reset();
    }
    openedFileDone();
}

void AppDelegate::restoreConfirmed() {
    if (!restoreFile_)
        return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The copy's identity goes with the restored data: a run that ends
    // before the copy is deleted below leaves the next start to delete it
    // (dropRestoredInboxCopies()).
    restoreFromFile(
        *restoreFile_,
        [weak](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            // The inbox copy goes once the user has been told, whatever came of
            // it: the opened file itself is where it was, to be opened again.
            if (self->restoreFile_)
                Inbox().remove(*self->restoreFile_);
            self->restoreFile_.reset();
        },
        [done = endOfTurn()](bool) { done(); }, currentFile_);
}

void AppDelegate::showStoreActionFailed(const std::string& what, const fnd::Error& error) {
    auto failed = ui::AlertView::make(text("Popup_ErrorTitle", "Error"), fnd::errorText(what, error),
                                      weak_from_this(), text("Store_Quit", "Quit"));
    failed->setTag(kStoreFailureAlertTag);
    storeAlert_ = StoreAlert::Quit;
    failed->show();
}

void AppDelegate::restoreFromFile(const std::filesystem::path& file, std::function<void(bool restored)> shown,
                                  std::function<void(bool restored)> read, std::optional<OpenedFile> opened) {
    const std::string origin = opened ? Inbox::identity(opened->path) : std::string();
    services_.book->cancelCheckForNewEvents();
    fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeWillBeginNotification, this);
    pleaseWaitAlert_ = ui::AlertView::make("", text("PleaseWait", "Please wait..."));
    pleaseWaitAlert_->show();
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame(gfx::Rect(121, 44, 37, 37));
    spinner->startAnimating();
    pleaseWaitAlert_->addSubview(spinner);

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(
        AppTimings::kRestoreStartDelay,
        [weak, file, origin, opened, shown = std::move(shown), read = std::move(read)] {
            auto self = weak.lock();
            if (!self)
                return;
            self->services_.book->restoreWithFile(
                file, origin, [weak, opened, shown, read](const fnd::Result<RestoreReport>& restored) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeDidEndNotification,
                                                                  self.get());
                    fnd::RunLoop::main().performAfter(AppTimings::kRestoreResultDelay, [weak, restored,
                                                                                        opened, shown, read] {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        if (auto wait = std::exchange(self->pleaseWaitAlert_, nullptr))
                            wait->dismissWithClickedButtonIndex(0, true);
                        auto afterRead = [read, ok = restored.ok()] {
                            if (read)
                                read(ok);
                        };
                        if (restored)
                            self->showOutcome(
                                "",
                                text("BackupRestore_DataRestored",
                                     "Your data has been restored.\n\nYou may need to sync with your "
                                     "Contacts to re-link events to their contacts and update photos.") +
                                    shortenedTextsNote(restored->textsShortened),
                                afterRead);
                        else
                            self->showOutcome(text("Popup_ErrorTitle", "Error"),
                                              restoreFailedText(opened ? refusalOf(*opened, restored.error())
                                                                       : restored.error()),
                                              afterRead);
                        if (shown)
                            shown(restored.ok());
                    });
                });
        });
}

void AppDelegate::importFile(const OpenedFile& opened) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    services_.book->importMorvainesClassicCustomEntries(
        opened.path, [weak, opened](const fnd::Result<OlderEditionImportResult>& imported) {
            auto self = weak.lock();
            if (!self)
                return;
            self->importFile_.reset();
            auto read = self->endOfTurn();
            if (imported) {
                std::string message = text("MorvainesClassic_ImportMessage",
                                           "Your data has been imported from Morvaines Classic");
                // What was left out is said with it.
                if (imported->skipped > 0)
                    message += "\n\n" +
                               fnd::formatString(text("MorvainesClassic_EntriesLeftOut",
                                                      "%d entries of the file could not be read and "
                                                      "were left out."),
                                                 {fnd::Value(static_cast<std::int64_t>(imported->skipped))});
                self->showOutcome("", message + shortenedTextsNote(imported->textsShortened), read);
            } else {
                self->showOutcome(
                    text("Popup_ErrorTitle", "Error"),
                    fnd::errorText(text("MorvainesClassic_ImportFailed", "The file could not be imported."),
                                   refusalOf(opened, imported.error())),
                    read);
            }
            // The import removes its inbox file once it is done; one that
            // failed goes once the user has been told.
            Inbox().remove(opened.path);
        });
}

void AppDelegate::openedFileDone() {
    currentFile_.reset();
    handlingOpenedFile_ = false;
    handleNextOpenedFile();
}

std::function<void()> AppDelegate::endOfTurn() {
    return [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->openedFileDone();
    };
}

void AppDelegate::showOutcome(const std::string& title, const std::string& message,
                              std::function<void()> read) {
    auto alert = ui::AlertView::make(title, message, weak_from_this(), text("OK", "OK"));
    alert->setTag(kOutcomeAlertTag);
    afterOutcomeRead_ = std::move(read);
    alert->show();
}

} // namespace morvaines
