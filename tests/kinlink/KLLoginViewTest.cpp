/*
 * Tests the login view in a window: makeView attaches it, sets a recording delegate and waits
 * briefly for its first report. answerLogin follows the last opened URL through the test browser
 * and hands the answer to the active session. waitForUser waits until the delegate's latest report
 * is a fetched user. The tests cover a browser login and a logout through the action sheet, a
 * refused login, a cached token that opens without the browser, permissions merged into one scope,
 * and sizing.
 */
#include "kinlink/src/KLLoginView.h"

#include "kinlink/src/KLError.h"
#include "platform/ui/Window.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

namespace kltest {
namespace {

using kinlink::KLLoginView;

// What the delegate heard, in order ("in", "out", "user <name>", "error <code>").
class RecordingDelegate : public kinlink::KLLoginViewDelegate {
public:
    // Each callback adds one string, so a test can compare the whole sequence in order and catch
    // repeats.
    std::vector<std::string> heard;
    void loginViewShowingLoggedInUser(KLLoginView&) override { heard.push_back("in"); }
    void loginViewShowingLoggedOutUser(KLLoginView&) override { heard.push_back("out"); }
    void loginViewFetchedUserInfo(KLLoginView&, const kinlink::KLGraphItem& user) override {
        // The entry is built from the "name" field of the user item's JSON.
        heard.push_back("user " + user.jsonValue()["name"].asString());
    }
    void loginViewHandleError(KLLoginView&, const fnd::Error& error) override {
        heard.push_back("error " + std::to_string(error.code));
    }
};

class KLLoginViewTest : public KinlinkServiceTest {
protected:
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        // The scheme is registered before any view or login page exists in every test.
        ui::Application::shared().registerURLScheme("kl4242");
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window, and the views it holds, are dropped before the service fixture's own
        // teardown runs.
        window.reset();
        KinlinkServiceTest::TearDown();
    }
    std::shared_ptr<KLLoginView> makeView() {
        auto view = KLLoginView::create({20, 100, 0, 0});
        window->addSubview(view);
        view->setDelegate(delegate);
        // The wait has a limit of 1 and its result is ignored, so a view that reports nothing is
        // still returned and the test's own checks fail instead.
        runUntil([&] { return !delegate->heard.empty(); }, 1);
        return view;
    }
    // The browser hands the login page's answer back to the application.
    bool answerLogin() {
        std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
        // This short-circuits: if the browser gives no answer, the result is false and the session
        // is never touched.
        return answer && kinlink::KLSession::activeSession()->handleOpenURL(*answer);
    }
    bool waitForUser() {
        // The emptiness check comes first, so back() is never called on an empty list.
        return runUntil(
            [&] { return !delegate->heard.empty() && delegate->heard.back().starts_with("user "); });
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(KLLoginViewTest, LogsInThroughTheBrowserAndOutThroughItsSheet) {
    auto view = makeView();
    // Logged out.
    EXPECT_EQ(view->label()->text(), "Log In");
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"out"});
    EXPECT_GE(view->frame().width(), KLLoginView::buttonImageSize().width);

    // Logging in: the login page is opened in the browser; the view waits.
    service->setBrowserUser("1002");
    view->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // The URL the view opened must be the login page's.
    EXPECT_NE(lastOpenedURL().find("/dialog/oauth?"), std::string::npos);
    // While the browser has the page, the session stays in the opening state and the label still
    // says Log In.
    EXPECT_EQ(view->session()->state(), kinlink::KLSessionStateCreatedOpening);
    EXPECT_EQ(view->label()->text(), "Log In");

    // Logged in: the label, the delegate and the user.
    ASSERT_TRUE(answerLogin());
    EXPECT_EQ(view->label()->text(), "Log Out");
    ASSERT_TRUE(waitForUser());
    // The order is logged out first, then logged in, then the fetched user.
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"out", "in", "user Petr Svoboda"}));

    // The sheet offers logging out under the user's name.
    view->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(view->actionSheet());
    EXPECT_EQ(view->actionSheet()->title(), "Logged in as Petr Svoboda");
    // Button 0 is the sheet's log-out choice, as the checks after it show.
    view->actionSheet()->dismissWithClickedButtonIndex(0, false);
    EXPECT_FALSE(kinlink::KLSession::activeSession()->isOpen());
    EXPECT_EQ(view->label()->text(), "Log In");
    EXPECT_FALSE(view->user());
    EXPECT_EQ(delegate->heard.back(), "out");
}

