/*
 * Tests how KLContentLink reads a link's fields and how KLNativeDialogs offers the system's share
 * sheet. FakeSheets stands in for the system: it says whether a sheet exists and hands out
 * FakeSheet controllers, keeping the last one. FakeSheet records the text, pictures and links it
 * was given, and its finish plays the user's choice. The fixture sets events to flush only on
 * request, so share-sheet events stay in the session's buffer, where loggedEvents reads them.
 * TearDown puts both shared hooks back to null so later tests never see the fakes.
 */
#include "kinlink/src/KLNativeDialogs.h"

#include "kinlink/src/KLContentLink.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "kinlink/src/KLSystemAccountStoreAdapter.h"
#include "platform/ui/Window.h"
#include "tests/kinlink/KinlinkServiceFixture.h"
#include "tests/kinlink/KinlinkTestSupport.h"

namespace kltest {
namespace {

using kinlink::KLNativeDialogs;
using kinlink::NativeDialogResult;

TEST(KLContentLinkTest, ReadsTheFieldsOfTheLinksFragment) {
    // The fields come from the part after '#', and the query part ?x=1 is absent from the original
    // parameters listed below. Values are percent-decoded, and comma lists are split.
    kinlink::KLContentLink link(
        "kl4242://open?x=1#target_url=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1"
        "&kl_action_types=og.likes%2Cnews.reads&kl_source=feed&kl_ref=a%2Cb%2Cc&extra=1");
    EXPECT_EQ(link.targetURL(), "https://example.org/a?b=1");
    EXPECT_EQ(link.actionTypes(), (std::vector<std::string>{"og.likes", "news.reads"}));
    EXPECT_EQ(link.source(), "feed");
    EXPECT_EQ(link.ref(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(link.originalQueryParameters().keys(),
              (std::vector<std::string>{"target_url", "kl_action_types", "kl_source", "kl_ref", "extra"}));

    // With the parameters only in the query and no fragment, every field is empty.
    kinlink::KLContentLink bare("kl4242://open?target_url=https%3A%2F%2Fexample.org");
    EXPECT_FALSE(bare.targetURL());
    EXPECT_TRUE(bare.actionTypes().empty());
    EXPECT_FALSE(bare.source());
    EXPECT_TRUE(bare.originalQueryParameters().empty());
}

// A system's compose sheet for Kinlink as a test sets it: what it was
// given, and the user's choice played by the test.
class FakeSheet : public kinlink::KLComposeViewController {
public:
    // The parameter shadows the member, so this-> is needed.
    void setInitialText(const std::string& text) override { this->text = text; }
    void addImage(const gfx::ImagePtr& image) override { images.push_back(image); }
    void addURL(const std::string& url) override { urls.push_back(url); }
    // This calls the handler the dialog code set on the sheet, the way the user's tap would.
    void finish(bool posted) { completionHandler()(posted); }

    std::optional<std::string> text;
    std::vector<gfx::ImagePtr> images;
    std::vector<std::string> urls;
};

class FakeSheets : public kinlink::KLComposeSheets {
public:
    bool available = true;
    bool gives = true;
    std::shared_ptr<FakeSheet> last;
    bool isKinlinkServiceAvailable() const override { return available; }
    std::shared_ptr<kinlink::KLComposeViewController> composeViewControllerForKinlink() override {
        // When gives is false, last is set to null as well, so it always matches the latest call.
        last = gives ? std::make_shared<FakeSheet>() : nullptr;
        return last;
    }
};

class KLNativeDialogsTest : public KinlinkServiceTest {
protected:
    void TearDown() override {
        KLNativeDialogs::setComposeSheets(nullptr);
        kinlink::KLSystemAccountStoreAdapter::setSharedInstance(nullptr);
        KinlinkServiceTest::TearDown();
    }
    struct Heard {
        // A call count, not a flag, lets tests prove the handler ran exactly once.
        int calls = 0;
        NativeDialogResult result = kinlink::NativeDialogResultFailed;
        std::optional<fnd::Error> error;
    };
    kinlink::NativeDialogHandler handler(Heard& heard) {
        // The handler holds a reference to heard, so heard must outlive every call to it; each
        // test keeps it alive until its checks are done.
        return [&heard](NativeDialogResult r, const std::optional<fnd::Error>& e) {
            ++heard.calls;
            heard.result = r;
            heard.error = e;
        };
    }
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        // The events stay in the session's buffer, where the test reads them.
        kinlink::KLInsights::setFlushBehavior(kinlink::KLInsightsFlushModeOnRequest);
    }
    // A session open with the device's Kinlink account.
    std::shared_ptr<kinlink::KLSession> logInWithDeviceAccount() {
        // The fake store grants access and holds one account, whose token the session will use.
        auto store = std::make_shared<FakeAccountStore>();
        store->grant = true;
        store->accounts = {{"account-1", "DEVICE-TOKEN"}};
        kinlink::KLSystemAccountStoreAdapter::setSharedInstance(
            std::make_shared<kinlink::KLSystemAccountStoreAdapter>(store));
        // Clearing the active session and the cached token makes the open below depend on the
        // device account alone.
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSessionTokenCachingStrategy::defaultInstance()->clearToken();
        kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, nullptr);
        std::shared_ptr<kinlink::KLSession> session = kinlink::KLSession::activeSession();
        // The wait has a limit of 2; the login type then shows which route opened the session.
        EXPECT_TRUE(runUntil([&] { return session->isOpen(); }, 2));
        EXPECT_EQ(session->loginType(), kinlink::KLTokenLoginTypeDeviceAccount);
        return session;
    }
    // The share sheet's events the session logged, in order ("name/outcome").
    static std::vector<std::string> loggedEvents(kinlink::KLSession& session) {
        // Accumulated events are moved first, so events not yet in flight are encoded too.
        session.insightsState()->moveAccumulatedToInFlight();
        std::vector<std::string> names;
        const std::optional<fnd::Value> events =
            kinlink::KLUtility::simpleJSONDecode(session.insightsState()->jsonEncodeInFlightEvents(true));
        // If decoding fails, the list comes back empty, which the tests read as nothing logged.
        if (events)
            for (const fnd::Value& event : events->asArray())
                if (event["_eventName"].asString().starts_with("kl_share_sheet"))
                    names.push_back(event["_eventName"].asString() + "/" +
                                    event["kl_dialog_outcome"].asString() + "/" +
                                    event["render_type"].asString());
        return names;
    }
};

// Without a sheet for the session the call answers no, and the handler
// hears once why: this system has none; a session logged in elsewhere than
// with the device's account; the system gave none.
TEST_F(KLNativeDialogsTest, WithoutASheetTheHandlerHearsWhyOnce) {
    auto sheets = std::make_shared<FakeSheets>();
    struct Case {
        const char* name;
        std::shared_ptr<kinlink::KLComposeSheets> sheets;
        bool gives;
        bool withSession;
        std::string reason;
    } cases[] = {
        {"this system has no sheet", nullptr, true, true, "org.morvaines.kinlink:NativeDialogNotSupported"},
        {"a session of the browser's login", sheets, true, true, "NativeDialogInvalidForSession"},
        {"the system gives no sheet", sheets, false, false, "NativeDialogCantBeDisplayed"},
    };
    auto session = logIn("1001");
    // The third case clears the active session and nothing restores it, so it must stay last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KLNativeDialogs::setComposeSheets(c.sheets);
        // gives is set on the shared fake even when the case installs no sheets; it only matters
        // when that fake is installed.
        sheets->gives = c.gives;
        if (!c.withSession)
            kinlink::KLSession::setActiveSession(nullptr);
        const auto used = c.withSession ? session : nullptr;
        EXPECT_FALSE(KLNativeDialogs::canPresentShareDialogWithSession(used));
        Heard heard;
        EXPECT_FALSE(KLNativeDialogs::presentShareDialogModallyFrom(nullptr, used, "Všechno nejlepší!", {}, {},
                                                                    handler(heard)));
        // The run loop is drained before counting, so a handler call that arrives later is still
        // counted.
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.result, kinlink::NativeDialogResultFailed);
        ASSERT_TRUE(heard.error);
        EXPECT_EQ(heard.error->domain, kinlink::klErrorDomain());
        EXPECT_EQ(heard.error->code, kinlink::KLLibraryErrorShareSheet);
        EXPECT_EQ(heard.error->userInfo.get(kinlink::KLErrorKey::nativeDialogReason()).asString(), c.reason);
        // The error carries the session as a dictionary only when a session was passed in.
        EXPECT_EQ(heard.error->userInfo.get(kinlink::KLErrorKey::session()).isDictionary(), c.withSession);
        // Events are read from the logged-in session even in the case that passes none.
        EXPECT_TRUE(loggedEvents(*session).empty()) << "nothing shown, nothing logged";
    }
}

