// The login routes beyond the browser: the device's account, the login
// page's errors, and a desktop where no route can start.
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLSystemAccountStoreAdapter.h"
#include "platform/device/Device.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace kinlink;

class KLSessionLoginTest : public kltest::KinlinkServiceTest {
protected:
    // The shared adapter is cleared before the base teardown, so the fake store of one test is not
    // seen by the next.
    void TearDown() override {
        KLSystemAccountStoreAdapter::setSharedInstance(nullptr);
        KinlinkServiceTest::TearDown();
    }
    // Gives an empty string when there is no error, so a successful case can expect "".
    static std::string reasonOf(const std::optional<fnd::Error>& error) {
        return error ? error->userInfo.get(KLErrorKey::loginFailedReason()).asString() : std::string();
    }
};

// With a device account the login asks it first; a refusal ends the login,
// a missing account falls back to the browser.
TEST_F(KLSessionLoginTest, TheDeviceAccountIsAskedFirst) {
    // Granted opens with the device token, refused ends the login with the system-cancel reason,
    // and a missing account falls back to the browser and stays in the opening state.
    struct Case {
        const char* name;
        bool grant;
        std::optional<fnd::Error> error;
        KLSessionState state;
        std::string reason;
        bool browserOpened;
    } cases[] = {
        {"granted", true, std::nullopt, KLSessionStateOpen, "", false},
        {"refused", false, fnd::Error(kKLAccountsErrorDomain, kKLAccountsErrorPermissionDenied),
         KLSessionStateClosedLoginFailed, KLErrorReason::systemLoginCancelled(), false},
        {"no account", false, fnd::Error(kKLAccountsErrorDomain, kKLAccountsErrorAccountNotFound),
         KLSessionStateCreatedOpening, "", true},
    };
    // Events stay queued until flush is called, so the events of all three cases arrive in one
    // upload at the end.
    KLInsights::setFlushBehavior(KLInsightsFlushModeOnRequest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The application, the active session and the cached token are reset, so each case starts
        // without anything left by an earlier case.
        ui::ApplicationTestApi::reset();
        KLSession::setActiveSession(nullptr);
        KLSessionTokenCachingStrategy::defaultInstance()->clearToken();
        auto store = std::make_shared<kltest::FakeAccountStore>();
        store->grant = c.grant;
        store->requestError = c.error;
        store->accounts = {{"account-1", "DEVICE-TOKEN"}};
        KLSystemAccountStoreAdapter::setSharedInstance(std::make_shared<KLSystemAccountStoreAdapter>(store));
        std::optional<fnd::Error> error;
        bool told = false;
        KLSession::openActiveSessionWithReadPermissions(
            {"friends_birthday"}, true, [&](KLSession&, KLSessionState, const std::optional<fnd::Error>& e) {
                told = true;
                error = e;
            });
        std::shared_ptr<KLSession> session = KLSession::activeSession();
        // Waits, with a limit of 2, until the state leaves opening or a URL has been opened; the
        // missing-account case ends the wait on the opened browser URL.
        runUntil([&] { return session->state() != KLSessionStateCreatedOpening || !lastOpenedURL().empty(); },
                 2);
        EXPECT_EQ(session->state(), c.state);
        ASSERT_EQ(store->requests.size(), 1u);
        // The store is asked once, with the requested permission followed by email.
        EXPECT_EQ(store->requests[0][kKLAccountPermissionsKey],
                  fnd::Value(fnd::Array{"friends_birthday", "email"}));
        EXPECT_EQ(reasonOf(error), c.reason);
        EXPECT_EQ(!lastOpenedURL().empty(), c.browserOpened);
        if (c.state == KLSessionStateOpen) {
            EXPECT_EQ(session->accessToken(), "DEVICE-TOKEN");
            EXPECT_EQ(session->loginType(), KLTokenLoginTypeDeviceAccount);
        }
        session->close();
    }
    // The refusal was logged as the permission dialog's two events; the
    // quick grant and the missing account logged none.
    KLInsights::flush();
    // Only the refused case adds the two events, a launch and a cancelled outcome; the first event
    // names the requested permission.
    ASSERT_TRUE(runUntil([&] { return !service->activityUploads().empty(); }));
    const fnd::Array events = service->activityUploads()[0];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["_eventName"].asString(), "kl_permissions_ui_launch");
    EXPECT_EQ(events[0]["permissions_requested"].asString(), "friends_birthday");
    EXPECT_EQ(events[1]["kl_dialog_outcome"].asString(), "Authorization cancelled");
}

// What the login page answers instead of a token.
TEST_F(KLSessionLoginTest, TheLoginPagesErrorsEndOrRestartTheLogin) {
    // Only service_disabled_use_browser restarts the login in the browser, which gives a second
    // opened URL and leaves the session opening. The other errors end the login with their
    // reasons.
    struct Case {
        const char* error;
        const char* code;
        bool restartedInTheBrowser;
        std::string reason;
    } cases[] = {
        {"service_disabled_use_browser", "1", true, ""},
        {"service_disabled", "2", false, KLErrorReason::loginNotCancelled()},
        {"access_denied", "200", false, KLErrorReason::userLoginCancelled()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ui::ApplicationTestApi::reset();
        ui::Application::shared().registerURLScheme("kl4242");
        KLSession::setActiveSession(nullptr);
        // The fake service's login page answers with this error and code instead of a token.
        service->setLoginError(std::make_pair(std::string(c.error), std::string(c.code)));
        std::optional<fnd::Error> error;
        KLSession::openActiveSessionWithReadPermissions(
            {}, true, [&](KLSession&, KLSessionState, const std::optional<fnd::Error>& e) { error = e; });
        std::shared_ptr<KLSession> session = KLSession::activeSession();
        // Follows the opened login URL against the fake service and gets the answer URL it sends
        // back, which the session then handles.
        std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
        ASSERT_TRUE(answer);
        EXPECT_TRUE(session->handleOpenURL(*answer));
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), c.restartedInTheBrowser ? 2u : 1u);
        EXPECT_EQ(session->state(),
                  c.restartedInTheBrowser ? KLSessionStateCreatedOpening : KLSessionStateClosedLoginFailed);
        EXPECT_EQ(reasonOf(error), c.reason);
        // A user cancel also carries the page's original error code.
        if (c.reason == KLErrorReason::userLoginCancelled()) {
            EXPECT_EQ(error->userInfo.get(KLErrorKey::loginFailedOriginalErrorCode()).asString(), "200");
        }
        session->close();
    }
    // The login error is cleared so that later tests of the fixture get tokens again.
    service->setLoginError(std::nullopt);
}

// Where no application keeps running for the browser, no login can start.
TEST_F(KLSessionLoginTest, WithoutARouteTheLoginFailsAtOnce) {
    // With multitasking off there is no login route, so the open returns false, fails the session
    // with loginNotCancelled and opens no URL.
    dev::Device::current().setMultitaskingSupported(false);
    std::optional<fnd::Error> error;
    EXPECT_FALSE(KLSession::openActiveSessionWithReadPermissions(
        {}, true, [&](KLSession&, KLSessionState, const std::optional<fnd::Error>& e) { error = e; }));
    EXPECT_EQ(KLSession::activeSession()->state(), KLSessionStateClosedLoginFailed);
    EXPECT_EQ(reasonOf(error), KLErrorReason::loginNotCancelled());
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

} // namespace
