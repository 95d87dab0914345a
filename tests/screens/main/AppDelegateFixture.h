/*
 * Builds an application delegate whose collaborators are all fakes: the book, the analytics and
 * crash-reporting clients, the screens, the Kinlink URL and become-active hooks, and quit. Each
 * fake appends a prefixed string to the one CallLog, so a test can compare the exact order of what
 * the delegate did. FakeBook also holds answers a test sets (loaded flag, load failure, due count,
 * schedule, put-back status) and keeps the restore and import completions without calling them, so
 * the test decides when they finish. launch() puts the fakes into AppDelegate::Services, installs
 * the delegate on the shared application and launches it. logFrom, logged and countOf read the log
 * back, and TearDown detaches the delegate and removes the defaults the tests write.
 */
#pragma once

// The application delegate over a book, clients, screens and a Kinlink
// hand-over of the test's own, each writing what it is asked into one call
// log, so a test reads the order of everything the delegate does.

#include "composition/AppDelegate.h"
#include "model/ZoveVize.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/UiFixture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

using CallLog = std::vector<std::string>;

// Stands in for the book. Most overrides append a "book."-prefixed entry to the shared log.
// loaded, loadFailure, notificationSender, mainContextHasChanges, backgroundUpdatesInProgress,
// followChosenAddressBooks, setShowNetworkActivity and restoredFrom answer without logging, so
// exact-log assertions see only the calls that matter to order.
class FakeBook : public morvaines::AppBook {
public:
    explicit FakeBook(CallLog& log) : log_(log) {}

    // Answered by loaded(); only finishLoading sets it, so a test controls exactly when the
    // delegate may find the stores in.
    bool isLoaded = false;
    morvaines::ChosenAddressBooksNotFound chosenBooksNotFound;
    bool updatesQueued = false;
    bool changes = false;
    std::int64_t dueCount = 0;
    // Engaged and empty by default, so notifications() reports an empty schedule rather than none;
    // a test may set it to nullopt.
    std::optional<std::vector<dev::LocalNotification>> schedule = std::vector<dev::LocalNotification>{};
    // Kept uncalled: a restore stays pending until the test invokes this with a RestoreReport or
    // an Error.
    RestoreCompletion pendingRestore;
    ImportCompletion pendingImport;
    std::filesystem::path restoredFile;
    // The origin the delegate gave the last restore, and the one the store
    // holds (what restoredFrom() answers: set by a test that commits one).
    std::string restoreOrigin;
    std::optional<std::string> committedOrigin;
    std::filesystem::path importedFile;
    // Counts observeMainContextSaves calls, so a test can check the badge observer is registered
    // exactly once on a given path.
    int saveObservers = 0;

    // Posts "DatabookLoaded" as the book does once its stores are in.
    void finishLoading() {
        isLoaded = true;
        // The flag is set before the post so an observer that asks loaded() while handling the
        // notification already gets true.
        fnd::NotificationCenter::defaultCenter().post(morvaines::kDatabookLoadedNotification, this);
    }
    // A save of the main context.
    void saved() {
        // Each live observer runs synchronously in registration order; one whose token nobody
        // holds any more has expired and is skipped.
        for (auto& observer : observers_)
            if (auto o = observer.lock())
                (*o)();
    }

