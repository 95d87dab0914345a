/*
 * Exercises the web dialogs, both through a scripted web view and, with no web view, through the
 * desktop browser path that ends when the browser sends a "klconnect" URL back to the application.
 * The first fixture installs a web view factory whose loader answers each URL from the `pages`
 * map, keyed by the URL without its query. It records every URL it loads and every view it makes,
 * so tests can reach a dialog as the view's delegate. The cases cover parameter parsing, the
 * handler being called exactly once per outcome, link handling, invisible frictionless dialogs and
 * the login dialog's state check. The second fixture uses the UI fixture's virtual clock to check
 * the panel's layout, bounce and fade, rotation, keyboard room and language.
 */
#include "kinlink/src/KLDialog.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/KLWebDialogs.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/kinlink/KinlinkTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/UiFixture.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using namespace kinlink;

// Dialog pages from a script: a URL answers with a redirect, an error or a page.
class KLDialogTest : public kltest::KinlinkFixture {
protected:
    void SetUp() override {
        KinlinkFixture::SetUp();
        ui::ApplicationTestApi::reset();
        // The factory captures `this`, so each view's loader writes into this fixture's
        // `pagesLoaded` and reads its `pages` map.
        KLDialog::setWebViewFactory([this] {
            auto view = std::make_shared<ui::WebView>();
            view->setLoader([this](const std::string& url) {
                pagesLoaded.push_back(url);
                const std::string base = url.substr(0, url.find('?'));
                auto it = pages.find(base);
                // A URL with no scripted answer loads a plain page with no redirect and no error.
                return it == pages.end() ? ui::WebPage{"<p>page</p>", {}, std::nullopt} : it->second;
            });
            views.push_back(view);
            return view;
        });
    }
    void TearDown() override {
        // The factory's lambda captures this fixture, so it is cleared before the fixture goes.
        KLDialog::setWebViewFactory(nullptr);
        ui::ApplicationTestApi::reset();
        KinlinkFixture::TearDown();
    }
    // Loads finish on the loop's next turns.
    static void runLoop() { fnd::RunLoop::main().runUntilIdle(); }
    // Real time, for the delay before an invisible panel shows.
    static void wait(double seconds) {
        // The predicate never holds, so this always runs the loop for the full number of real
        // seconds.
        fnd::RunLoop::main().runUntil([] { return false; }, seconds);
    }

    std::map<std::string, ui::WebPage> pages;
    std::vector<std::string> pagesLoaded;
    std::vector<std::shared_ptr<ui::WebView>> views;
};

