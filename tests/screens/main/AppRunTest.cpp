// The application on its real book, headless: a fresh home, the start-up
// screen, the walkthrough, the main screen; then a later start.

#include "composition/AppDelegate.h"
#include "composition/ZoveVizeAppBook.h"
#include "model/Backups.h"
#include "model/Event.h"
#include "model/Inbox.h"
#include "model/ModelTypes.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/FileManager.h"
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
#include "tests/support/UiFixture.h"
#include "tests/support/model/BackupsTestApi.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/support/ui/TestDriver.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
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
        morvaines::BackupsTestApi::holdCopiesUntilAbandoned(held, 30);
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
        morvaines::BackupsTestApi::letCopiesGo();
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

} // namespace
