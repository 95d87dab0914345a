/*
 * Logs a session in as a test user of an application, using the application token "<id>|<secret>"
 * built in the constructor. A private login posts a new test user and opens with its token; when
 * the session later moves into a closed state, that user is deleted with a blocking request. A
 * shared login first fills a process-wide table of the application's test users with one FQL
 * multiquery. It then looks for a user whose name contains an identifier hashed from the
 * permissions and the two optional tags, and creates and records one when none matches. Every
 * login path ends in openWithToken or failLogin, which drive the base session's state transition.
 */
#include "kinlink/src/KLTestSession.h"

#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLConnection.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace kinlink {

namespace {

// The process's shared test users: id -> {"id", "access_token", "name"}.
// Made on the first shared login; several sessions may log in at once.
struct SharedTestUsers {
    // Guards the table, which is read and written both from authorize and from request callbacks.
    std::mutex mutex;
    // Disengaged means no shared login has started a fetch yet; engaged but empty means a fetch
    // was started or found nothing.
    std::optional<std::map<std::string, fnd::Dictionary>> table;
};

// A function-local static gives one instance per process, built on the first call.
SharedTestUsers& sharedTestUsers() {
    static SharedTestUsers users;
    return users;
}

// An unset variable and one set to the empty string are treated alike, so both count as missing.
std::optional<std::string> nonEmptyEnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// For example, {"email", "publish_actions"} gives "email,publish_actions", and an empty list gives
// "".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

// The text of an id given as a string or a number.
std::string idText(const fnd::Value& id) {
    return id.isString() ? id.asString() : id.description();
}

} // namespace

std::shared_ptr<KLTestSession>
KLTestSession::sessionWithSharedUserWithPermissions(const std::vector<std::string>& permissions,
                                                    std::optional<std::string> uniqueUserTag) {
    return sessionForUnitTestingWithPermissions(permissions, TestUserModeShared, std::move(uniqueUserTag));
}

std::shared_ptr<KLTestSession>
KLTestSession::sessionWithPrivateUserWithPermissions(const std::vector<std::string>& permissions) {
    return sessionForUnitTestingWithPermissions(permissions, TestUserModePrivate, std::nullopt);
}

std::shared_ptr<KLTestSession>
KLTestSession::sessionForUnitTestingWithPermissions(const std::vector<std::string>& permissions,
                                                    TestUserMode mode,
                                                    std::optional<std::string> sessionUniqueUserTag) {
    // Both values are needed before anything is built, so a missing one throws before any session
    // or request exists.
    std::optional<std::string> appID = nonEmptyEnvironmentValue("IOS_SDK_TEST_APP_ID");
    std::optional<std::string> appSecret = nonEmptyEnvironmentValue("IOS_SDK_TEST_APP_SECRET");
    if (!appID || !appSecret)
        throw KLInvalidOperationException(
            "KLTestSession: Missing App ID or Secret; ensure that you have an .xcconfig file at "
            "${REPO_ROOT}/src/tests/TestAppIdAndSecret.xcconfig containing your unit-testing Kinlink "
            "Application's ID and Secret in this format:\n\tIOS_SDK_TEST_APP_ID = // your app ID, e.g.: "
            "1234567890\n\tIOS_SDK_TEST_APP_SECRET = // your app secret, e.g.: 1234567890abcdef\nDo NOT "
            "release your app secret in your app, or commit it to a public repository.");
    std::vector<std::string> asked = permissions;
    // An empty permission list is replaced here; the shared identifier is then hashed from these
    // defaults.
    if (asked.empty())
        asked = {"email", "publish_actions"};
    // The machine tag is read from the environment on each call; absent or empty leaves it out of
    // the shared identifier.
    return std::make_shared<KLTestSession>(Tag{}, std::move(*appID), std::move(*appSecret),
                                           nonEmptyEnvironmentValue("IOS_SDK_MACHINE_UNIQUE_USER_KEY"),
                                           std::move(sessionUniqueUserTag), mode, std::move(asked),
                                           std::make_shared<KLSessionManualTokenCachingStrategy>());
}