TEST_F(KLLoginViewTest, ARefusedLoginReachesTheDelegateAsAnError) {
    auto view = makeView();
    // The service is told to refuse the next login with this pair of strings.
    service->setLoginError(std::make_pair(std::string("access_denied"), std::string("200")));
    view->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(answerLogin());
    EXPECT_EQ(view->session()->state(), kinlink::KLSessionStateClosedLoginFailed);
    // A refused login adds only the error, with no "in" report.
    EXPECT_EQ(delegate->heard,
              (std::vector<std::string>{"out", "error " + std::to_string(kinlink::KLLibraryErrorLogin)}));
    EXPECT_EQ(view->label()->text(), "Log In");
}

TEST_F(KLLoginViewTest, ACachedTokenOpensSilentlyAndCancellingTheSheetKeepsTheUser) {
    // logIn leaves a cached token; clearing the active session makes the view open a new session
    // from that cache.
    logIn("1001");
    kinlink::KLSession::setActiveSession(nullptr);
    // The count is kept so the test can show that no login page was opened later.
    const std::size_t opened = ui::Application::shared().openedURLs().size();

    auto view = makeView();
    EXPECT_TRUE(view->session()->isOpen());
    EXPECT_EQ(view->label()->text(), "Log Out");
    // The user may come before the open state is told (it is told a moment
    // after the delegate is set): either way "in" once, then the user.
    ASSERT_TRUE(runUntil([&] {
        return std::count(delegate->heard.begin(), delegate->heard.end(), "in") == 1 &&
               delegate->heard.back() == "user Jana Nováková";
    }));
    EXPECT_EQ(std::count(delegate->heard.begin(), delegate->heard.end(), "out"), 0);
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), opened); // no login page

    view->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(view->actionSheet());
    EXPECT_EQ(view->actionSheet()->title(), "Logged in as Jana Nováková");
    // Button 1 leaves the session open and the label unchanged.
    view->actionSheet()->dismissWithClickedButtonIndex(1, false);
    EXPECT_TRUE(view->session()->isOpen());
    EXPECT_EQ(view->label()->text(), "Log Out");

    // The same open state told again reaches the delegate once.
    const std::vector<std::string> before = delegate->heard;
    // Reporting an unchanged state again adds nothing to the delegate's record.
    view->informDelegate(false);
    EXPECT_EQ(delegate->heard, before);
}

TEST_F(KLLoginViewTest, PublishAndReadPermissionsAreAskedForTogether) {
    auto view = KLLoginView::createWithPublishPermissions({"publish_actions"},
                                                          kinlink::KLSessionDefaultAudienceFriends);
    // publish_actions appears among both kinds of permission; the scope checked below lists
    // publish first and holds it only once.
    view->loginPermissions().readPermissions = {"friends_birthday", "publish_actions"};
    window->addSubview(view);
    view->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    const fnd::Dictionary query = kinlink::KLUtility::dictionaryByParsingURLQueryPart(
        lastOpenedURL().substr(lastOpenedURL().find('?') + 1));
    EXPECT_EQ(query["scope"].asString(), "publish_actions,friends_birthday");
}

TEST_F(KLLoginViewTest, SizeFitsTheWiderTextAndTheButtonPicture) {
    auto view = makeView();
    const ui::Size fits = view->sizeThatFits({0, 0});
    EXPECT_GE(fits.width, KLLoginView::buttonImageSize().width);
    EXPECT_EQ(fits.height, KLLoginView::buttonImageSize().height);
    // The label starts 46 units from the view's left edge.
    EXPECT_EQ(view->label()->frame().x(), 46);
}

} // namespace
} // namespace kltest
