#pragma once

#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "tests/kinlink/KinlinkTestSupport.h"
#include "tests/support/kinlink/FakeKinlinkService.h"
#include "tests/support/kinlink/HeadlessBrowser.h"
#include "tests/support/kinlink/KLRequestConnectionTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kltest {

// What a request's handler was told.
struct Outcome {
    bool called = false;
    int calls = 0;
    kinlink::KLGraphItem result;
    std::optional<fnd::Error> error;

    kinlink::KLRequestHandler handler() {
        return [this](kinlink::KLRequestConnection&, const kinlink::KLGraphItem& r,
                      const std::optional<fnd::Error>& e) {
            called = true;
            ++calls;
            result = r;
            error = e;
        };
    }
    fnd::Value json() const { return result.jsonValue(); }
};

// The library against the fake service: the standard login routes, the
// application's URL openings recorded (the test plays the browser), dialogs
// in a headless web view, two users ("1001" Jana, "1002" Petr).
class KinlinkServiceTest : public KinlinkFixture {
protected:
    void SetUp() override {
        KinlinkFixture::SetUp();
        ui::ApplicationTestApi::reset();
        service = std::make_unique<testsupport::FakeKinlinkService>(home.path());
        service->configureClient();
        service->addUser("1001", "Jana Nováková");
        service->addUser("1002", "Petr Svoboda");
        kinlink::KLSession::setServices(kinlink::KLSessionServices::standard());
        kinlink::KLLoginViews::install();
        kinlink::KLDialog::setWebViewFactory(testsupport::makeHeadlessWebView);
        kinlink::KLInsights::resetForTesting();
        kinlink::KLSettings::setShouldAutoPublishInstall(false);
        kinlink::KLSettings::setClientToken(std::nullopt);
    }

    void TearDown() override {
        // Every request a test started is answered before the service goes:
        // none outlives the test.
        EXPECT_TRUE(runUntil([] { return kinlink::KLRequestConnectionTestApi::running() == 0; }))
            << "requests still out at the end of the test";
        fnd::RunLoop::main().runUntilIdle();
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLDialog::setWebViewFactory(nullptr);
        kinlink::KLInsights::resetForTesting();
        kinlink::KLSettings::setShouldAutoPublishInstall(true);
        kinlink::KLSettings::setClientToken(std::nullopt);
        service.reset();
        testsupport::FakeKinlinkService::restoreClient();
        ui::ApplicationTestApi::reset();
        KinlinkFixture::TearDown();
    }

    // Waits for what the fake service answers: at once on a quiet machine,
    // the long bound only for a loaded one (the sanitizers on two cores).
    static bool runUntil(const std::function<bool()>& done, double seconds = 30) {
        return fnd::RunLoop::main().runUntil(done, seconds);
    }
    // What a session's open handler was told; the handler owns it, so a
    // session closed later still has somewhere to write.
    struct States {
        std::shared_ptr<std::vector<kinlink::KLSessionState>> list =
            std::make_shared<std::vector<kinlink::KLSessionState>>();
        kinlink::KLSessionStateHandler handler() const {
            return [list = list](kinlink::KLSession&, kinlink::KLSessionState s,
                                 const std::optional<fnd::Error>&) { list->push_back(s); };
        }
        const std::vector<kinlink::KLSessionState>& operator*() const { return *list; }
    };

    static std::string lastOpenedURL() {
        const std::vector<std::string>& opened = ui::Application::shared().openedURLs();
        return opened.empty() ? std::string() : opened.back();
    }

    // Logs `user` in through the browser route with the application's
    // scheme registered: the test is the browser and hands the answer back.
    std::shared_ptr<kinlink::KLSession> logIn(const std::string& user,
                                              const std::vector<std::string>& permissions = {}) {
        ui::Application::shared().registerURLScheme("kl4242");
        service->setBrowserUser(user);
        // The session outlives this call: its handler writes to what it owns.
        auto states = std::make_shared<std::vector<kinlink::KLSessionState>>();
        kinlink::KLSession::openActiveSessionWithReadPermissions(
            permissions, true,
            [states](kinlink::KLSession&, kinlink::KLSessionState s, const std::optional<fnd::Error>&) {
                states->push_back(s);
            });
        std::optional<std::string> answer = testsupport::followInBrowser(lastOpenedURL());
        EXPECT_TRUE(answer);
        std::shared_ptr<kinlink::KLSession> session = kinlink::KLSession::activeSession();
        EXPECT_TRUE(answer && session->handleOpenURL(*answer));
        EXPECT_EQ(*states, std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateOpen});
        return session;
    }

    // Sends the request alone and waits for its handler.
    Outcome send(std::shared_ptr<kinlink::KLRequest> request,
                 double timeout = kinlink::KLRequestConnection::kDefaultTimeout) {
        Outcome outcome;
        auto connection = kinlink::KLRequestConnection::create(timeout);
        connection->addRequest(std::move(request), outcome.handler());
        connection->start();
        EXPECT_TRUE(runUntil([&] { return outcome.called; }));
        return outcome;
    }

    std::unique_ptr<testsupport::FakeKinlinkService> service;
};

} // namespace kltest