// Only a whole parameter name matches: "my_access_token=" does not count as "access_token=".
// Values end at "&" or "#" and are percent-decoded ("x%20y" gives "x y"). A bare query string is
// read too, and "post_id=" with nothing after it gives an empty string rather than no value.
TEST_F(KLDialogTest, ValuesAreReadOnlyFromWholeParameters) {
    struct Case {
        const char* url;
        const char* needle;
        std::optional<std::string> value;
    } cases[] = {
        {"klconnect://success#access_token=abc&expires_in=10", "access_token=", "abc"},
        {"klconnect://success?state=x%20y#access_token=abc", "state=", "x y"},
        {"klconnect://success?my_access_token=evil&access_token=good", "access_token=", "good"},
        {"klconnect://success?my_access_token=evil", "access_token=", std::nullopt},
        {"access_token=first&b=2", "access_token=", "first"},
        {"klconnect://success?post_id=7#top", "post_id=", "7"},
        {"klconnect://success?post_id=", "post_id=", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KLDialog::getStringFromUrl(c.url, c.needle), c.value) << c.url;
    // "1" reads as true and "0" as false.
    EXPECT_TRUE(KLDialog::testBoolUrlParam("x://y?frictionless=1", "frictionless"));
    EXPECT_FALSE(KLDialog::testBoolUrlParam("x://y?frictionless=0", "frictionless"));
}

// How a dialog page ends, as the handler hears it: exactly once.
TEST_F(KLDialogTest, EveryEndOfTheDialogReachesTheHandlerOnce) {
    // This is the configured dialog base URL plus "feed", which is where the feed dialog loads its
    // page.
    const std::string feed = "https://m.test/dialog/feed";
    struct Case {
        const char* name;
        // A page's second field is a redirect, the third a load error, and the first the HTML
        // shown when neither is set.
        ui::WebPage page; // what the dialog's page does
        bool close;       // the close button instead
        KLWebDialogResult result;
        std::optional<std::string> url;
        // Each expected error is given as its domain and code, as the handler's error must carry
        // them.
        std::optional<std::pair<std::string, int>> error;
    } cases[] = {
        {"posted",
         {{}, "klconnect://success?post_id=7", std::nullopt},
         false,
         KLWebDialogResultDialogCompleted,
         "klconnect://success?post_id=7",
         std::nullopt},
        {"cancelled by the page",
         {{}, "klconnect://cancel", std::nullopt},
         false,
         KLWebDialogResultDialogNotCompleted,
         "klconnect://cancel",
         std::nullopt},
        {"refused by the service",
         {{}, "klconnect://cancel?error_code=190&error_msg=No%20way", std::nullopt},
         false,
         KLWebDialogResultDialogNotCompleted,
         std::nullopt,
         std::make_pair(kKLDialogErrorDomain, 190)},
        {"closed",
         {"<p>feed</p>", {}, std::nullopt},
         true,
         KLWebDialogResultDialogNotCompleted,
         std::nullopt,
         std::nullopt},
        {"failed to load",
         {{}, {}, fnd::Error(net::kURLErrorDomain, net::kURLErrorTimedOut, "timed out")},
         false,
         KLWebDialogResultDialogNotCompleted,
         std::nullopt,
         std::make_pair(std::string(net::kURLErrorDomain), int(net::kURLErrorTimedOut))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same page key is rewritten for each case, so every case's dialog loads that case's
        // answer.
        pages[feed] = c.page;
        int calls = 0;
        KLWebDialogResult result{};
        std::optional<std::string> url;
        std::optional<fnd::Error> error;
        KLConfiguration configuration;
        configuration.dialogBaseURL = "https://m.test/dialog/";
        KLConfiguration::set(configuration);
        // No session is passed; only the "to" parameter goes with the dialog.
        KLWebDialogs::presentFeedDialogModallyWithSession(nullptr, fnd::Dictionary{{"to", "1002"}},
                                                          [&](KLWebDialogResult r,
                                                              const std::optional<std::string>& u,
                                                              const std::optional<fnd::Error>& e) {
                                                              ++calls;
                                                              result = r;
                                                              url = u;
                                                              error = e;
                                                          });
        // The first turn of the loop lets the page load, which is when a redirect or an error ends
        // the dialog.
        runLoop();
        if (c.close) {
            ASSERT_FALSE(views.empty());
            // The web view holds its dialog only as a weak delegate, so the dialog is found
            // through the last view made.
            std::shared_ptr<KLDialog> dialog =
                std::dynamic_pointer_cast<KLDialog>(views.back()->delegate().lock());
            ASSERT_TRUE(dialog);
            dialog->cancel();
        }
        runLoop();
        // Exactly one call, whatever the ending: neither the close button nor a load error may
        // report a second time.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(url, c.url);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, c.error->first);
            EXPECT_EQ(error->code, c.error->second);
        } else {
            EXPECT_FALSE(error);
        }
    }
    // The global configuration is put back so the base URL set here does not reach later tests.
    KLConfiguration::set(KLConfiguration());
}

// On this desktop the page opens in the user's browser, which comes back to
// the application through "klconnect": that ends the dialog.
TEST_F(KLDialogTest, TheBrowsersWayBackEndsTheDialog) {
    // With no web view factory, the dialog opens its page in the browser instead of loading it in
    // a view.
    KLDialog::setWebViewFactory(nullptr);
    KLConfiguration configuration;
    configuration.dialogBaseURL = "https://m.test/dialog/";
    KLConfiguration::set(configuration);
    int calls = 0;
    std::optional<std::string> url;
    KLWebDialogs::presentFeedDialogModallyWithSession(
        nullptr, fnd::Dictionary{{"to", "1002"}},
        [&](KLWebDialogResult r, const std::optional<std::string>& u, const std::optional<fnd::Error>&) {
            ++calls;
            EXPECT_EQ(r, KLWebDialogResultDialogCompleted);
            url = u;
        });
    runLoop();
    ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
    EXPECT_TRUE(
        ui::Application::shared().openedURLs()[0].starts_with("https://m.test/dialog/feed?display=touch&"));
    // Nothing is reported until the browser answers.
    EXPECT_EQ(calls, 0);
    // A login URL is not the dialog's answer and is left unhandled.
    EXPECT_FALSE(ui::Application::shared().handleOpenURL("kl4242://authorize#access_token=x"));
    EXPECT_TRUE(ui::Application::shared().handleOpenURL("klconnect://success?post_id=9", "desktop"));
    runLoop();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(url, "klconnect://success?post_id=9");
    // The first answer ended the dialog, so a second one is not taken and the handler is not
    // called again.
    EXPECT_FALSE(ui::Application::shared().handleOpenURL("klconnect://success?post_id=10", "desktop"));
    EXPECT_EQ(calls, 1);
    KLConfiguration::set(KLConfiguration());
}

// A link the user follows to another page opens in the browser; only web
// pages do, so a page cannot make the desktop start any application.
TEST_F(KLDialogTest, FollowedLinksOpenInTheBrowserOnlyForWebPages) {
    // The dialog is made with false, no settings and no delegate, and loads the default page.
    auto dialog = KLDialog::create("https://m.test/dialog/feed", {}, false, nullptr, {});
    dialog->show();
    runLoop();
    ASSERT_FALSE(views.empty());
    // The view never follows a clicked link itself; only the https link is passed to the
    // application to open, while the file and sms links are dropped.
    EXPECT_FALSE(views.back()->clickLink("https://help.test/page"));
    EXPECT_FALSE(views.back()->clickLink("file:///etc/passwd"));
    EXPECT_FALSE(views.back()->clickLink("sms:123"));
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{"https://help.test/page"});
}