    // finishLoading, failLoading and the save-failure test all post with this same pointer, so the
    // sender matches what this reports.
    const void* notificationSender() const override { return this; }
    void initializeBook() override { record("initializeBook"); }
    // Posts "DatabookLoadFailed" as the book does when a store cannot be added.
    std::optional<morvaines::StoreLoadFailure> failure;
    void failLoading() {
        fnd::NotificationCenter::defaultCenter().post(morvaines::kDatabookLoadFailedNotification, this);
    }
    std::optional<morvaines::StoreLoadFailure> loadFailure() const override { return failure; }
    // Logs, clears the failure and returns a default-constructed Status, which the restore test
    // follows with finishLoading.
    fnd::Status reloadWithoutDamagedStore() override {
        record("reloadWithoutDamagedStore");
        failure.reset();
        return {};
    }
    void retryLoad() override {
        record("retryLoad");
        failure.reset();
    }
    // What putSetAsideStoreBack answers.
    fnd::Status putBack;
    fnd::Status putSetAsideStoreBack() override {
        record("putSetAsideStoreBack");
        if (putBack)
            failure.reset();
        return putBack;
    }
    void startWithoutSetAsideStore() override {
        record("startWithoutSetAsideStore");
        failure.reset();
    }
    bool loaded() const override { return isLoaded; }
    // Counted apart from the call log, whose order the launch tests check.
    int chosenBooksFollowed = 0;
    morvaines::ChosenAddressBooksNotFound followChosenAddressBooks() override {
        ++chosenBooksFollowed;
        return chosenBooksNotFound;
    }
    void setShowNetworkActivity(std::function<void(bool show)> show) override {
        // Kept so a test can call it as the book's downloads would.
        showNetworkActivity = std::move(show);
    }
    // What the book's downloads call (any thread).
    std::function<void(bool show)> showNetworkActivity;
    void updateEventsOnStartup() override { record("updateEventsOnStartup"); }
    void checkForNewEvents() override { record("checkForNewEvents"); }
    void cancelCheckForNewEvents() override { record("cancelCheckForNewEvents"); }
    // The filter goes into the log entry; dueCount is the answer, which the launch tests see come
    // back as the icon badge number after a save.
    std::int64_t alertedEventsCount(int filter) override {
        record("alertedEventsCount:" + std::to_string(filter));
        return dueCount;
    }
    std::optional<std::vector<dev::LocalNotification>> notifications() override {
        record("notifications");
        return schedule;
    }
    // observers_ keeps only a weak reference. The observer lives as long as someone holds the
    // returned pointer; once the delegate drops it, saved() skips it.
    std::shared_ptr<void> observeMainContextSaves(std::function<void()> observer) override {
        record("observeMainContextSaves");
        auto held = std::make_shared<std::function<void()>>(std::move(observer));
        observers_.push_back(held);
        ++saveObservers;
        return held;
    }
    bool mainContextHasChanges() override { return changes; }
    // Clearing changes makes mainContextHasChanges() report false after a save, as it would on the
    // real book.
    fnd::Status saveBookAndWait() override {
        record("saveBookAndWait");
        changes = false;
        return {};
    }
    void backup(bool automatic) override { record(automatic ? "backup:auto" : "backup"); }
    bool backgroundUpdatesInProgress() override { return updatesQueued; }
    void cancelBackgroundOperations() override { record("cancelBackgroundOperations"); }
    void startCalendarUpdateInBackground() override { record("startCalendarUpdateInBackground"); }
    void applicationResumed() override { record("applicationResumed"); }
    // Records the file and origin and parks the completion, so the restore is still running until
    // the test calls pendingRestore.
    void restoreWithFile(const std::filesystem::path& file, const std::string& origin,
                         RestoreCompletion completion) override {
        record("restoreWithFile");
        restoredFile = file;
        restoreOrigin = origin;
        pendingRestore = std::move(completion);
    }
    // Answers committedOrigin, not restoreOrigin: a restore counts as committed only when a test
    // sets that field.
    std::optional<std::string> restoredFrom() const override { return committedOrigin; }
    // Like restoreWithFile: records the file and keeps the completion for the test to call.
    void importMorvainesClassicCustomEntries(const std::filesystem::path& file,
                                             ImportCompletion completion) override {
        record("importMorvainesClassicCustomEntries");
        importedFile = file;
        pendingImport = std::move(completion);
    }

private:
    // Every book entry gets the "book." prefix that the expected CallLogs in the tests spell out.
    void record(const std::string& call) { log_.push_back("book." + call); }

