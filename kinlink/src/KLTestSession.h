#pragma once

#include "kinlink/src/KLSession.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kinlink {

enum TestUserMode : int {
    // A new user for this session, deleted when the session closes.
    TestUserModePrivate = 0,
    // A user found by name among the application's test users, made once and kept.
    TestUserModeShared = 1,
};

// A session that logs in as a Graph test user of an application instead of a
// real person: it creates such a user (or reuses a shared one) with the
// application's own token and opens with the user's token. The application's
// id and secret come from the environment ("IOS_SDK_TEST_APP_ID",
// "IOS_SDK_TEST_APP_SECRET"; "IOS_SDK_MACHINE_UNIQUE_USER_KEY" optionally
// keeps shared users of machines apart); nothing of them is in the program.
class KLTestSession : public KLSession {
public:
    static std::shared_ptr<KLTestSession>
    sessionWithSharedUserWithPermissions(const std::vector<std::string>& permissions,
                                         std::optional<std::string> uniqueUserTag = std::nullopt);
    static std::shared_ptr<KLTestSession>
    sessionWithPrivateUserWithPermissions(const std::vector<std::string>& permissions);
    // Reads the environment (throws KLInvalidOperationException without an
    // id or a secret); no permissions become "email" and "publish_actions";
    // the session caches its token by hand (never on disk).
    static std::shared_ptr<KLTestSession>
    sessionForUnitTestingWithPermissions(const std::vector<std::string>& permissions, TestUserMode mode,
                                         std::optional<std::string> sessionUniqueUserTag);

    KLTestSession(Tag, std::string appID, std::string appSecret,
                  std::optional<std::string> machineUniqueUserTag,
                  std::optional<std::string> sessionUniqueUserTag, TestUserMode mode,
                  std::vector<std::string> permissions,
                  std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy);

    // Deletes a test user with the application's token, waiting for the
    // answer; true only for a 2xx answer "true" (anything else is logged).
    static bool deleteUnitTestUser(const std::string& userID, const std::string& accessToken);

    // "Perm" and the decimal digits of the number as letters (0 is "a" ...
    // 9 is "j").
    static std::string sharedIdentifierForHash(std::uint64_t hash);
    // A hash of the text that stays the same between runs and machines (FNV-1a).
    static std::uint64_t stableStringHash(const std::string& text);
    // Forgets the process's table of shared test users (tests).
    static void resetSharedTestUsers();

    const std::string& testAppID() const { return testAppID_; }
    const std::string& testAppSecret() const { return testAppSecret_; }
    // "<id>|<secret>".
    const std::string& appAccessToken() const { return appAccessToken_; }
    const std::optional<std::string>& testUserID() const { return testUserID_; }
    const std::optional<std::string>& machineUniqueUserTag() const { return machineUniqueUserTag_; }
    const std::optional<std::string>& sessionUniqueUserTag() const { return sessionUniqueUserTag_; }
    TestUserMode mode() const { return mode_; }
    bool forceAccessTokenRefresh() const { return forceAccessTokenRefresh_; }
    void setForceAccessTokenRefresh(bool force) { forceAccessTokenRefresh_ = force; }
    // The token's permissions, else those the session was made with, joined by ",".
    std::string permissionsString() const;
    std::string sharedTestUserIdentifier() const;

    bool transitionToState(KLSessionState state, std::optional<std::string> token,
                           std::optional<fnd::Date> expirationDate, bool shouldCache,
                           KLTokenLoginType loginType) override;
    bool shouldExtendAccessToken() override;

protected:
    void authorize(const std::vector<std::string>& permissions, KLSessionLoginBehavior behavior,
                   KLSessionDefaultAudience audience, bool isReauthorize) override;

private:
    void createNewTestUser();
    void fetchTestUsers();
    void findOrCreateSharedUser();
    void openWithToken(const std::string& token);
    void failLogin(const fnd::Error& error);

    std::string testAppID_;
    std::string testAppSecret_;
    std::string appAccessToken_;
    std::optional<std::string> testUserID_;
    std::optional<std::string> machineUniqueUserTag_;
    std::optional<std::string> sessionUniqueUserTag_;
    TestUserMode mode_;
    bool forceAccessTokenRefresh_ = false;
};

} // namespace kinlink