// An invisible panel (every recipient frictionless) that completes before
// its page finished is never shown.
TEST_F(KLDialogTest, AnInvisibleDialogCompletingFirstIsNeverShown) {
    // With frictionless requests enabled, the dialog made with true starts invisible and is shown
    // only after its page loads.
    auto settings = std::make_shared<KLFrictionlessRequestSettings>();
    settings->enableWithKinlink(nullptr);
    // The page completes at once by redirecting; the recipient list in the answer becomes the IDs
    // "1" and "2" in the settings.
    pages["https://m.test/dialog/apprequests"] = ui::WebPage{
        {}, "klconnect://success?request=1&frictionless_recipients=%5B%221%22%2C2%5D", std::nullopt};
    auto dialog = KLDialog::create("https://m.test/dialog/apprequests", {}, true, settings, {});
    dialog->show();
    // 0.1 s of real time is longer than the 0.05 s wait before an invisible panel shows, so a
    // dialog that ends sooner never shows.
    wait(0.1);
    EXPECT_FALSE(dialog->everShown());
    EXPECT_EQ(settings->recipientIDs(), (std::vector<std::string>{"1", "2"}));

    // No page is scripted for this URL, so it loads the plain page, does not complete, and
    // therefore appears.
    auto visible = KLDialog::create("https://m.test/dialog/apprequests2", {}, true, settings, {});
    visible->show();
    wait(0.1);
    EXPECT_TRUE(visible->everShown()); // its page loaded: shown 0.05 s later
}

// Records each delegate call as a string, so a case can compare the whole sequence and catch a
// second call.
class LoginAnswer : public KLLoginDialogDelegate {
public:
    std::vector<std::string> calls;
    std::optional<fnd::Date> expiry;
    void klDialogLogin(const std::string& token, const std::optional<fnd::Date>& expirationDate) override {
        calls.push_back("login " + token);
        expiry = expirationDate;
    }
    void klDialogNotLogin(bool cancelled) override { calls.push_back(cancelled ? "cancelled" : "failed"); }
};

