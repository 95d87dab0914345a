/*
 * Exercises how access-token data is built from raw strings, login URLs and cached dictionaries,
 * and how the caching strategies store and restore it. Equality and hashing are checked to ignore
 * the order of permissions. The dictionary (cached) form is checked for its exact key order and
 * for the keys it leaves out. The default strategy is shown to split the secret token into the
 * keychain and the other fields into the defaults file. Clear-text migration, keychain failure,
 * the null cache and the manual strategy are each checked against the fixture's adjustable `now`.
 */
#include "kinlink/src/KLAccessTokenData.h"

#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"
#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "platform/foundation/PropertyList.h"
#include "tests/kinlink/KinlinkTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kinlink::KLAccessTokenData;
using kinlink::KLSessionTokenCachingStrategy;
namespace key = kinlink::KLTokenInformationKey;

class KLAccessTokenDataTest : public kltest::KinlinkFixture {};

TEST_F(KLAccessTokenDataTest, MadeFromStringsAndLoginURLs) {
    // Whitespace alone gives no token, but a token with spaces around it is kept exactly as given
    // and is not trimmed.
    EXPECT_FALSE(
        KLAccessTokenData::createTokenFromString(" \t\n", {}, {}, kinlink::KLTokenLoginTypeNone, {}));
    auto padded =
        KLAccessTokenData::createTokenFromString(" tok ", {}, {}, kinlink::KLTokenLoginTypeBrowser, {});
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->accessToken(), " tok ");
    // With no expiry given, the token never expires, and the missing refresh date becomes the
    // creation time.
    EXPECT_EQ(padded->expirationDate(), kinlink::kKLDistantFuture);
    EXPECT_EQ(padded->refreshDate(), now);
    EXPECT_EQ(padded->description(), " tok ");

    // The scheme joins "kl", the app id and the suffix, so "kl4242free" matches app "4242" with
    // suffix "free"; fragment values are percent-decoded (AB%2BC gives AB+C) and expires_in=3600
    // gives now + 3600.
    auto fromURL = KLAccessTokenData::createTokenFromKinlinkURL(
        "kl4242free://authorize#access_token=AB%2BC&expires_in=3600", "4242", "free");
    ASSERT_TRUE(fromURL);
    EXPECT_EQ(fromURL->accessToken(), "AB+C");
    EXPECT_EQ(fromURL->expirationDate(), now.addingTimeInterval(3600));
    EXPECT_EQ(fromURL->loginType(), kinlink::KLTokenLoginTypeKinlinkApp);
    EXPECT_FALSE(fromURL->permissions());
    // Parameters in the query are read as well, and expires_in=0 means the token never expires.
    auto fromQuery = KLAccessTokenData::createTokenFromKinlinkURL(
        "kl4242://authorize?access_token=Q&expires_in=0", "4242", "");
    ASSERT_TRUE(fromQuery);
    EXPECT_EQ(fromQuery->expirationDate(), kinlink::kKLDistantFuture);
    // A scheme carrying another app id is refused outright.
    EXPECT_FALSE(
        KLAccessTokenData::createTokenFromKinlinkURL("kl999://authorize#access_token=X", "4242", ""));
}

TEST_F(KLAccessTokenDataTest, EqualityHashAndTheCachedForm) {
    fnd::Date expiry = now.addingTimeInterval(100);
    // a and b differ only in the order of their permissions, yet compare equal and hash alike; c,
    // with only one of the permissions, does not compare equal.
    KLAccessTokenData a("T", std::vector<std::string>{"email", "friends_birthday"}, expiry,
                        kinlink::KLTokenLoginTypeBrowser, now);
    KLAccessTokenData b("T", std::vector<std::string>{"friends_birthday", "email"}, expiry,
                        kinlink::KLTokenLoginTypeBrowser, now);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    KLAccessTokenData c("T", std::vector<std::string>{"email"}, expiry, kinlink::KLTokenLoginTypeBrowser,
                        now);
    EXPECT_FALSE(a == c);

    fnd::Dictionary d = a.dictionary();
    // The cached form lists its keys in exactly this order, so the comparison fails on any
    // reordering.
    EXPECT_EQ(d.keys(), (std::vector<std::string>{key::token(), key::expirationDate(), key::loginType(),
                                                  key::refreshDate(), key::permissions()}));
    EXPECT_TRUE(key::token().starts_with("org.morvaines.kinlink:"));
    // Permissions and refresh date left empty are left out of the dictionary, not stored as empty
    // values.
    KLAccessTokenData bare("T", std::nullopt, expiry, kinlink::KLTokenLoginTypeNone, std::nullopt);
    EXPECT_FALSE(bare.dictionary().contains(key::permissions()));
    EXPECT_FALSE(bare.dictionary().contains(key::refreshDate()));
}

