#include "crashreport/client/VGUpdateManager.h"

#include "crashreport/client/VGUpdateViewController.h"
#include "platform/device/Screen.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/crashreport/client/VigilTestFixture.h"
#include "tests/support/ui/TestDriver.h"

#include <sys/utsname.h>

namespace vigiltest {
namespace {

using testsupport::FeedVersion;
using testsupport::HttpReply;

// The running application is version 100 ("1.0.0").
const FeedVersion kInstalled{"Morvaines+", "100", "1.0.0", "<p>The first.</p>"};
const FeedVersion kNewer{"Morvaines+", "110", "1.1", "<ul><li>Faster</li></ul>", 1'771'000'000};
const FeedVersion kNewest{"Morvaines+", "120", "1.2", "", 1'772'000'000};

class VGUpdateManagerTest : public UpdateFixture {
protected:
    // A check as the manager makes it, to its end.
    void check(bool feedback = false) {
        manager_->checkForUpdateShowFeedback(feedback);
        ASSERT_TRUE(waitFor([&] { return !manager_->isCheckInProgress(); }));
        runUntilIdle();
    }
    // The application comes back to the front (the next check).
    void becomeActive() {
        ui::Application::shared().enterBackground();
        ui::Application::shared().enterForeground();
        ASSERT_TRUE(waitFor([&] { return !manager_->isCheckInProgress(); }));
        runUntilIdle();
    }

    testsupport::TestDriver driver_;
};

TEST_F(VGUpdateManagerTest, ACheckAsksForTheListWithTheUsageFigures) {
    service_.setFeed({kInstalled});
    manager_->startManager();
    advance(vigil::VGUpdateManager::kCheckDelay);
    ASSERT_TRUE(waitFor([&] { return service_.feedRequestCount() == 1 && !manager_->isCheckInProgress(); }));
    const testsupport::HttpRequestRecord request = service_.feedRequests()[0];
    struct utsname machine {};
    ::uname(&machine);
    const std::pair<const char*, std::string> expected[] = {
        {"format", "json"},
        {"udid", "invalid"},
        {"sdk", "VigilSDK"},
        {"sdk_version", "2.5.4"},
        {"uuid", vigil::VGUpdateManager::executableUUID().value_or("")},
        {"app_version", "100"},
        {"os", "iOS"},
        {"os_version", "6.1"},
        {"device", machine.machine},
        {"lang", "en"},
        {"first_start_at", "03/15/2026"},
        {"usage_time", "0"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(request.param(name), value) << name;
    EXPECT_EQ(request.header("User-Agent"), "Vigil/iOS");
    EXPECT_EQ(manager_->lastCheck(), testsupport::fixedNow().addingTimeInterval(1));
    EXPECT_FALSE(manager_->isUpdateAvailable());
    EXPECT_FALSE(frontAlert()) << "nothing to offer";
}

TEST_F(VGUpdateManagerTest, ANewerVersionIsOfferedAndShowOpensTheUpdateScreen) {
    service_.setFeed({kNewer, kInstalled});
    check();
    EXPECT_TRUE(manager_->isUpdateAvailable());
    const auto alert = frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Update Available");
    EXPECT_EQ(alert->message(), "Morvaines+ Version 1.1 (110) is available.");
    EXPECT_EQ(buttonTitles(*alert), (std::vector<std::string>{"Ignore", "Show", "Later"}));
    ASSERT_TRUE(driver_.answerAlert("Show"));
    advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
        window_->rootViewController()->presentedViewController());
    ASSERT_TRUE(nav) << "the update screen is presented";
    auto screen = std::dynamic_pointer_cast<vigil::VGUpdateViewController>(nav->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(manager_->currentVigilViewController(), screen);
    // While the screen shows, a check does not ask again.
    becomeActive();
    EXPECT_FALSE(frontAlert());
}

// "Later" leaves the offer for the next check; "Ignore" drops this version
// for good, and a newer one is offered again.
TEST_F(VGUpdateManagerTest, LaterAsksAgainAtTheNextCheckAnIgnoredVersionNeverAgain) {
    service_.setFeed({kNewer, kInstalled});
    manager_->startManager();
    check();
    ASSERT_TRUE(driver_.answerAlert("Later"));
    becomeActive();
    ASSERT_TRUE(frontAlert()) << "asked again at the next check";
    ASSERT_TRUE(driver_.answerAlert("Ignore"));
    becomeActive();
    EXPECT_FALSE(frontAlert()) << "the ignored version is not offered";
    // Also not in a later run of the application.
    manager_ = vigil::VGUpdateManager::initWithAppIdentifier(kAppIdentifier, false);
    manager_->setUpdateURL(service_.baseURL());
    check();
    EXPECT_FALSE(frontAlert());
    EXPECT_TRUE(manager_->isUpdateAvailable()) << "the update screen still shows it";

    service_.setFeed({kNewest, kNewer, kInstalled});
    check();
    const auto alert = frontAlert();
    ASSERT_TRUE(alert) << "a newer version than the ignored one is offered";
    EXPECT_EQ(alert->message(), "Morvaines+ Version 1.2 (120) is available.");
}

TEST_F(VGUpdateManagerTest, AMandatoryVersionCanOnlyBeInstalled) {
    FeedVersion mandatory = kNewer;
    mandatory.mandatory = true;
    service_.setFeed({kNewest, mandatory, kInstalled});
    fnd::UserDefaults::standard().set(vigil::kVGUpdateIgnoredVersion, fnd::Value("120"));
    check();
    const auto alert = frontAlert();
    ASSERT_TRUE(alert) << "ignoring does not hold against a mandatory version";
    EXPECT_EQ(alert->message(), "Morvaines+ Version 1.2 (120) is available and must be installed.");
    EXPECT_EQ(buttonTitles(*alert), std::vector<std::string>{"Install"});
    ASSERT_TRUE(driver_.answerAlert("Install"));
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              std::vector<std::string>{service_.baseURL() + "apps/" + kAppIdentifier})
        << "the download page opens for the user; nothing is fetched or run";
}

TEST_F(VGUpdateManagerTest, TheUsersOwnCheckSaysWhenThereIsNothingNewer) {
    service_.setFeed({kInstalled});
    check(true);
    const auto alert = frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "No Update Available");
    EXPECT_EQ(alert->message(), "Morvaines+ Version 1.0.0 (100) is the newest version.");
}

TEST_F(VGUpdateManagerTest, AnUnchangedListIsNotReplaced) {
    service_.setFeed({kNewer, kInstalled});
    check();
    int changes = 0;
    manager_->addObserver([&](std::string_view key) { changes += key == vigil::kVGAppVersionsKey; });
    check();
    EXPECT_EQ(changes, 0);
    service_.setFeed({kNewest, kNewer, kInstalled});
    check();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager_->appVersions().size(), 3u);
}

// A check that fails leaves what the last good one found, tells the user
// only when they asked, and the next check runs.
TEST_F(VGUpdateManagerTest, AFailedCheckLeavesTheLastGoodAnswer) {
    struct Case {
        const char* what;
        HttpReply reply;
    } cases[] = {
        {"404", HttpReply::text("gone", 404)},
        {"500", HttpReply::text("[]", 500)},
        {"not JSON", HttpReply::text("<html>busy</html>")},
        {"not a list", HttpReply::text("{\"versions\": []}")},
        {"a redirect", HttpReply::redirect("/api/2/apps/other")},
        {"no answer in time", HttpReply::text("[]").withDelay(3)},
        {"an empty answer", HttpReply::text("")},
    };
    service_.setFeed({kNewer, kInstalled});
    check();
    ASSERT_TRUE(driver_.answerAlert("Later"));
    const auto lastCheck = manager_->lastCheck();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        advance(60);
        service_.setFeedReply(c.reply);
        const std::size_t requests = service_.feedRequestCount();
        check(true);
        EXPECT_EQ(service_.feedRequestCount(), requests + 1) << "one request, a redirect not followed";
        EXPECT_EQ(manager_->lastCheck(), lastCheck);
        EXPECT_EQ(manager_->appVersions().size(), 2u);
        EXPECT_TRUE(manager_->isUpdateAvailable());
        const auto alert = frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), "The check for a new version could not be completed. Try again later.");
        ASSERT_TRUE(driver_.answerAlert("OK"));
    }
}

TEST_F(VGUpdateManagerTest, ADailyCheckWaitsADayFromTheLastGoodOne) {
    manager_->setUpdateSetting(vigil::VGUpdateCheckDaily);
    manager_->setLastCheck(testsupport::fixedNow().addingTimeInterval(-23 * 3600));
    EXPECT_FALSE(manager_->shouldCheckForUpdates());
    manager_->setLastCheck(testsupport::fixedNow().addingTimeInterval(-24 * 3600));
    EXPECT_TRUE(manager_->shouldCheckForUpdates());
    manager_->setUpdateSetting(vigil::VGUpdateCheckManually);
    EXPECT_FALSE(manager_->shouldCheckForUpdates());
}

// Time in front counts once, rounded up to whole minutes.
TEST_F(VGUpdateManagerTest, UsageIsCountedOncePerForegroundPeriod) {
    EXPECT_EQ(manager_->currentUsageString(), "0");
    advance(61);
    ui::Application::shared().enterBackground();
    ui::Application::shared().terminate();
    EXPECT_EQ(manager_->currentUsageString(), "120");
}

} // namespace
} // namespace vigiltest
