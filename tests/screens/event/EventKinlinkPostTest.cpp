// The Kinlink button of a friend's event: the user logs in through the
// browser, the feed dialog addressed to the friend is shown, and a post the
// service confirms is said to the user.

#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "tests/screens/event/EventScreenFixture.h"
#include "tests/support/kinlink/FakeKinlinkService.h"
#include "tests/support/kinlink/HeadlessBrowser.h"

namespace eventtest {
namespace {

class EventKinlinkPostTest : public EventScreenFixture {
protected:
    void SetUp() override {
        EventScreenFixture::SetUp();
        fs::create_directories(dir_.path() / "Kinlink");
        service_ = std::make_unique<testsupport::FakeKinlinkService>(dir_.path() / "Kinlink");
        service_->configureClient();
        service_->addUser("1001", "Jana Nováková");
        service_->addUser("1002", "Petr Svoboda");
        service_->setBrowserUser("1001");
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setDefaultAppID(std::string(testsupport::FakeKinlinkService::kAppID));
        kinlink::KLSession::setDefaultUrlSchemeSuffix(std::string());
        kinlink::KLSession::setServices(kinlink::KLSessionServices::standard());
        kinlink::KLLoginViews::install();
        kinlink::KLDialog::setWebViewFactory(testsupport::makeHeadlessWebView);
        kinlink::KLSettings::setShouldAutoPublishInstall(false);
        ui::Application::shared().registerURLScheme("kl4242");
    }
    void TearDown() override {
        runUntilIdle();
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setServices({});
        kinlink::KLSession::setDefaultAppID(std::nullopt);
        kinlink::KLSession::setDefaultUrlSchemeSuffix(std::nullopt);
        kinlink::KLDialog::setWebViewFactory(nullptr);
        kinlink::KLSettings::setShouldAutoPublishInstall(true);
        service_.reset();
        testsupport::FakeKinlinkService::restoreClient();
        EventScreenFixture::TearDown();
    }

    std::unique_ptr<testsupport::FakeKinlinkService> service_;
};

TEST_F(EventKinlinkPostTest, AFriendsWallPostIsAddressedToThemAndItsSuccessSaid) {
    auto event =
        addPerson(morvaines::ContactSourceKinlink, morvaines::EventTypeBirthday, "Petr", "Svoboda", 19900704);
    event->contact()->setKlID("1002");
    save();
    showEvent(event);
    auto button = std::dynamic_pointer_cast<ui::Button>(
        screen_->table()->tableHeaderView()->viewWithTag(EventViewController::kKinlinkButtonTag));
    ASSERT_TRUE(button && button->isEnabled());
    ASSERT_TRUE(driver_.tap(button));

    // The login page in the browser, whose answer comes back to the application.
    const std::vector<std::string>& opened = ui::Application::shared().openedURLs();
    ASSERT_FALSE(opened.empty());
    const std::optional<std::string> answer = testsupport::followInBrowser(opened.back());
    ASSERT_TRUE(answer);
    ASSERT_TRUE(kinlink::KLSession::activeSession()->handleOpenURL(*answer));

    ASSERT_TRUE(fnd::RunLoop::main().runUntil([] { return ui::AlertView::visibleAlerts().size() == 1; }, 20))
        << "the post was confirmed";
    auto alert = driver_.topAlert();
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "Message Posted Successfully");

    const std::vector<testsupport::HttpRequestRecord> requests = service_->requests();
    auto page = std::find_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path == "/dialog/feed"; });
    ASSERT_NE(page, requests.end());
    EXPECT_EQ(kinlink::KLUtility::dictionaryByParsingURLQueryPart(page->query)["to"].asString(), "1002");
}

TEST_F(EventKinlinkPostTest, WithoutTheApplicationsKinlinkIdTheButtonSaysKinlinkIsNotSetUp) {
    kinlink::KLSession::setDefaultAppID(std::string());
    auto event =
        addPerson(morvaines::ContactSourceKinlink, morvaines::EventTypeBirthday, "Petr", "Svoboda", 19900704);
    event->contact()->setKlID("1002");
    save();
    showEvent(event);
    ASSERT_TRUE(driver_.tapTag(EventViewController::kKinlinkButtonTag));
    runUntilIdle();
    auto alert = driver_.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Kinlink is not set up");
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

} // namespace
} // namespace eventtest