TEST_F(KLAccessTokenDataTest, CachedFormsThatLoadAndThatDoNot) {
    fnd::Date later = now.addingTimeInterval(60);
    struct Case {
        const char* name;
        fnd::Dictionary info;
        bool valid;
        kinlink::KLTokenLoginType loginType;
    };
    // The loginType value 3 maps to Browser; the older isKinlinkLogin flag gives KinlinkApp only
    // when no loginType is present, and an explicit loginType wins over the flag. An empty token,
    // a text expiry or a missing token makes the entry invalid.
    const std::vector<Case> cases = {
        {"complete",
         {{key::token(), "T"}, {key::expirationDate(), later}, {key::loginType(), 3}},
         true,
         kinlink::KLTokenLoginTypeBrowser},
        {"older Kinlink-login flag",
         {{key::token(), "T"}, {key::expirationDate(), later}, {key::isKinlinkLogin(), true}},
         true,
         kinlink::KLTokenLoginTypeKinlinkApp},
        {"flag with a login type",
         {{key::token(), "T"},
          {key::expirationDate(), later},
          {key::loginType(), 3},
          {key::isKinlinkLogin(), true}},
         true,
         kinlink::KLTokenLoginTypeBrowser},
        {"empty token", {{key::token(), ""}, {key::expirationDate(), later}}, false, {}},
        {"expiry as text", {{key::token(), "T"}, {key::expirationDate(), "2030-01-01"}}, false, {}},
        {"no token", {{key::expirationDate(), later}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KLSessionTokenCachingStrategy::isValidTokenInformation(c.info), c.valid);
        // Only valid entries are loaded, because the result of createTokenFromDictionary is
        // dereferenced without a check.
        if (c.valid) {
            EXPECT_EQ(KLAccessTokenData::createTokenFromDictionary(c.info)->loginType(), c.loginType);
        }
    }
}

TEST_F(KLAccessTokenDataTest, DefaultStrategyKeepsTheTokenInTheKeychainOnly) {
    KLSessionTokenCachingStrategy strategy;
    KLAccessTokenData token("EAAB-secret-token", std::vector<std::string>{"friends_birthday"},
                            now.addingTimeInterval(5000), kinlink::KLTokenLoginTypeBrowser, std::nullopt);
    strategy.cacheKLAccessTokenData(token);

    // Only the non-secret fields are in the defaults file.
    std::string defaults = defaultsFileText();
    // The defaults file names the entry key but never holds the token text; the token bytes live
    // in a generic-password keychain item with service "org.morvaines.kinlink" and account
    // "KLAccessTokenInformationKey".
    EXPECT_NE(defaults.find("KLAccessTokenInformationKey"), std::string::npos);
    EXPECT_EQ(defaults.find("EAAB-secret-token"), std::string::npos);
    auto item = keychain->copyMatching(
        sec::GenericPasswordQuery{"org.morvaines.kinlink", "KLAccessTokenInformationKey", {}}, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(std::string(item->data.begin(), item->data.end()), "EAAB-secret-token");

    // A new strategy (a restart) loads an equal token; the missing refresh
    // date becomes the load time.
    now = now.addingTimeInterval(10);
    KLSessionTokenCachingStrategy restarted;
    auto loaded = restarted.fetchKLAccessTokenData();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->accessToken(), "EAAB-secret-token");
    EXPECT_EQ(loaded->permissions(), token.permissions());
    EXPECT_EQ(loaded->refreshDate(), now);

    // Clearing removes both halves: after it, neither the fetch nor a keychain query for any
    // account under the service finds anything.
    restarted.clearToken();
    EXPECT_FALSE(restarted.fetchKLAccessTokenData());
    EXPECT_FALSE(keychain->copyMatching(sec::GenericPasswordQuery{"org.morvaines.kinlink", {}, {}}, false));
}

TEST_F(KLAccessTokenDataTest, TokenStoredInTheClearMovesToTheKeychain) {
    // An older entry keeps the token in clear text inside the defaults dictionary.
    fnd::UserDefaults::standard().set(
        "KLAccessTokenInformationKey",
        fnd::Dictionary{{key::token(), "OLD-CLEAR"}, {key::expirationDate(), now.addingTimeInterval(60)}});
    KLSessionTokenCachingStrategy strategy;
    auto loaded = strategy.fetchKLAccessTokenData();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->accessToken(), "OLD-CLEAR");
    // After the first fetch the clear text is gone from the defaults file, yet a second fetch
    // still returns the token, now read from the keychain.
    EXPECT_EQ(defaultsFileText().find("OLD-CLEAR"), std::string::npos);
    EXPECT_EQ(strategy.fetchKLAccessTokenData()->accessToken(), "OLD-CLEAR");
}