    CallLog& log_;
    std::vector<std::weak_ptr<std::function<void()>>> observers_;
};

// Logs only the key startSession receives, so a test sees which key the delegate passed and where
// in the order.
class FakeAnalytics : public morvaines::AnalyticsClient {
public:
    explicit FakeAnalytics(CallLog& log) : log_(log) {}
    void startSession(const std::string& key) override { log_.push_back("analytics.startSession:" + key); }

private:
    CallLog& log_;
};

// Keeps the delegate it was given (weakly), so a test can check that configure received the
// AppDelegate itself.
class FakeCrashClient : public morvaines::CrashReportingClient {
public:
    explicit FakeCrashClient(CallLog& log) : log_(log) {}
    std::weak_ptr<morvaines::CrashReportingClientDelegate> delegate;

    void configure(const std::string& beta, const std::string& live,
                   std::weak_ptr<morvaines::CrashReportingClientDelegate> d) override {
        delegate = std::move(d);
        // Beta identifier first, then live, comma-separated, matching the expected launch log.
        log_.push_back("crash.configure:" + beta + "," + live);
    }
    void setShowAlwaysButton(bool show) override {
        log_.push_back(std::string("crash.setShowAlwaysButton:") + (show ? "YES" : "NO"));
    }
    void startManager() override { log_.push_back("crash.startManager"); }

private:
    CallLog& log_;
};

// A screen standing for one the delegate opens.
class TestScreen : public ui::ViewController {
public:
    explicit TestScreen(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::string className() const override { return "TestScreen:" + name_; }

private:
    std::string name_;
};

// Shared base of the launch tests. Tests set the hooks and flags below before launch(), because
// the screens' lambdas read them when the delegate calls them.
class AppDelegateFixture : public testsupport::UiFixture {
protected:
    // The expected log strings in the launch test spell these same values out, and its log check
    // looks for each of them.
    static constexpr const char* kAnalyticsKey = "QX7TR2MZBN4KLW9PHD3V";
    static constexpr const char* kBetaID = "a3f09c1e7b2d48e6905fc7d1b84e2a6c";
    static constexpr const char* kLiveID = "6e1b7d0c93fa42a8b5d7c0e19f3a84d2";

    // UiFixture first, then the fixed environment and a home under the temp dir. The book is made
    // last so it shares log_; loops that call TearDown and SetUp get a fresh book each time.
    void SetUp() override {
        UiFixture::SetUp();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
        // The user's home is the application's: its files read from "~".
        homeVariable_.emplace("HOME", (dir_ / "home").string());
        book_ = std::make_shared<FakeBook>(log_);
    }
    // The delegate is detached from the shared Application before it is released, so the next
    // launch starts with none. Removing the installed version, "Passcode" and auto-backup keys and
    // synchronizing keeps one case's defaults out of the next.
    void TearDown() override {
        if (delegate_)
            ui::Application::shared().setDelegate(nullptr);
        delegate_.reset();
        auto& defaults = fnd::UserDefaults::standard();
        for (const char* key :
             {morvaines::kInstalledVersionDefaultsKey, "Passcode", morvaines::kAutoBackupDefaultsKey})
            defaults.removeObject(key);
        (void)defaults.synchronize();
        UiFixture::TearDown();
    }

