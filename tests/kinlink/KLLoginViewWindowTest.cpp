// The library's login view in a desktop window under an X server of the
// test's own (Xvfb), driven by clicks: the application never opens the view,
// so it stands on a page of its own (the walks' host). A click logs in
// through the browser, a click offers logging out and a click on the sheet's
// Log Out logs out; the X server shows what the headless renderer draws.

#include "kinlink/src/KLLoginView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Display.h"
#include "platform/ui/Renderer.h"
#include "tests/kinlink/KinlinkServiceFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XTools.h"
#include "tests/support/kinlink/LibraryScreens.h"
#include "tests/support/ui/TestDriver.h"

#include <cmath>

namespace kltest {
namespace {

class KLLoginViewWindowTest : public KinlinkServiceTest {
protected:
    static void SetUpTestSuite() { server = new testsupport::VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->started()) << server->error();
        KinlinkServiceTest::SetUp();
        ui::DisplayOptions options;
        options.scale = 1;
        options.caretBlinks = false;
        auto opened = ui::Display::open(options);
        ASSERT_TRUE(opened) << opened.error().localizedDescription();
        display = std::move(*opened);
    }
    void TearDown() override {
        screen = {};
        display.reset();
        KinlinkServiceTest::TearDown();
    }

    void click(const ui::View& view) {
        testsupport::TestDriver().layout();
        const gfx::Point p = testsupport::TestDriver::screenFrame(view).center();
        ASSERT_EQ(testsupport::runProgram("xdotool",
                                          {"mousemove", "--window", std::to_string(display->nativeWindowId()),
                                           std::to_string(std::lround(p.x)), std::to_string(std::lround(p.y)),
                                           "click", "1"}),
                  0);
    }
    // The window as the X server shows it matches the headless picture.
    void expectShownAsRendered() {
        display->displayIfNeeded();
        auto shown = testsupport::grabWindow(display->nativeWindowId());
        auto rendered = ui::renderScreenAt(display->lastFrameTime());
        ASSERT_TRUE(shown && rendered);
        ASSERT_EQ(shown->pixelWidth(), rendered->pixelWidth());
        EXPECT_EQ(testsupport::differingPixels(*shown, *rendered), 0u);
    }

    static testsupport::VirtualDisplay* server;
    std::unique_ptr<ui::Display> display;
    testsupport::LibraryScreen screen;
};

testsupport::VirtualDisplay* KLLoginViewWindowTest::server = nullptr;

TEST_F(KLLoginViewWindowTest, ClicksLogInAndOut) {
    ui::Application::shared().registerURLScheme("kl4242");
    service->setBrowserUser("1002");
    screen = testsupport::showLibraryScreen("kinlink-login-view");
    auto view = screen.loginView;
    ASSERT_TRUE(view);
    EXPECT_EQ(view->label()->text(), "Log In");
    expectShownAsRendered();

    // A click opens the login page in the browser, which hands its answer back.
    click(*view);
    ASSERT_TRUE(runUntil([] { return !ui::Application::shared().openedURLs().empty(); }));
    std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
    ASSERT_TRUE(answer);
    ASSERT_TRUE(kinlink::KLSession::activeSession()->handleOpenURL(*answer));
    ASSERT_TRUE(runUntil([&] { return view->user().has_value(); }));
    EXPECT_EQ(view->label()->text(), "Log Out");
    expectShownAsRendered();

    // A click offers logging out; a click on the sheet's Log Out logs out.
    click(*view);
    ASSERT_TRUE(runUntil([&] { return view->actionSheet() != nullptr; }));
    EXPECT_EQ(view->actionSheet()->title(), "Logged in as Petr Svoboda");
    testsupport::TestDriver driver;
    std::shared_ptr<ui::View> logOut;
    ASSERT_TRUE(runUntil([&] {
        logOut = driver.find([](const ui::View& v) {
            auto button = dynamic_cast<const ui::Button*>(&v);
            return button && button->currentTitle() == "Log Out";
        });
        return logOut != nullptr;
    }));
    runUntil([] { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); });
    click(*logOut);
    ASSERT_TRUE(runUntil([&] { return view->label()->text() == "Log In"; }));
    EXPECT_FALSE(kinlink::KLSession::activeSession()->isOpen());
    EXPECT_FALSE(view->user());
}

} // namespace
} // namespace kltest