// KLSession receives a copy of appID before testAppID_ takes it by move. appAccessToken_ is built
// from the two members, which are declared and so initialised before it.
KLTestSession::KLTestSession(Tag tag, std::string appID, std::string appSecret,
                             std::optional<std::string> machineUniqueUserTag,
                             std::optional<std::string> sessionUniqueUserTag, TestUserMode mode,
                             std::vector<std::string> permissions,
                             std::shared_ptr<KLSessionTokenCachingStrategy> tokenCachingStrategy)
    : KLSession(tag, appID, std::move(permissions), KLSessionDefaultAudienceNone, std::string(),
                std::move(tokenCachingStrategy)),
      testAppID_(std::move(appID)), testAppSecret_(std::move(appSecret)),
      appAccessToken_(testAppID_ + "|" + testAppSecret_),
      machineUniqueUserTag_(std::move(machineUniqueUserTag)),
      sessionUniqueUserTag_(std::move(sessionUniqueUserTag)), mode_(mode) {
    // The application token never reaches a log, whatever is logged.
    KLLogger::registerStringToReplace(appAccessToken_, std::string(KLLogger::kAccessTokenReplacement));
}

std::string KLTestSession::permissionsString() const {
    return joined(permissions());
}

std::uint64_t KLTestSession::stableStringHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// For example, hash 305 gives the digits 3, 0, 5 and so "Permdaf"; the result holds no digits at
// all.
std::string KLTestSession::sharedIdentifierForHash(std::uint64_t hash) {
    std::string identifier = "Perm";
    for (char digit : std::to_string(hash))
        identifier += static_cast<char>('a' + (digit - '0'));
    return identifier;
}

// An absent tag contributes 0, which leaves the XOR unchanged. The permission text keeps its
// order, so the same permissions listed in another order give another identifier and another
// shared user.
std::string KLTestSession::sharedTestUserIdentifier() const {
    const std::uint64_t machine = machineUniqueUserTag_ ? stableStringHash(*machineUniqueUserTag_) : 0;
    const std::uint64_t session = sessionUniqueUserTag_ ? stableStringHash(*sessionUniqueUserTag_) : 0;
    return sharedIdentifierForHash(stableStringHash(permissionsString()) ^ machine ^ session);
}

// The next shared login then fetches the application's test users again.
void KLTestSession::resetSharedTestUsers() {
    SharedTestUsers& users = sharedTestUsers();
    std::lock_guard lock(users.mutex);
    users.table.reset();
}

// ---------------------------------------------------------------- logging in

void KLTestSession::authorize(const std::vector<std::string>&, KLSessionLoginBehavior,
                              KLSessionDefaultAudience, bool isReauthorize) {
    // No request is made; the session completes with the token and expiry it already has.
    if (isReauthorize) {
        // A test user has every permission it asks for.
        completeReauthorize(accessToken(), expirationDate(), std::nullopt);
        return;
    }
    if (mode_ == TestUserModePrivate) {
        createNewTestUser();
        return;
    }
    // The table is engaged under the lock, so only the first shared login in the process fetches;
    // later ones search the table as it stands at that moment.
    bool fetch = false;
    {
        SharedTestUsers& users = sharedTestUsers();
        std::lock_guard lock(users.mutex);
        if (!users.table) {
            users.table.emplace();
            fetch = true;
        }
    }
    // The fetch starts outside the lock because its callback takes the same mutex.
    if (fetch)
        fetchTestUsers();
    else
        findOrCreateSharedUser();
}

