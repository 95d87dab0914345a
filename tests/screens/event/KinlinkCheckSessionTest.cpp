// The check for new Kinlink friends over the Kinlink client, against the
// fake service: it opens the session only from a usable cached token, never
// with a login screen, and reads every page of the friends through it.

#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "model/Contact.h"
#include "model/ModelTypes.h"
#include "model/NewEventsCheck.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "screens/event/KinlinkService.h"
#include "screens/settings/KinlinkLogin.h"
#include "tests/kinlink/KinlinkServiceFixture.h"
#include "tests/support/kinlink/HeadlessBrowser.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace kinlink;

class KinlinkCheckSessionTest : public kltest::KinlinkServiceTest {
protected:
    // A token of Jana's (user 1001) in the cache as an earlier run left it.
    void cacheToken(std::vector<std::string> permissions) {
        KLSessionTokenCachingStrategy::defaultInstance()->cacheKLAccessTokenData(KLAccessTokenData(
            service->issueToken("1001"), std::move(permissions), now.addingTimeInterval(3600),
            KLTokenLoginTypeBrowser, now.addingTimeInterval(-100)));
    }
    // What opening the session answered (nullopt: nothing yet).
    std::optional<bool> open(morvaines::KinlinkCheckSession& session) {
        std::optional<bool> answer;
        int calls = 0;
        session.openActiveSessionWithoutLoginUI({"friends_birthday"}, [&](bool open) {
            answer = open;
            ++calls;
        });
        runUntil([&] { return answer.has_value(); }, 5);
        EXPECT_LE(calls, 1);
        return answer;
    }
};

TEST_F(KinlinkCheckSessionTest, WithoutAUsableTokenNothingOpensAndNoLoginShows) {
    auto session = morvaines::makeKinlinkCheckSession();
    KLSessionTokenCachingStrategy::defaultInstance()->clearToken();
    EXPECT_EQ(open(*session), false);
    cacheToken({"email"});
    EXPECT_EQ(open(*session), false) << "a token without the friends' birthdays";
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty()) << "no login was started";
}

// Forty friends of Jana's on pages of seven, each linked to a contact of
// the book; the book's check asks the client.
class KinlinkFriendsCheckTest : public KinlinkCheckSessionTest {
protected:
    void SetUp() override {
        KinlinkCheckSessionTest::SetUp();
        service->setPageSize(7);
        service->grant("1001", {"friends_birthday"});
        for (int i = 0; i < 40; ++i)
            ids.push_back(std::to_string(2000 + i));
        setFriends(ids);
        cacheToken({"friends_birthday"});

        book = &morvaines::ZoveVizeTestApi::makeSharedBook();
        book->initializeBook();
        ASSERT_TRUE(runUntil([&] { return book->loaded(); }, 60));
        auto context = book->mainThreadContext();
        context->performAndWait([&] {
            for (const std::string& id : ids) {
                auto contact =
                    context->insertNewObject<morvaines::Contact>(morvaines::kContactEntity).value();
                contact->setFirstName("Friend");
                contact->setLastName(id);
                contact->setSource(morvaines::ContactSourceKinlink);
                contact->setKlID(id);
            }
            ASSERT_TRUE(context->save());
        });
        book->updateSettings([](fnd::Dictionary& s) {
            morvaines::setSettingBool(s, morvaines::kSettingKinlinkSynced, true);
            morvaines::setSettingBool(s, morvaines::kSettingKinlinkSyncEnabled, true);
        });
        book->setKinlinkCheckSession(morvaines::makeKinlinkCheckSession());
    }

    void TearDown() override {
        morvaines::ZoveVizeTestApi::resetSharedBook();
        KinlinkCheckSessionTest::TearDown();
    }

    void setFriends(const std::vector<std::string>& friendIDs) {
        fnd::Array friends;
        for (const std::string& id : friendIDs)
            friends.push_back(fnd::Dictionary{{"id", id}, {"name", "Friend " + id}});
        service->setFriends("1001", std::move(friends));
    }

    // Runs the book's Kinlink check to its end; the flag it left.
    bool check() {
        book->checkForNewKinlinkEvents();
        EXPECT_TRUE(runUntil([&] { return book->newEventsChecksRunning() == 0; }, 30));
        fnd::RunLoop::main().runUntilIdle();
        return morvaines::settingBool(book->settings(), morvaines::kSettingKinlinkEventChanges);
    }

    std::size_t friendsPagesAsked() const {
        const auto calls = service->graphCalls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "GET me/friends"));
    }

    std::vector<std::string> ids;
    morvaines::ZoveVize* book = nullptr;
};

