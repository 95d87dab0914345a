/*
 * Drives the user-settings screen against the fake service. The fixture makes the screen the root
 * of a key window and gives it a recording delegate. Each test then taps its login/logout button
 * or calls the screen directly. Login takes the browser route: the tap opens a URL, the test
 * follows it in the headless browser and hands the answer to the active session's handleOpenURL.
 * The delegate appends one string per callback, so a test can check the exact order of callbacks
 * along with labels, button titles, picture visibility, presentation-dependent buttons and
 * rotation rules.
 */
#include "kinlink/src/KLUserSettingsViewController.h"

#include "kinlink/src/KLError.h"
#include "kinlink/src/KLProfilePictureView.h"
#include "kinlink/src/KLSessionLogin.h"
#include "platform/ui/Window.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

namespace kltest {
namespace {

using kinlink::KLUserSettingsViewController;

// Keeps each delegate callback as a short string in call order, so one vector comparison checks
// the whole sequence.
class RecordingSettingsDelegate : public kinlink::KLUserSettingsDelegate {
public:
    std::vector<std::string> heard;
    void loginViewControllerWillAttemptToLogUserIn(KLUserSettingsViewController&) override {
        heard.push_back("will log in");
    }
    void loginViewControllerDidLogUserIn(KLUserSettingsViewController&) override {
        heard.push_back("logged in");
    }
    void loginViewControllerWillLogUserOut(KLUserSettingsViewController&) override {
        heard.push_back("will log out");
    }
    void loginViewControllerDidLogUserOut(KLUserSettingsViewController&) override {
        heard.push_back("logged out");
    }
    // The error code is written into the text, so the refusal test can check which error arrived
    // and not just that one did.
    void loginViewControllerReceivedError(KLUserSettingsViewController&, const fnd::Error& e) override {
        heard.push_back("error " + std::to_string(e.code));
    }
};

class KLUserSettingsViewControllerTest : public KinlinkServiceTest {
protected:
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        // The screen alone: nothing else of the library has shown a login
        // before it in this process.
        kinlink::KLSessionLogin::setPresenter(nullptr);
        // Registers the application's scheme so the tap opens a URL that lastOpenedURL reads back;
        // the fixture's logIn helper registers the same scheme.
        ui::Application::shared().registerURLScheme("kl4242");
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
        screen = std::make_shared<KLUserSettingsViewController>();
        screen->setDelegate(delegate);
        // As the window's root, the screen is presented by nothing, which is why the presentation
        // test expects no Done button on it.
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Both are released before the base tear-down, which waits until no request the test
        // started is still running and then clears the active session.
        window.reset();
        screen.reset();
        KinlinkServiceTest::TearDown();
    }
    // Sends the touch-up-inside actions as a tap would; the same helper logs in or out depending
    // on the screen's current state.
    void tapButton() {
        screen->loginLogoutButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<KLUserSettingsViewController> screen;
    // The fixture owns the delegate, so it stays alive across every tap in a test.
    std::shared_ptr<RecordingSettingsDelegate> delegate = std::make_shared<RecordingSettingsDelegate>();
};

TEST_F(KLUserSettingsViewControllerTest, LogsInShowsTheUserAndLogsOut) {
    ASSERT_TRUE(screen->bundle());
    EXPECT_EQ(screen->connectedStateLabel()->text(), "Not logged in");
    EXPECT_EQ(screen->loginLogoutButton()->currentTitle(), "Log In...");
    EXPECT_TRUE(screen->profilePicture()->isHidden());
    ASSERT_TRUE(screen->backgroundImageView()->image());
    EXPECT_EQ(screen->loginLogoutButton()->frame().y(), 285);

    // Sets the user the fake service treats as signed in to the browser; "1001" is one of the two
    // users the fixture adds.
    service->setBrowserUser("1001");
    tapButton();
    EXPECT_TRUE(screen->attemptingLogin());
    // Returns the URL to hand back to the application, or nothing if following the opened URL
    // failed.
    std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
    ASSERT_TRUE(answer);
    ASSERT_TRUE(kinlink::KLSession::activeSession()->handleOpenURL(*answer));
    // Once handleOpenURL returns, the attempt is already over and both login callbacks have
    // arrived, without waiting on the run loop.
    EXPECT_FALSE(screen->attemptingLogin());
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"will log in", "logged in"}));
    EXPECT_EQ(screen->loginLogoutButton()->currentTitle(), "Log Out");
    EXPECT_FALSE(screen->profilePicture()->isHidden());
    // The name and picture id come only after the screen's user request is answered, so the test
    // waits for me() instead of checking at once.
    ASSERT_TRUE(runUntil([&] { return screen->me().has_value(); }));
    EXPECT_EQ(screen->connectedStateLabel()->text(), "Jana Nováková");
    EXPECT_EQ(screen->profilePicture()->profileID(), "1001");

    // The second tap on the same button logs out, adding exactly the two logout callbacks after
    // the login ones.
    tapButton();
    EXPECT_EQ(delegate->heard,
              (std::vector<std::string>{"will log in", "logged in", "will log out", "logged out"}));
    EXPECT_EQ(screen->connectedStateLabel()->text(), "Not logged in");
    EXPECT_FALSE(screen->me());
    EXPECT_TRUE(screen->profilePicture()->isHidden());
}

TEST_F(KLUserSettingsViewControllerTest, ARefusedLoginEndsTheAttemptWithTheError) {
    // The service refuses the login with an access_denied error.
    service->setLoginError(std::make_pair(std::string("access_denied"), std::string("200")));
    tapButton();
    std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
    ASSERT_TRUE(answer);
    // The answer is accepted even though it carries an error; the delegate then hears the attempt
    // and one error, never "logged in".
    ASSERT_TRUE(kinlink::KLSession::activeSession()->handleOpenURL(*answer));
    EXPECT_FALSE(screen->attemptingLogin());
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{
                                   "will log in", "error " + std::to_string(kinlink::KLLibraryErrorLogin)}));
    EXPECT_EQ(screen->connectedStateLabel()->text(), "Not logged in");
}

TEST_F(KLUserSettingsViewControllerTest, OnlyAPresentedScreenHasDoneAndNoneHasCancel) {
    EXPECT_FALSE(screen->cancelButton());
    EXPECT_FALSE(screen->doneButton()); // the window's root: nothing presents it
    auto presented = std::make_shared<KLUserSettingsViewController>();
    // Presented without animation or completion; the run loop is drained so the presentation
    // finishes and the view loads before it is inspected.
    presented->presentModallyFromViewController(screen, false, nullptr);
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(presented->isViewLoaded());
    EXPECT_FALSE(presented->cancelButton());
    EXPECT_TRUE(presented->doneButton());
    EXPECT_TRUE(presented->toolbar());
}

TEST_F(KLUserSettingsViewControllerTest, OnlyATabletTurnsToLandscape) {
    // On the default device, landscape is refused while upside-down portrait is allowed;
    // configureTablet changes that and makes the landscape background 1024 by 768.
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    dev::Device::configureTablet();
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    screen->updateBackgroundImage(ui::InterfaceOrientation::LandscapeLeft);
    ASSERT_TRUE(screen->backgroundImageView()->image());
    EXPECT_EQ(screen->backgroundImageView()->image()->size(), ui::Size(1024, 768));
}

} // namespace
} // namespace kltest