    // Every factory logs its call. makeMainScreen runs the mainScreenMade_ hook first and returns
    // mainScreen_ if set, else a new "main" TestScreen. The walkthrough and passcode factories
    // keep their completions in walkthroughDone_ and authorize_, which tests call by hand to
    // finish them.
    morvaines::AppScreens testScreens() {
        morvaines::AppScreens screens;
        screens.makeMainScreen = [this]() -> std::shared_ptr<ui::ViewController> {
            log_.push_back("screens.makeMainScreen");
            if (mainScreenMade_)
                mainScreenMade_();
            if (mainScreen_)
                return mainScreen_;
            return std::make_shared<TestScreen>("main");
        };
        screens.mainScreenDidOpen = [this](ui::ViewController& root) {
            log_.push_back("screens.mainScreenDidOpen:" + root.className());
        };
        screens.makeWalkthrough = [this](std::function<void()> didFinish) {
            log_.push_back("screens.makeWalkthrough");
            walkthroughDone_ = std::move(didFinish);
            return std::make_shared<TestScreen>("walkthrough");
        };
        screens.passcodeIsSet = [this] { return passcodeSet_; };
        screens.makePasscodeEntry = [this](std::function<void()> didAuthorize) {
            log_.push_back("screens.makePasscodeEntry");
            authorize_ = std::move(didAuthorize);
            return std::make_shared<TestScreen>("passcode");
        };
        return screens;
    }

    // Each launch makes a new analytics and crash client. The seven identifiers are positional:
    // the analytics key first, beta and live third and fourth, the rest empty. handleOpenURL
    // answers kinlinkAccepts_, and quit only logs "quit" so the test process keeps running.
    void launch() {
        morvaines::AppDelegate::Services services;
        services.book = book_;
        services.analytics = std::make_shared<FakeAnalytics>(log_);
        crash_ = std::make_shared<FakeCrashClient>(log_);
        services.crashReporting = crash_;
        services.identifiers = {kAnalyticsKey, "", kBetaID, kLiveID, "", "", ""};
        services.screens = testScreens();
        services.kinlink.handleOpenURL = [this](const std::string& url) {
            log_.push_back("kinlink.handleOpenURL:" + url);
            return kinlinkAccepts_;
        };
        services.kinlink.handleDidBecomeActive = [this] { log_.push_back("kinlink.handleDidBecomeActive"); };
        services.quit = [this] { log_.push_back("quit"); };
        delegate_ = std::make_shared<morvaines::AppDelegate>(std::move(services));
        ui::Application::shared().setDelegate(delegate_);
        ui::Application::shared().launch();
    }

    // The log from `first` on (all of it when `first` is not there).
    CallLog logFrom(const std::string& first) const {
        auto it = std::find(log_.begin(), log_.end(), first);
        return CallLog(it == log_.end() ? log_.begin() : it, log_.end());
    }
    bool logged(const std::string& call) const {
        return std::find(log_.begin(), log_.end(), call) != log_.end();
    }
    long countOf(const std::string& call) const { return std::count(log_.begin(), log_.end(), call); }

    std::shared_ptr<ui::ViewController> root() const { return delegate_->window()->rootViewController(); }
    // A TestScreen root gives its short name ("main", "walkthrough"); any other root gives its
    // className, and no root gives "".
    std::string rootName() const {
        auto screen = std::dynamic_pointer_cast<TestScreen>(root());
        return screen ? screen->name() : (root() ? root()->className() : "");
    }
    // The last of visibleAlerts() is taken as the front one; nullptr when none shows.
    static std::shared_ptr<ui::AlertView> frontAlert() {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    testsupport::TempDir dir_;
    std::optional<testsupport::ScopedVariable> homeVariable_;
    CallLog log_;
    std::shared_ptr<FakeBook> book_;
    std::shared_ptr<FakeCrashClient> crash_;
    std::shared_ptr<morvaines::AppDelegate> delegate_;
    // The main screen, when a test wants a real one.
    std::shared_ptr<ui::ViewController> mainScreen_;
    // Runs as the main screen is made (where it first reads its list).
    std::function<void()> mainScreenMade_;
    // Empty until makeWalkthrough runs; calling it earlier throws std::bad_function_call.
    std::function<void()> walkthroughDone_;
    std::function<void()> authorize_;
    // Read by passcodeIsSet each time the delegate asks, so it must be set before launch() for the
    // launch to show the lock.
    bool passcodeSet_ = false;
    bool kinlinkAccepts_ = false;
};

} // namespace apptest
