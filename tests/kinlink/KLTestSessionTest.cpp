/*
 * Tests the test-session helper against a fake service that the fixture supplies. The first test
 * checks the pure hashing and naming helpers. The other tests open sessions and then inspect the
 * fake service's records of users, grants, requests and deletions. The fixture clears the
 * shared-user registry before and after each test, so no test sees users left by an earlier one.
 */
#include "kinlink/src/KLTestSession.h"

#include "kinlink/src/KLError.h"
#include "tests/kinlink/KinlinkServiceFixture.h"
#include "tests/support/ScopedVariable.h"

namespace kltest {
namespace {

using kinlink::KLTestSession;

using testsupport::ScopedVariable;

TEST(KLTestSessionIdentifierTest, DigitsBecomeLettersAfterPerm) {
    // Each decimal digit of the hash maps to a letter, 0 to a and 1 to b, so 1093 gives bajd after
    // the Perm prefix.
    EXPECT_EQ(KLTestSession::sharedIdentifierForHash(1093), "Permbajd");
    EXPECT_EQ(KLTestSession::sharedIdentifierForHash(0), "Perma");
    // The hash depends only on the text, not on how the string was built.
    EXPECT_EQ(KLTestSession::stableStringHash("email,publish_actions"),
              KLTestSession::stableStringHash(std::string("email,") + "publish_actions"));
    // FNV-1a of the empty text is its offset basis: the same on every run.
    EXPECT_EQ(KLTestSession::stableStringHash(""), 14695981039346656037ull);
}

class KLTestSessionTest : public KinlinkServiceTest {
protected:
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        // Clears shared users cached by an earlier test, so lookups start empty and must go
        // through the service.
        KLTestSession::resetSharedTestUsers();
    }
    void TearDown() override {
        KLTestSession::resetSharedTestUsers();
        KinlinkServiceTest::TearDown();
    }
    // Opens the session and waits for its login to end.
    std::vector<kinlink::KLSessionState> open(KLTestSession& session) {
        States states;
        session.openWithCompletionHandler(states.handler());
        // The handler records each state change, so a non-empty list means the login has reported
        // its outcome.
        EXPECT_TRUE(runUntil([&] { return !(*states).empty(); }));
        return *states;
    }

    // These point the session at the fake service's credentials while the fixture lives, and leave
    // the machine key unset.
    ScopedVariable appID{"IOS_SDK_TEST_APP_ID", std::string(testsupport::FakeKinlinkService::kAppID)};
    ScopedVariable appSecret{"IOS_SDK_TEST_APP_SECRET",
                             std::string(testsupport::FakeKinlinkService::kAppSecret)};
    ScopedVariable machine{"IOS_SDK_MACHINE_UNIQUE_USER_KEY", std::nullopt};
};

TEST_F(KLTestSessionTest, APrivateUserIsCreatedWithTheDefaultPermissionsAndDeletedOnClose) {
    auto session = KLTestSession::sessionWithPrivateUserWithPermissions({});
    // The application token is the app ID 4242 and the secret joined by a bar.
    EXPECT_EQ(session->appAccessToken(), "4242|" + std::string(testsupport::FakeKinlinkService::kAppSecret));
    EXPECT_EQ(open(*session), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateOpen});
    ASSERT_TRUE(session->testUserID());
    const std::string user = *session->testUserID();
    EXPECT_EQ(session->loginType(), kinlink::KLTokenLoginTypeTestUser);
    EXPECT_EQ(service->userOfToken(*session->accessToken()), user);
    // An empty permission list still yields email and publish_actions.
    EXPECT_EQ(service->grants(user), (std::set<std::string>{"email", "publish_actions"}));
    EXPECT_EQ(service->testUsers().count(user), 1u);
    // The application's token travels in the header, never in the request's URL.
    for (const auto& request : service->requests())
        EXPECT_EQ(request.target.find("fake-app-secret"), std::string::npos) << request.target;

    // The user's token really works against the service.
    Outcome me = send(kinlink::KLRequest::create(session, "me"));
    ASSERT_FALSE(me.error);
    EXPECT_EQ(me.json()["id"].asString(), user);