TEST_F(KinlinkFriendsCheckTest, EveryPageIsReadAndAFailedPageGivesNoAnswer) {
    // Every friend known: nothing to sync, though only seven came on the first page.
    EXPECT_FALSE(check());
    EXPECT_EQ(friendsPagesAsked(), 6u);

    // A later page fails: no answer, never the first page taken for the whole list.
    auto fault = testsupport::FakeKinlinkService::serverError();
    fault.laterPagesOnly = true;
    service->setFault("me/friends", fault);
    EXPECT_FALSE(check());
    EXPECT_FALSE(morvaines::settingBool(book->settings(), morvaines::kSettingCheckForNewShowBadge));
    service->clearFaults();

    // Three friends on the last page are new: the client hands all forty on,
    // the three among them, and the check says so.
    std::vector<std::string> changed = ids;
    for (std::size_t i = 37; i < 40; ++i)
        changed[i] = std::to_string(3000 + i);
    setFriends(changed);
    auto session = morvaines::makeKinlinkCheckSession();
    ASSERT_EQ(open(*session), true);
    std::optional<fnd::Result<fnd::Array>> friends;
    session->startFriendsRequest([&](fnd::Result<fnd::Array> r) { friends = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return friends.has_value(); }));
    ASSERT_TRUE(*friends) << friends->error().localizedDescription();
    ASSERT_EQ((*friends)->size(), 40u);
    const std::size_t unknown = static_cast<std::size_t>(
        std::count_if((*friends)->begin(), (*friends)->end(), [&](const fnd::Value& f) {
            return std::find(ids.begin(), ids.end(), f["id"].asString()) == ids.end();
        }));
    EXPECT_EQ(unknown, 3u);
    EXPECT_TRUE(check());
    EXPECT_TRUE(morvaines::settingBool(book->settings(), morvaines::kSettingCheckForNewShowBadge));
}

// The way into the friends sync from a screen: the login in the browser,
// then the friends' birthdays asked for; `ready` once both are granted, an
// error alert on a refused login, nothing for a screen that has gone.
TEST_F(KinlinkCheckSessionTest, TheFriendsSyncOpensOnlyOnceLoginAndPermissionAreGranted) {
    ui::Application::shared().registerURLScheme("kl4242");
    struct Case {
        const char* name;
        bool refuseLogin;
        bool dropScreen;
        int ready;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {
        {"granted", false, false, 1, {}},
        {"the login refused", true, false, 0, {"Error"}},
        {"the screen gone meanwhile", true, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kinlink::KLSession::setActiveSession(nullptr);
        KLSessionTokenCachingStrategy::defaultInstance()->clearToken();
        ui::ApplicationTestApi::removeAllPanels();
        service->setBrowserUser(std::string("1001"));
        service->setLoginError(c.refuseLogin ? std::make_optional(std::make_pair(std::string("access_denied"),
                                                                                 std::string("200")))
                                             : std::nullopt);
        auto screen = std::make_shared<ui::ViewController>();
        int ready = 0;
        std::size_t followed = ui::Application::shared().openedURLs().size();
        morvaines::openKinlinkForFriendsSync(screen, [&] { ++ready; });
        if (c.dropScreen)
            screen.reset();
        // Plays the browser for every page the application opens.
        runUntil(
            [&] {
                const std::vector<std::string>& opened = ui::Application::shared().openedURLs();
                while (followed < opened.size())
                    if (std::optional<std::string> answer = testsupport::followInBrowser(opened[followed++]))
                        kinlink::KLSession::activeSession()->handleOpenURL(*answer);
                return ready > 0 || !ui::AlertView::visibleAlerts().empty();
            },
            c.ready || !c.alerts.empty() ? 10 : 1);
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_EQ(ready, c.ready);
        std::vector<std::string> alerts;
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alerts.push_back(alert->title());
        EXPECT_EQ(alerts, c.alerts);
        if (c.ready) {
            const auto permissions = kinlink::KLSession::activeSession()->permissions();
            EXPECT_NE(std::find(permissions.begin(), permissions.end(), "friends_birthday"),
                      permissions.end());
        }
    }
    ui::ApplicationTestApi::removeAllPanels();
}

// A second ask for the friends' birthdays while the first's page is still
// in the browser (a double tap) leaves the answer to the first: granted
// once, no error.
TEST_F(KinlinkCheckSessionTest, ASecondAskWhileTheFirstIsOutIsAnsweredByTheFirst) {
    ui::Application::shared().registerURLScheme("kl4242");
    service->setBrowserUser(std::string("1001"));
    cacheToken({"email"});
    // The session keeps its handler for its later changes (its close at
    // the end of the test too): what it writes outlives the test's frame.
    auto opened = std::make_shared<bool>(false);
    ASSERT_TRUE(kinlink::KLSession::openActiveSessionWithReadPermissions(
        {}, false, [opened](kinlink::KLSession&, kinlink::KLSessionState state, const std::optional<fnd::Error>&) {
            *opened = state == kinlink::KLSessionStateOpen;
        }));
    ASSERT_TRUE(runUntil([&] { return *opened; }, 5));
    int granted = 0, failed = 0;
    for (int ask = 0; ask < 2; ++ask)
        morvaines::requestKinlinkBirthdayPermission([&] { ++granted; },
                                                    [&](const std::optional<fnd::Error>&) { ++failed; });
    std::size_t followed = 0;
    runUntil(
        [&] {
            const std::vector<std::string>& pages = ui::Application::shared().openedURLs();
            while (followed < pages.size())
                if (std::optional<std::string> answer = testsupport::followInBrowser(pages[followed++]))
                    kinlink::KLSession::activeSession()->handleOpenURL(*answer);
            return granted + failed > 0;
        },
        10);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(followed, 1u) << "one permission page";
    ui::ApplicationTestApi::removeAllPanels();
}

} // namespace
