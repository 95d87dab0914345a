// The check for new Kinlink friends over the Kinlink client, against the
// fake service: it opens the session only from a usable cached token, never
// with a login screen, and gets the friends through it.

#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "model/NewEventsCheck.h"
#include "screens/event/KinlinkService.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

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

TEST_F(KinlinkCheckSessionTest, AnOpenSessionGivesTheFriends) {
    service->grant("1001", {"friends_birthday"});
    service->setFriends("1001", fnd::Array{fnd::Dictionary{{"id", "2001"}, {"name", "Eva Kral"}},
                                           fnd::Dictionary{{"id", "2002"}, {"name", "Jan Dvorak"}}});
    cacheToken({"friends_birthday"});
    auto session = morvaines::makeKinlinkCheckSession();
    ASSERT_EQ(open(*session), true);

    std::optional<fnd::Result<fnd::Value>> result;
    fnd::Dictionary parameters;
    parameters.set("fields", fnd::Value(morvaines::kKinlinkFriendsFields));
    session->startGraphRequest(morvaines::kKinlinkFriendsGraphPath, parameters, "GET",
                               [&](const fnd::Result<fnd::Value>& r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result) << result->error().localizedDescription();
    const fnd::Value& data = result->value().asDictionary().get("data");
    ASSERT_EQ(data.asArray().size(), 2u);
    EXPECT_EQ(data.asArray()[1].asDictionary().get("id").asString(), "2002");
}

} // namespace
