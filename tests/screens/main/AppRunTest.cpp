// The application on its real book, headless: a fresh home, the start-up
// screen, the walkthrough, the main screen; then a later start.

#include "composition/AppDelegate.h"
#include "composition/ZoveVizeAppBook.h"
#include "model/Backups.h"
#include "model/Event.h"
#include "model/Inbox.h"
#include "model/ModelTypes.h"
#include "model/OlderEditionImport.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/StartupViewController.h"
#include "screens/main/WalkthroughViewController.h"
#include "tests/support/PermissionOverrides.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/model/BackupsTestApi.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/support/ui/TestDriver.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

using morvaines::AppDelegate;
using morvaines::WalkthroughViewController;

class AppRunTest : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
    }
    void TearDown() override {
        stop();
        fnd::UserDefaults::standard().removeObject(morvaines::kInstalledVersionDefaultsKey);
        (void)fnd::UserDefaults::standard().synchronize();
        UiFixture::TearDown();
    }

    void start() {
        AppDelegate::Services services;
        services.book = std::make_shared<morvaines::ZoveVizeAppBook>();
        services.screens = morvaines::AppScreens::standard();
        services.kinlink = morvaines::KinlinkHandOver::activeSession();
        delegate_ = std::make_shared<AppDelegate>(std::move(services));
        ui::Application::shared().setDelegate(delegate_);
        ui::Application::shared().launch();
    }
    // Ends the run as the system does, then lets the book go.
    void stop() {
        if (!delegate_)
            return;
        ui::Application::shared().terminate();
        waitForUpdates();
        ui::Application::shared().setDelegate(nullptr);
        delegate_.reset();
        morvaines::ZoveVizeTestApi::resetSharedBook();
        ui::ApplicationTestApi::reset();
    }
    bool waitForLoad() {
        auto& book = morvaines::ZoveVize::sharedBook();
        const bool loaded =
            fnd::RunLoop::main().runUntil([&] { return book.loaded() || book.storeFailure(); }, 60);
        return loaded && !book.storeFailure();
    }
    void waitForUpdates() {
        auto& book = morvaines::ZoveVize::sharedBook();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                return !book.startupProcessing() &&
                       !morvaines::UpdatePipeline::backgroundUpdatesInProgress(book);
            },
            60));
        runUntilIdle();
    }
    // An event added on the main context, not saved.
    static void addUnsavedEvent() {
        auto context = morvaines::ZoveVize::sharedBook().mainThreadContext();
        context->performAndWait([&] {
            auto event = morvaines::Event::createEventInManagedObjectContext(*context);
            ASSERT_TRUE(event);
            (*event)->setDate(20260401);
        });
    }
    // The events the book's store holds, as another context reads them.
    static std::int64_t storedEvents() {
        auto reader =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        reader->setPersistentStoreCoordinator(morvaines::ZoveVize::sharedBook().persistentStoreCoordinator());
        std::int64_t count = -1;
        reader->performAndWait([&] {
            count = reader->countForFetchRequest(data::FetchRequest(morvaines::kEventEntity)).valueOr(-1);
        });
        return count;
    }
    // The screen the main screen shows on top (null before it opened).
    std::shared_ptr<ui::ViewController> mainTopScreen() {
        auto container = std::dynamic_pointer_cast<morvaines::SlidingViewController>(
            delegate_->window()->rootViewController());
        auto navigation =
            container ? std::dynamic_pointer_cast<ui::NavigationController>(container->topViewController())
                      : nullptr;
        return navigation ? navigation->topViewController() : nullptr;
    }
    // The walkthrough when the window shows it at the front.
    std::shared_ptr<WalkthroughViewController> frontWalkthrough() {
        return std::dynamic_pointer_cast<WalkthroughViewController>(
            delegate_->window()->rootViewController()->topPresentedViewController());
    }

    testsupport::TempDir dir_;
    std::shared_ptr<AppDelegate> delegate_;
    testsupport::TestDriver driver_;
};