// With a sheet: the text, every picture and link go into it, it is
// presented from the screen, and the user's choice reaches the handler
// once, each step logged on the session.
TEST_F(KLNativeDialogsTest, TheSheetTakesTextPicturesAndLinksAndTellsTheOutcome) {
    auto sheets = std::make_shared<FakeSheets>();
    KLNativeDialogs::setComposeSheets(sheets);
    auto session = logInWithDeviceAccount();
    auto window = std::make_shared<ui::Window>();
    auto screen = std::make_shared<ui::ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // A 4x4 picture filled with 16 pixels of one colour; it is passed twice to check that every
    // picture is added.
    const gfx::ImagePtr picture = gfx::Image::create(4, 4, std::vector<uint32_t>(16, 0xff336699u));
    // Posting and cancelling each run against the same fake sheets and window.
    for (const bool posted : {true, false}) {
        SCOPED_TRACE(posted);
        EXPECT_TRUE(KLNativeDialogs::canPresentShareDialogWithSession(session));
        Heard heard;
        ASSERT_TRUE(KLNativeDialogs::presentShareDialogModallyFrom(
            screen, session, "Všechno nejlepší!", {picture, picture}, {"https://example.org/card"},
            handler(heard)));
        // last is the sheet made by this call.
        std::shared_ptr<FakeSheet> sheet = sheets->last;
        ASSERT_TRUE(sheet);
        EXPECT_EQ(screen->presentedViewController(), sheet);
        EXPECT_EQ(sheet->text, "Všechno nejlepší!");
        EXPECT_EQ(sheet->images.size(), 2u);
        EXPECT_EQ(sheet->urls, std::vector<std::string>{"https://example.org/card"});
        // The handler must not hear anything until the user chooses.
        EXPECT_EQ(heard.calls, 0);
        sheet->finish(posted);
        EXPECT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.result,
                  posted ? kinlink::NativeDialogResultDone : kinlink::NativeDialogResultCancelled);
        EXPECT_FALSE(heard.error);
        // The launch event has no outcome; the dismiss event carries Completed or Cancelled.
        EXPECT_EQ(loggedEvents(*session),
                  (std::vector<std::string>{"kl_share_sheet_launch//Native",
                                            std::string("kl_share_sheet_dismiss/") +
                                                (posted ? "Completed" : "Cancelled") + "/Native"}));
        // Clearing the events lets the next round see only its own.
        session->insightsState()->clearInFlightAndStats();
        // The sheet is dismissed so the next round can present from the same screen.
        screen->dismissViewController(false);
    }
}

} // namespace
} // namespace kltest