void KLTestSession::createNewTestUser() {
    KLRequestParameters parameters{{"installed", "true"},
                                   {"permissions", permissionsString()},
                                   {"method", "post"},
                                   {"access_token", appAccessToken_}};
    // The name carries the shared identifier, and findOrCreateSharedUser later finds the user by
    // searching names for that text.
    if (mode_ == TestUserModeShared)
        parameters.set("name", "Shared " + sharedTestUserIdentifier() + " Testuser");
    auto request =
        KLRequest::create(nullptr, testAppID_ + "/accounts/test-users", std::move(parameters), "POST");
    // The callback holds a shared pointer, keeping the session alive until the answer arrives.
    auto self = std::static_pointer_cast<KLTestSession>(shared_from_this());
    auto connection = KLRequestConnection::create();
    connection->addRequest(request, [self](KLRequestConnection&, const KLGraphItem& result,
                                           const std::optional<fnd::Error>& error) {
        if (error) {
            fnd::log(fnd::LogLevel::Error,
                     "Error: [KLSession createNewTestUserAndRename:] failed with error: " +
                         error->localizedDescription());
            self->failLogin(*error);
            return;
        }
        const fnd::Value answer = result.jsonValue();
        const fnd::Value& token = answer["access_token"];
        const fnd::Value& id = answer["id"];
        // An answer lacking a string token or id, or whose id KLUtility::isPlainGraphID rejects,
        // fails the login with an unrecognised-response error.
        if (!token.isString() || !id.isString() || !KLUtility::isPlainGraphID(id.asString())) {
            self->failLogin(self->errorLoginFailedWithReason(klPrefixed("UnitTestResponseUnrecognized"),
                                                             std::nullopt, std::nullopt));
            return;
        }
        // Set in both modes; in private mode it is the user that transitionToState deletes on
        // close.
        self->testUserID_ = id.asString();
        if (self->mode_ == TestUserModeShared) {
            SharedTestUsers& users = sharedTestUsers();
            std::lock_guard lock(users.mutex);
            // The table may have been reset while the request ran, so it is re-created before the
            // new user is recorded.
            if (!users.table)
                users.table.emplace();
            (*users.table)[id.asString()] =
                fnd::Dictionary{{"id", id},
                                {"access_token", token},
                                {"name", "Shared " + self->sharedTestUserIdentifier() + " Testuser"}};
        }
        self->openWithToken(token.asString());
    });
    connection->start();
}

void KLTestSession::fetchTestUsers() {
    // The second query reads the first one's ids through "#test_accounts"; the callback expects
    // the results in this order, accounts at index 0 and users at index 1.
    const fnd::Dictionary queries{
        {"test_accounts", "SELECT id,access_token FROM test_account WHERE app_id = " + testAppID_},
        {"users", "SELECT uid,name FROM user WHERE uid IN (SELECT id FROM #test_accounts)"}};
    KLJSON codec;
    fnd::Result<std::string> q = codec.stringWithObject(fnd::Value(queries));
    // If encoding fails, "{}" is sent instead, and the answer then fails the shape check in the
    // callback.
    auto request = KLRequest::create(
        nullptr, "fql",
        KLRequestParameters{{"q", q ? *q : std::string("{}")}, {"access_token", appAccessToken_}});
    auto self = std::static_pointer_cast<KLTestSession>(shared_from_this());
    auto connection = KLRequestConnection::create();
    connection->addRequest(request, [self](KLRequestConnection&, const KLGraphItem& result,
                                           const std::optional<fnd::Error>& error) {
        // A failed request yields a null value, which fails the shape check, and its error becomes
        // the underlying error of the login failure.
        const fnd::Value answer = error ? fnd::Value() : result.jsonValue();
        const fnd::Value& data = answer["data"];
        // Exactly two entries are required, and each must carry an array "fql_result_set".
        const bool usable = data.isArray() && data.asArray().size() == 2 &&
                            data.asArray()[0]["fql_result_set"].isArray() &&
                            data.asArray()[1]["fql_result_set"].isArray();
        if (!usable) {
            // Reported through the login rather than thrown from a run-loop callback.
            self->failLogin(self->errorLoginFailedWithReason(
                std::string("KLTestSession encountered an error"), std::nullopt, error));
            return;
        }
        {
            SharedTestUsers& users = sharedTestUsers();
            std::lock_guard lock(users.mutex);
            if (!users.table)
                users.table.emplace();
            // Rows are keyed by id text; rows that are not dictionaries are skipped, and an id
            // already present is overwritten.
            for (const fnd::Value& account : data.asArray()[0]["fql_result_set"].asArray())
                if (account.isDictionary())
                    (*users.table)[idText(account["id"])] = account.asDictionary();
            // A name is added only to an account already in the table; user rows with no matching
            // account are ignored.
            for (const fnd::Value& user : data.asArray()[1]["fql_result_set"].asArray()) {
                auto entry = users.table->find(idText(user["uid"]));
                if (entry != users.table->end())
                    entry->second.set("name", user["name"]);
            }
        }
        self->findOrCreateSharedUser();
    });
    connection->start();
}