TEST_F(KLAccessTokenDataTest, KeychainFailureKeepsNoHalfToken) {
    KLSessionTokenCachingStrategy strategy;
    // The keychain update fails with an I/O error; the defaults entry is then not written either,
    // so a later fetch finds no token instead of fields without their secret.
    keychain->injectFailure(testsupport::FailingKeychain::Operation::Update, sec::kKeychainIO);
    strategy.cacheKLAccessTokenData(
        KLAccessTokenData("T", std::nullopt, now.addingTimeInterval(60), kinlink::KLTokenLoginTypeNone, now));
    EXPECT_FALSE(fnd::UserDefaults::standard().object("KLAccessTokenInformationKey").isDictionary());
    EXPECT_FALSE(strategy.fetchKLAccessTokenData());
}

TEST_F(KLAccessTokenDataTest, NoOpAndManualStrategies) {
    // The null cache accepts a token and keeps nothing, returning an empty dictionary and no token
    // data.
    auto noop = KLSessionTokenCachingStrategy::nullCacheInstance();
    noop->cacheKLAccessTokenData(
        KLAccessTokenData("T", std::nullopt, now.addingTimeInterval(60), kinlink::KLTokenLoginTypeNone, now));
    EXPECT_EQ(noop->fetchTokenInformation(), fnd::Dictionary{});
    EXPECT_FALSE(noop->fetchKLAccessTokenData());

    kinlink::KLSessionManualTokenCachingStrategy manual;
    EXPECT_EQ(manual.fetchTokenInformation(), fnd::Dictionary{});
    // Setting only the access token gives a dictionary holding just the token key.
    manual.setAccessToken("M");
    EXPECT_EQ(manual.fetchTokenInformation()->keys(), (std::vector<std::string>{key::token()}));
    // The manual strategy keeps only the token string: the login type returns to None, the
    // permissions are dropped, and the refresh date becomes the load time rather than the now - 99
    // that was passed in.
    manual.cacheKLAccessTokenData(
        KLAccessTokenData("M2", std::vector<std::string>{"email"}, now.addingTimeInterval(60),
                          kinlink::KLTokenLoginTypeBrowser, now.addingTimeInterval(-99)));
    auto loaded = manual.fetchKLAccessTokenData();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->accessToken(), "M2");
    EXPECT_EQ(loaded->loginType(), kinlink::KLTokenLoginTypeNone);
    EXPECT_FALSE(loaded->permissions());
    EXPECT_EQ(loaded->refreshDate(), now);
    manual.clearToken();
    EXPECT_FALSE(manual.accessToken());
}

} // namespace