TEST_F(AppRunTest, AFreshHomeShowsTheStartupScreenThenTheWalkthroughWhoseDoneOpensTheMainScreen) {
    start();
    EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::StartupViewController>(
        delegate_->window()->rootViewController()));
    ASSERT_TRUE(waitForLoad());
    runUntilIdle();

    auto walkthrough = frontWalkthrough();
    ASSERT_TRUE(walkthrough);
    EXPECT_EQ(walkthrough->pages().size(), 5u) << "no iCloud page without iCloud";
    EXPECT_FALSE(morvaines::ZoveVize::sharedBook().startupProcessing());

    for (int page = 0; page + 1 < 5; ++page) {
        ASSERT_TRUE(driver_.tapTitle("Next")) << page;
        runUntilIdle();
    }
    ASSERT_TRUE(driver_.tapTitle("Done"));
    runUntilIdle();
    auto main = mainTopScreen();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title(), "All Events");
    EXPECT_TRUE(delegate_->mainScreenShown());
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(morvaines::kInstalledVersionDefaultsKey), "1.0.0");
    waitForUpdates();
    EXPECT_TRUE(driver_.renderScreen("app-main-screen.png"));

    // An event added and not saved yet is in the store as soon as the
    // background entry returns, and in the automatic backup after it.
    addUnsavedEvent();
    ui::Application::shared().enterBackground();
    EXPECT_FALSE(morvaines::ZoveVize::sharedBook().mainThreadContext()->hasChanges());
    EXPECT_EQ(storedEvents(), 1);
    const auto documents = fnd::AppHome::documents();
    EXPECT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(documents))
                if (entry.path().filename().string().find("_AUTO.morvainesbackup") != std::string::npos)
                    return true;
            return false;
        },
        30))
        << "an automatic backup is written";
}

TEST_F(AppRunTest, ALaterStartOpensTheMainScreenStraightAfterTheLoad) {
    fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("0.9"));
    start();
    ASSERT_TRUE(waitForLoad());
    runUntilIdle();
    auto main = mainTopScreen();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title(), "All Events");
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(morvaines::kInstalledVersionDefaultsKey), "1.0.0");
    waitForUpdates();
}

// The end waits for the automatic backup of its leaving the foreground no
// longer than its grace, counted from the request to end: a backup still
// copying then (held here) is abandoned, and no backup file is left behind,
// whole-looking or partial. A second request made as the end waits cuts the
// grace short. Either way, what leaving the foreground saved is kept.
TEST_F(AppRunTest, TheEndAbandonsAHeldBackupAtTheGraceOrAtASecondRequest) {
    namespace fs = std::filesystem;
    constexpr double kGrace = ui::Application::kTerminationGraceSeconds;
    const struct {
        const char* requests;
        bool second;
        double atLeast, below; // seconds the end takes
    } cases[] = {{"one request", false, kGrace, kGrace + 5}, {"a second request", true, 0, kGrace / 2}};
    fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("0.9"));
    int events = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        start();
        ASSERT_TRUE(waitForLoad());
        waitForUpdates();
        addUnsavedEvent();
        ++events;
        auto held = std::make_shared<std::atomic<bool>>(false);
        morvaines::BackupsTestApi::Hold hold = morvaines::BackupsTestApi::holdCopiesUntilAbandoned(held, 30);
        // The second request comes as a second signal's does: posted to the
        // main loop, here once the backup is held.
        std::thread requester([&] {
            for (int i = 0; i < 2000 && !*held; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (c.second)
                fnd::RunLoop::main().post([] { ui::Application::shared().hurryTermination(); });
        });
        const auto asked = std::chrono::steady_clock::now();
        ui::Application::shared().terminate();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        requester.join();
        hold.letGo();
        EXPECT_TRUE(*held) << "the backup was held";
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        for (const auto& entry : fs::directory_iterator(fnd::AppHome::documents())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.ends_with(morvaines::kBackupFileExtension)) << name;
            EXPECT_FALSE(morvaines::Backups::isUnfinishedBackupName(name)) << name;
        }
        EXPECT_EQ(storedEvents(), events) << "what leaving the foreground saved";
        stop();
    }
}

