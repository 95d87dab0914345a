// The application's analytics as the program wires it (applicationServices
// with a service key), headless on its real book, against the fake analytics
// service on 127.0.0.1: the session starts at launch, takes the screens'
// events and follows the application through background, foreground and
// termination.

#include "analytics/Tallyo.h"
#include "composition/AppDelegate.h"
#include "composition/ApplicationServices.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/main/CalendarViewController.h"
#include "tests/support/FakeAnalyticsService.h"
#include "tests/support/UiFixture.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/net/ReachabilityTestApi.h"
#include "tests/support/ui/TestDriver.h"

#include <gtest/gtest.h>

namespace {

using analytics::Tallyo;
using analytics::TallyoTestApi;
using testsupport::DecodedReport;

constexpr const char* kKey = "QX7TR2MZBN4KLW9PHD3V";

class AppAnalyticsTest : public testsupport::UiFixture {
protected:
    void SetUp() override {
        // The zone and locale of the tests, on the loop's virtual clock.
        fnd::setEnvironment(testsupport::fixedEnvironment());
        UiFixture::SetUp();
        TallyoTestApi::reset();
        ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
        net::ReachabilityTestApi::setOverrideFlags(0x2);
    }
    void TearDown() override {
        if (delegate_) {
            ui::Application::shared().setDelegate(nullptr);
            delegate_.reset();
        }
        TallyoTestApi::reset();
        morvaines::ZoveVizeTestApi::resetSharedBook();
        net::ReachabilityTestApi::setOverrideFlags(std::nullopt);
        fnd::UserDefaults::standard().removeObject(morvaines::kInstalledVersionDefaultsKey);
        (void)fnd::UserDefaults::standard().synchronize();
        UiFixture::TearDown();
    }

    void launch(const std::string& key) {
        morvaines::ServiceIdentifiers identifiers;
        identifiers.analyticsKey = key;
        identifiers.analyticsURL = fake_.url();
        delegate_ = std::make_shared<morvaines::AppDelegate>(morvaines::applicationServices(identifiers));
        ui::Application::shared().setDelegate(delegate_);
        ui::Application::shared().launch();
    }
    // The main loop until the fake holds `count` reports and no upload is out.
    bool waitForReports(std::size_t count) {
        return fnd::RunLoop::main().runUntil(
            [&] { return fake_.reportCount() >= count && !Tallyo::isUploading(); }, 30);
    }
    bool waitForLoad() {
        auto& book = morvaines::ZoveVize::sharedBook();
        return fnd::RunLoop::main().runUntil(
            [&] { return (book.loaded() || book.storeFailure()) && !book.startupProcessing(); }, 60);
    }

    testsupport::TempDir dir_;
    testsupport::FakeAnalyticsService fake_;
    std::shared_ptr<morvaines::AppDelegate> delegate_;
};

TEST_F(AppAnalyticsTest, TheSessionStartsAtLaunchTakesTheScreensEventsAndFollowsTheApplicationToItsEnd) {
    launch(kKey);
    ASSERT_TRUE(waitForReports(1)) << "the start report goes out at launch";
    const DecodedReport start = fake_.reports().at(0);
    EXPECT_EQ(start.apiKey, kKey);
    EXPECT_TRUE(start.sessions.empty());

    ASSERT_TRUE(waitForLoad());
    runUntilIdle();
    testsupport::TestDriver driver;
    for (int page = 0; page < 4; ++page) {
        ASSERT_TRUE(driver.tapTitle("Next")) << page;
        runUntilIdle();
    }
    ASSERT_TRUE(driver.tapTitle("Done")) << "the walkthrough's last page";
    runUntilIdle();
    ASSERT_TRUE(delegate_->mainScreenShown());
    // The calendar screen, opened over the main screen as the menu will open it.
    auto calendar = std::make_shared<morvaines::CalendarViewController>();
    delegate_->window()->rootViewController()->presentViewController(
        ui::NavigationController::withRoot(calendar), false);
    driver.layout();
    runUntilIdle();
    ASSERT_TRUE(calendar->isViewLoaded());

    // Leaving: the pause report carries the running session; the background
    // entry then writes the schedule, which logs the book's metadata (at
    // once only when no update runs in the background: otherwise it waits
    // for them, and coming back first cancels that wait).
    auto& book = morvaines::ZoveVize::sharedBook();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return !morvaines::UpdatePipeline::backgroundUpdatesInProgress(book); }, 60));
    advance(4);
    ui::Application::shared().enterBackground();
    ASSERT_TRUE(waitForReports(2));
    const DecodedReport pause = fake_.reports().at(1);
    ASSERT_EQ(pause.sessions.size(), 1u);
    EXPECT_EQ(pause.sessions[0].start, start.sessionStart);
    EXPECT_EQ(pause.sessions[0].length, 4000);
    EXPECT_FALSE(pause.sessions[0].countOf("Metadata"));

    // Back within the continue time: the same session; termination pauses
    // it as the application leaves the foreground (a report of its own),
    // then ends it.
    advance(5);
    ui::Application::shared().enterForeground();
    runUntilIdle();
    advance(1);
    ui::Application::shared().terminate();
    ASSERT_TRUE(waitForReports(4));
    ASSERT_EQ(fake_.reports().at(2).sessions.size(), 1u);
    EXPECT_EQ(fake_.reports().at(2).sessions[0].countOf("Metadata"), 1) << "the first background entry's";
    const DecodedReport end = fake_.reports().at(3);
    ASSERT_EQ(end.sessions.size(), 1u);
    const testsupport::DecodedSession& session = end.sessions[0];
    EXPECT_EQ(session.start, start.sessionStart);
    EXPECT_EQ(session.length, 10000);
    EXPECT_EQ(session.pauses, 5000);
    EXPECT_EQ(session.countOf("CalendarViewController_Load"), 1);
    // Written at each background entry (the termination's too) and again
    // at termination.
    EXPECT_EQ(session.countOf("Metadata"), 3);
    const testsupport::DecodedEvent* metadata = session.event("Metadata");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->parameterNames(), (std::vector<std::string>{"AB", "KL", "MV", "CU", "HO"}));
    EXPECT_TRUE(fake_.malformed().empty());
    EXPECT_EQ(fake_.distinctSessionCount(), 1u);
}

TEST_F(AppAnalyticsTest, WithoutAKeyNothingIsStartedOrSent) {
    launch("");
    ASSERT_TRUE(waitForLoad());
    ui::Application::shared().enterBackground();
    ui::Application::shared().terminate();
    runUntilIdle();
    EXPECT_FALSE(Tallyo::isUploading());
    EXPECT_EQ(fake_.server().requestCount(), 0u);
}

} // namespace