// The login dialog takes a token only together with the state it sent.
TEST_F(KLDialogTest, TheLoginDialogTakesATokenOnlyWithItsState) {
    // The dialog sends state "s1". A token is accepted only when the answer carries the same
    // state. A missing state, state "s2" or a missing token each report "cancelled". A lost
    // connection reports "failed", and a cancelled load reports nothing at all.
    const std::string page = "https://m.test/dialog/oauth";
    struct Case {
        const char* name;
        ui::WebPage answer;
        std::string call;
        std::optional<fnd::Date> expiry;
    } cases[] = {
        {"logged in",
         {{}, "klconnect://success?state=s1#access_token=T1&expires_in=60", std::nullopt},
         "login T1",
         fnd::Date(0)},
        {"never expiring",
         {{}, "klconnect://success?state=s1#access_token=T2&expires_in=0", std::nullopt},
         "login T2",
         kKLDistantFuture},
        {"no state", {{}, "klconnect://success#access_token=T3", std::nullopt}, "cancelled", std::nullopt},
        {"another state",
         {{}, "klconnect://success?state=s2#access_token=T4", std::nullopt},
         "cancelled",
         std::nullopt},
        {"no token", {{}, "klconnect://success?state=s1", std::nullopt}, "cancelled", std::nullopt},
        {"failed",
         {{}, {}, fnd::Error(net::kURLErrorDomain, net::kURLErrorNetworkConnectionLost)},
         "failed",
         std::nullopt},
        {"stopped", {{}, {}, fnd::Error(net::kURLErrorDomain, net::kURLErrorCancelled)}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages[page] = c.answer;
        auto answer = std::make_shared<LoginAnswer>();
        // The client_id and state sent here are what the answer's state is compared against.
        auto dialog =
            KLLoginDialog::create(page, fnd::Dictionary{{"client_id", "4242"}, {"state", "s1"}}, answer);
        dialog->show();
        runLoop();
        // An empty expected call means the delegate must not be called at all.
        EXPECT_EQ(answer->calls,
                  c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        // For the first case the expiry must be now + 60, from expires_in=60; for expires_in=0 it
        // never expires.
        if (c.call == "login T1") {
            EXPECT_EQ(answer->expiry, now.addingTimeInterval(60));
        } else if (c.expiry) {
            EXPECT_EQ(answer->expiry, c.expiry);
        }
    }
}

} // namespace

namespace {

// The panel on a phone's screen, on the virtual clock: what stands over the
// key window while the page is in the browser.
class KLDialogPanelTest : public testsupport::UiFixture {
protected:
    // A screen that turns with the device.
    struct Turning : ui::ViewController {
        // The root screen accepts every orientation, so the interface can be turned in the
        // rotation test.
        bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
    };
    // Records the delegate's completion calls so tests can check that exactly one arrives.
    struct Outcome : KLDialogDelegate {
        std::vector<std::string> calls;
        void dialogDidComplete(KLDialog&) override { calls.push_back("complete"); }
        void dialogDidNotComplete(KLDialog&) override { calls.push_back("not complete"); }
    };

    void SetUp() override {
        UiFixture::SetUp();
        // Without a web view factory the panel takes the browser path and shows its note where the
        // web view would be.
        KLDialog::setWebViewFactory(nullptr);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(std::make_shared<Turning>());
        // The window must be key and visible, because the panel places itself over the key window.
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The language is reset to "en" because the Czech test changes the shared environment.
        fnd::Environment env = *fnd::environment();
        env.languages = {"en"};
        fnd::setEnvironment(env);
        window.reset();
        UiFixture::TearDown();
    }
    std::shared_ptr<KLDialog> showFeedDialog() {
        auto dialog = KLDialog::create("https://m.test/dialog/feed", fnd::Dictionary{{"to", "1002"}}, false,
                                       nullptr, outcome);
        // Showing opens the page in the browser at once; the panel's spinner runs until a later
        // turn of the loop.
        dialog->show();
        return dialog;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

// It bounces in over the key window with its close button at the top left,
// says in the web view's place that the page is in the browser, turns its
// spinner until the browser has the page, and goes when the page answers.
TEST_F(KLDialogPanelTest, ThePanelStandsInWhileThePageIsInTheBrowser) {
    auto dialog = showFeedDialog();
    // The browser opened the URL during show, before the loop ran.
    ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
    EXPECT_EQ(dialog->superview(), dialog->modalBackgroundView());
    EXPECT_EQ(dialog->modalBackgroundView()->superview(), window);
    EXPECT_EQ(dialog->modalBackgroundView()->frame(), window->frame());
    // The phone's application frame, below the status bar.
    EXPECT_EQ(dialog->bounds(), ui::Rect(0, 0, 320, 460));
    EXPECT_EQ(dialog->center(), ui::Point(160, 250));
    EXPECT_EQ(dialog->closeButton()->frame(), ui::Rect(2, 2, 29, 29));
    // The web view is inset 11 points from the left, top and right of the panel, clear of the
    // close button.
    EXPECT_EQ(dialog->webView()->frame(), ui::Rect(11, 11, 298, 439));
    EXPECT_EQ(dialog->browserNote()->frame(), dialog->webView()->frame());
    EXPECT_FALSE(dialog->browserNote()->isHidden());
    EXPECT_EQ(dialog->browserNote()->text(),
              "The page is open in your web browser. Finish there, and this window closes by itself.");
    EXPECT_EQ(dialog->closeButton()->accessibilityLabel(), "Close");
    EXPECT_TRUE(dialog->spinner()->isAnimating());
    // In with a bounce: 0.2 s to 1.1, then 0.15 s to 0.9 and 0.15 s to 1.
    EXPECT_EQ(dialog->transform(), ui::AffineTransform::scaling(1.1, 1.1));
    runUntilIdle();
    EXPECT_FALSE(dialog->spinner()->isAnimating()) << "the browser has the page";
    advance(KLDialog::kBounceInDuration);
    EXPECT_EQ(dialog->transform(), ui::AffineTransform::scaling(0.9, 0.9));
    advance(KLDialog::kBounceStepDuration);
    advance(KLDialog::kBounceStepDuration);
    EXPECT_TRUE(dialog->transform().isIdentity());
    // The rendered screen is compared with a stored image, so any layout or drawing change shows
    // here.
    EXPECT_TRUE(
        testsupport::matchesGolden(*ui::renderScreen(1), std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                             "tests/kinlink/renders/kldialog-panel.png"));

    // The page's answer comes back from the browser: the panel fades away.
    EXPECT_TRUE(ui::Application::shared().handleOpenURL("klconnect://success?post_id=9", "desktop"));
    runUntilIdle();
    EXPECT_EQ(outcome->calls, std::vector<std::string>{"complete"});
    EXPECT_EQ(dialog->alpha(), 0);
    advance(KLDialog::kFadeOutDuration);
    EXPECT_FALSE(dialog->superview());
    EXPECT_FALSE(dialog->modalBackgroundView()->superview());
}

// The close button cancels the dialog; the panel follows the interface's
// turns and, on a phone on its side, makes room while a keyboard is up.
TEST_F(KLDialogPanelTest, ThePanelCancelsTurnsAndMakesRoomForTheKeyboard) {
    auto dialog = showFeedDialog();
    runUntilIdle();
    // One second lets the bounce finish before the turn.
    advance(1);
    ASSERT_TRUE(ui::Application::shared().rotateInterface(ui::InterfaceOrientation::LandscapeLeft, 0.3));
    runUntilIdle();
    advance(0.3);
    // After the 0.3 s turn the panel reports orientation 4 and takes the landscape application
    // frame: 300 is 320 minus the status bar, so the centre's y is 20 + 150.
    EXPECT_EQ(dialog->orientation(), 4);
    EXPECT_EQ(dialog->bounds(), ui::Rect(0, 0, 480, 300));
    EXPECT_EQ(dialog->center(), ui::Point(240, 170));
    EXPECT_EQ(dialog->modalBackgroundView()->frame(), window->frame());
    // Turning to the orientation it already has is refused, while turning back to 1 is allowed.
    EXPECT_FALSE(dialog->shouldRotateToOrientation(4));
    EXPECT_TRUE(dialog->shouldRotateToOrientation(1));

    const ui::Rect place = dialog->webView()->frame();
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    center.post(ui::kKeyboardWillShowNotification);
    EXPECT_TRUE(dialog->showingKeyboard());
    // While the keyboard is up the web view grows by 10 points on each side, and it returns to its
    // old frame when the keyboard hides.
    EXPECT_EQ(dialog->webView()->frame(), place.insetBy(-10, -10));
    center.post(ui::kKeyboardWillHideNotification);
    EXPECT_EQ(dialog->webView()->frame(), place);

    // A tap on the close button reports "not complete" at once, before the fade has run.
    dialog->closeButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(outcome->calls, std::vector<std::string>{"not complete"});
    advance(KLDialog::kFadeOutDuration);
    EXPECT_FALSE(dialog->superview());
    // The browser's late answer finds no dialog.
    EXPECT_FALSE(ui::Application::shared().handleOpenURL("klconnect://success?post_id=9", "desktop"));
}

// In Czech the panel says it in Czech.
TEST_F(KLDialogPanelTest, ThePanelSpeaksTheUsersLanguage) {
    // The panel's texts follow the environment's first language.
    fnd::Environment env = *fnd::environment();
    env.languages = {"cs"};
    fnd::setEnvironment(env);
    auto dialog = showFeedDialog();
    EXPECT_EQ(dialog->browserNote()->text(),
              "Stránka je otevřená ve vašem webovém prohlížeči. Dokončete ji tam a toto okno se zavře samo.");
    EXPECT_EQ(dialog->closeButton()->accessibilityLabel(), "Zavřít");
    // The dialog is cancelled and faded out here, as it would otherwise stay on screen after the
    // test.
    dialog->cancel();
    // Gone, so that no later dialog's answer reaches it.
    advance(KLDialog::kFadeOutDuration);
    EXPECT_FALSE(dialog->superview());
}

} // namespace