// A run that ends after the user agreed to restore an opened backup: when
// the restore committed before the end (its result not yet said, the inbox
// copy still there), the next start has the restored data and neither asks
// about the copy again nor keeps it; when the run ended before the restore
// ran, the next start asks again.
TEST_F(AppRunTest, AnOpenedBackupRestoredBeforeTheRunEndedIsNotAskedAboutAgain) {
    namespace fs = std::filesystem;
    const fs::path backup = dir_ / "Downloads/2026-03-10_09-30.morvainesbackup";
    fs::create_directories(backup.parent_path());
    fs::copy_file(fs::path(MORVAINES_SOURCE_DIR) / "tests/screens/main/walks/files" / backup.filename(),
                  backup);
    const fs::path inbox = morvaines::Inbox::defaultDirectory();
    auto inboxFiles = [&] { return morvaines::Inbox(inbox).files().size(); };
    auto question = [] {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->tag() == morvaines::kRestoreQuestionAlertTag)
                return alert;
        return std::shared_ptr<ui::AlertView>();
    };
    fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("0.9"));
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "the restore committed" : "the run ended before the restore");
        start();
        ASSERT_TRUE(waitForLoad());
        waitForUpdates();
        const std::int64_t before = storedEvents();
        ui::Application::shared().handleOpenURL(net::URL::fileURL(backup).absoluteString(), "desktop");
        advance(morvaines::AppTimings::kOpenedFileDelay);
        auto asked = question();
        ASSERT_TRUE(asked);
        asked->tapButtonAtIndex(asked->indexOfButtonWithTitle("OK"));
        if (committed) {
            bool reset = false;
            const auto token = fnd::NotificationCenter::defaultCenter().addObserver(
                morvaines::kMOCResetNotification, nullptr, [&](const fnd::Notification&) { reset = true; });
            advance(morvaines::AppTimings::kRestoreStartDelay);
            EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return reset; }, 60));
            fnd::NotificationCenter::defaultCenter().removeObserver(token);
            EXPECT_NE(storedEvents(), before);
        }
        const std::int64_t after = storedEvents();
        ASSERT_EQ(inboxFiles(), 1u);
        stop();

        start();
        ASSERT_TRUE(waitForLoad());
        runUntilIdle();
        advance(morvaines::AppTimings::kOpenedFileDelay);
        EXPECT_EQ(question() != nullptr, !committed);
        EXPECT_EQ(inboxFiles(), committed ? 0u : 1u);
        EXPECT_EQ(storedEvents(), after);
        if (auto again = question())
            again->tapButtonAtIndex(again->cancelButtonIndex());
        EXPECT_EQ(inboxFiles(), 0u);
        EXPECT_TRUE(fs::exists(backup));
        stop();
    }
}