void KLTestSession::findOrCreateSharedUser() {
    // A user matches when its name contains the identifier as a substring and its token is a
    // non-empty string. Since the map is ordered by id, the match with the lowest id wins.
    const std::string identifier = sharedTestUserIdentifier();
    std::optional<std::pair<std::string, std::string>> found;
    {
        SharedTestUsers& users = sharedTestUsers();
        std::lock_guard lock(users.mutex);
        if (users.table)
            for (const auto& [id, entry] : *users.table) {
                const fnd::Value& name = entry.get("name");
                const fnd::Value& token = entry.get("access_token");
                if (name.isString() && name.asString().find(identifier) != std::string::npos &&
                    token.isString() && !token.asString().empty()) {
                    // The id and token are copied out under the lock so that creating or opening
                    // runs after the mutex is released.
                    found.emplace(idText(entry.get("id")), token.asString());
                    break;
                }
            }
    }
    if (!found) {
        createNewTestUser();
        return;
    }
    testUserID_ = found->first;
    openWithToken(found->second);
}

void KLTestSession::openWithToken(const std::string& token) {
    // The test user's token is given an expiry in the distant future and is not cached.
    transitionAndCallHandler(KLSessionStateOpen, std::nullopt, token, kKLDistantFuture, false,
                             KLTokenLoginTypeTestUser);
}

void KLTestSession::failLogin(const fnd::Error& error) {
    transitionAndCallHandler(KLSessionStateClosedLoginFailed, error, std::nullopt, std::nullopt, false,
                             KLTokenLoginTypeNone);
}

// ---------------------------------------------------------------- closing

bool KLTestSession::transitionToState(KLSessionState state, std::optional<std::string> token,
                                      std::optional<fnd::Date> expirationDate, bool shouldCache,
                                      KLTokenLoginType loginType) {
    const std::optional<std::string> userBefore = testUserID_;
    const bool moved =
        KLSession::transitionToState(state, std::move(token), expirationDate, shouldCache, loginType);
    // Deletion needs a completed move into any state with the closed bit, a private session, and a
    // user. Clearing testUserID_ afterwards keeps a second close from deleting again.
    if (moved && (state & KLSessionStateClosedBit) != 0 && mode_ == TestUserModePrivate && userBefore) {
        // This call blocks until the delete request answers.
        deleteUnitTestUser(*userBefore, appAccessToken_);
        testUserID_.reset();
    }
    return moved;
}

bool KLTestSession::deleteUnitTestUser(const std::string& userID, const std::string& accessToken) {
    // Either value empty returns false without sending a request or logging anything.
    if (userID.empty() || accessToken.empty())
        return false;
    if (!KLUtility::isPlainGraphID(userID)) {
        fnd::log(fnd::LogLevel::Error,
                 "KLSession !delete test user with id:" + userID + " error:not a Graph id");
        return false;
    }
    auto request = KLRequest::create(
        nullptr, userID, KLRequestParameters{{"method", "delete"}, {"access_token", accessToken}});
    auto connection = KLRequestConnection::create();
    // The connection is never started; it only builds the URL request, which is then sent
    // synchronously, so the empty handler is never reached.
    connection->addRequest(request,
                           [](KLRequestConnection&, const KLGraphItem&, const std::optional<fnd::Error>&) {});
    net::URLResponse response;
    fnd::Result<fnd::Data> body =
        net::URLConnection::sendSynchronousRequest(connection->urlRequest(), &response);
    const std::string text = body ? std::string(body->begin(), body->end()) : std::string();
    // For example, a 200 whose body is "true" returns true, while a 200 with "false" or any 4xx is
    // logged and returns false.
    if (body && response.statusCode() / 100 == 2 && text == "true")
        return true;
    fnd::log(fnd::LogLevel::Error, "KLSession !delete test user with id:" + userID +
                                       " error:" + (body ? text : body.error().localizedDescription()));
    return false;
}

bool KLTestSession::shouldExtendAccessToken() {
    // The flag is cleared on each read, so setting it forces only the next check.
    const bool forced = forceAccessTokenRefresh_;
    forceAccessTokenRefresh_ = false;
    return forced || KLSession::shouldExtendAccessToken();
}

} // namespace kinlink