    session->close();
    EXPECT_EQ(service->deletedTestUsers(), std::vector<std::string>{user});
    EXPECT_TRUE(service->testUsers().empty());
}

TEST_F(KLTestSessionTest, SharedSessionsMeetOnTheSameUserUnlessTheirTagsDiffer) {
    auto first = KLTestSession::sessionWithSharedUserWithPermissions({"friends_birthday"});
    ASSERT_EQ(open(*first), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateOpen});
    auto second = KLTestSession::sessionWithSharedUserWithPermissions({"friends_birthday"});
    ASSERT_EQ(open(*second), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateOpen});
    EXPECT_EQ(first->testUserID(), second->testUserID());
    // A tag gives a separate shared user even when the permissions are equal.
    auto tagged = KLTestSession::sessionWithSharedUserWithPermissions({"friends_birthday"}, "other");
    ASSERT_EQ(open(*tagged), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateOpen});
    EXPECT_NE(tagged->testUserID(), first->testUserID());
    const auto users = service->testUsers();
    ASSERT_EQ(users.size(), 2u);
    // The shared user's name embeds the identifier derived from the hash.
    EXPECT_EQ(users.at(*first->testUserID()), "Shared " + first->sharedTestUserIdentifier() + " Testuser");

    // A new process finds the shared user by name among the application's test users.
    KLTestSession::resetSharedTestUsers();
    auto later = KLTestSession::sessionWithSharedUserWithPermissions({"friends_birthday"});
    ASSERT_EQ(open(*later), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateOpen});
    EXPECT_EQ(later->testUserID(), first->testUserID());
    // No third user is made, because the existing one is found and reused.
    EXPECT_EQ(service->testUsers().size(), 2u);

    // Shared users outlive their sessions.
    first->close();
    later->close();
    EXPECT_TRUE(service->deletedTestUsers().empty());
}

TEST_F(KLTestSessionTest, FailuresEndTheLoginAndAFailedDeletionIsNoSuccess) {
    // User creation fails on the server, so a private login ends as failed and records no user ID.
    service->setFault("4242/accounts/test-users", testsupport::FakeKinlinkService::serverError());
    auto session = KLTestSession::sessionWithPrivateUserWithPermissions({"email"});
    EXPECT_EQ(open(*session), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateClosedLoginFailed});
    EXPECT_FALSE(session->testUserID());

    // A malformed answer from the lookup query also fails a shared login.
    service->setFault("fql", testsupport::FakeKinlinkService::malformedJSON());
    auto shared = KLTestSession::sessionWithSharedUserWithPermissions({"email"});
    EXPECT_EQ(open(*shared), std::vector<kinlink::KLSessionState>{kinlink::KLSessionStateClosedLoginFailed});
    service->clearFaults();

    // Deletion reports false for an unknown user, for a wrong secret, and for an ID shaped like a
    // path.
    EXPECT_FALSE(KLTestSession::deleteUnitTestUser(
        "1001", "4242|" + std::string(testsupport::FakeKinlinkService::kAppSecret)));
    EXPECT_FALSE(KLTestSession::deleteUnitTestUser("90001", "4242|wrong-secret"));
    EXPECT_FALSE(KLTestSession::deleteUnitTestUser(
        "../x", "4242|" + std::string(testsupport::FakeKinlinkService::kAppSecret)));
}

TEST_F(KLTestSessionTest, WithoutTheApplicationsSecretNoSessionIsMade) {
    // An empty secret makes session creation throw before any login.
    ScopedVariable noSecret("IOS_SDK_TEST_APP_SECRET", std::string());
    EXPECT_THROW(KLTestSession::sessionWithPrivateUserWithPermissions({}),
                 kinlink::KLInvalidOperationException);
}

TEST_F(KLTestSessionTest, AForcedRefreshIsAskedForOnce) {
    auto session = KLTestSession::sessionWithPrivateUserWithPermissions({});
    session->setForceAccessTokenRefresh(true);
    // The first call consumes the forced flag, so the second returns false.
    EXPECT_TRUE(session->shouldExtendAccessToken());
    EXPECT_FALSE(session->shouldExtendAccessToken());
}

} // namespace
} // namespace kltest