// A file handed to the window that it refuses, as a backup or as a Classic
// export, whatever it holds and in whatever case its extension is written:
// the refusal names the file as it was handed, as the question did, never
// the application's copy in the inbox (gone once the refusal is read), in
// English and in Czech. The log keeps the whole path.
TEST_F(AppRunTest, ARefusedOpenedFileIsNamedAsItWasHanded) {
    namespace fs = std::filesystem;
    const testsupport::ScopedVariable homeVariable("HOME", dir_.path().string());
    const fs::path files = fs::path(MORVAINES_SOURCE_DIR) / "tests/screens/main/walks/files";
    const std::string backup = testsupport::readFile(files / "2026-03-10_09-30.morvainesbackup");
    // Pages of its tables overwritten, its header whole.
    std::string damaged = backup;
    for (std::size_t i = 8192; i < 40960; ++i)
        damaged[i] = static_cast<char>(i * 7);
    morvaines::MorvaineRecord entry;
    entry.isCustomEntry = true;
    entry.customID = "E1";
    entry.name = "Ann Lee";
    entry.rawDate = fnd::Date(0);
    const fnd::Data exported = morvaines::archivedDataWithRecords({entry}).value();
    const std::string exportBytes(exported.begin(), exported.end());
    // Another program's SQLite database.
    const fs::path strangerFile = dir_ / "stranger.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(strangerFile.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('milk');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string stranger = testsupport::readFile(strangerFile);

    enum class Kind { Bytes, TooLarge, Unreadable };
    struct Case {
        std::string name;
        std::string bytes;
        Kind kind = Kind::Bytes;
    };
    const Case cases[] = {
        {"junk.morvainesbackup", "junk, not a store"},
        {"stranger.MORVAINESBACKUP", stranger},
        {"photo.MorvainesBackup", testsupport::readFile(files / "pictures/Lake.png")},
        {"damaged.morvainesbackup", damaged},
        {"truncated.morvainesbackup", backup.substr(0, backup.size() / 2)},
        {"empty.morvainesbackup", ""},
        {"big.morvainesbackup", "", Kind::TooLarge},
        {"locked.morvainesbackup", backup, Kind::Unreadable},
        {"junk.mvxport", "junk, not an export"},
        {"store.MVXPORT", backup},
        {"photo.Mvxport", testsupport::readFile(files / "pictures/Lake.png")},
        {"truncated.mvxport", exportBytes.substr(0, exportBytes.size() / 2)},
        {"empty.mvxport", ""},
        {"big.mvxport", "", Kind::TooLarge},
        {"locked.mvxport", exportBytes, Kind::Unreadable},
    };
    fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("0.9"));
    start();
    ASSERT_TRUE(waitForLoad());
    waitForUpdates();
    // The front alert once one titled `title` is up (the restore and the
    // import end on other threads), the clock moving on meanwhile.
    auto frontAlertTitled = [&](const std::string& title) -> std::shared_ptr<ui::AlertView> {
        auto front = [&] {
            const auto alerts = ui::AlertView::visibleAlerts();
            return !alerts.empty() && alerts.back()->title() == title ? alerts.back() : nullptr;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!front() && std::chrono::steady_clock::now() < end) {
            advance(0.1);
            fnd::RunLoop::main().runUntil([&] { return front() != nullptr; }, 0.01);
        }
        return front();
    };
    for (const char* language : {"en", "cs"}) {
        fnd::Environment environment = testsupport::fixedEnvironment();
        environment.languages = {language};
        environment.locale = language == std::string("cs") ? "cs_CZ" : "en_US";
        fnd::setEnvironment(environment);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            const fs::path handed = dir_ / language / "Downloads" / c.name;
            fs::create_directories(handed.parent_path());
            testsupport::writeFile(handed, c.bytes);
            const bool backup = morvaines::openedFileAt(handed)->kind == morvaines::OpenedFile::Kind::Backup;
            if (c.kind == Kind::TooLarge)
                fs::resize_file(
                    handed,
                    (backup ? morvaines::kMaxOpenedBackupBytes : morvaines::kMaxOpenedExportBytes) + 1);
            if (c.kind == Kind::Unreadable)
                fs::permissions(handed, fs::perms::none);
            fnd::ScopedLogCapture log;
            {
                const testsupport::ScopedNoPermissionOverride asTheUser;
                ASSERT_TRUE(asTheUser.held()) << "root here cannot go without the capabilities that pass "
                                                 "over permissions";
                ui::Application::shared().handleOpenURL(net::URL::fileURL(handed).absoluteString(),
                                                        "desktop");
            }
            if (c.kind == Kind::Bytes) {
                // Taken in and asked about first.
                advance(morvaines::AppTimings::kOpenedFileDelay);
                auto question = ui::AlertView::visibleAlerts();
                ASSERT_FALSE(question.empty());
                question.back()->tapButtonAtIndex(
                    question.back()->indexOfButtonWithTitle(fnd::localizedString("OK", "OK")));
            }
            auto refusal = frontAlertTitled(fnd::localizedString("Popup_ErrorTitle", "Error"));
            ASSERT_TRUE(refusal);
            const std::string said = refusal->message();
            const std::string shown = "~/" + std::string(language) + "/Downloads/" + c.name;
            EXPECT_NE(said.find(shown), std::string::npos) << said;
            EXPECT_EQ(said.find("Inbox"), std::string::npos) << said;
            EXPECT_EQ(said.find(dir_.path().string()), std::string::npos) << said;
            EXPECT_TRUE(log.contains(dir_.path().string())) << "the log keeps the whole path";
            refusal->tapButtonAtIndex(refusal->cancelButtonIndex());
            runUntilIdle();
            EXPECT_TRUE(morvaines::Inbox(morvaines::Inbox::defaultDirectory()).files().empty());
        }
    }
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

} // namespace
