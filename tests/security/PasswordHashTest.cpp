#include "platform/security/PasswordHash.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using sec::PasswordHash;

// Cheap records for the tests; the cost is part of the record.
constexpr int kCheap = 1000;

TEST(PasswordHashTest, RecordVerifiesOnlyItsOwnSecretAndHoldsNoTraceOfIt) {
    auto record = PasswordHash::make("4071", kCheap);
    ASSERT_TRUE(record) << record.error().localizedDescription();
    EXPECT_EQ(record->find("4071"), std::string::npos);
    EXPECT_TRUE(PasswordHash::isRecord(*record));
    EXPECT_EQ(record->rfind("pbkdf2-sha256$1000$", 0), 0u);

    for (const char* other : {"4070", "407", "40710", "", "4071 "}) {
        auto verified = PasswordHash::verify(other, *record);
        ASSERT_TRUE(verified);
        EXPECT_FALSE(*verified) << other;
    }
    auto verified = PasswordHash::verify("4071", *record);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(*verified);

    // A new salt each time: two records of one secret differ, both verify.
    auto again = PasswordHash::make("4071", kCheap);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *record);
    EXPECT_TRUE(PasswordHash::verify("4071", *again).valueOr(false));
}

TEST(PasswordHashTest, DefaultCostIsTheSlowOne) {
    auto record = PasswordHash::make("1234");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rfind("pbkdf2-sha256$" + std::to_string(PasswordHash::kDefaultIterations) + "$", 0),
              0u);
    EXPECT_TRUE(PasswordHash::verify("1234", *record).valueOr(false));
}

TEST(PasswordHashTest, DamagedRecordsAreErrorsNotMismatches) {
    auto good = PasswordHash::make("1234", kCheap);
    ASSERT_TRUE(good);
    const std::string salt = good->substr(good->find('$', 15) + 1, 32);
    const std::string hash = good->substr(good->rfind('$') + 1);
    ASSERT_EQ(hash.size(), 64u);
    const std::string damaged[] = {
        "",
        "1234",
        "pbkdf2-sha256$1000$" + salt,
        "pbkdf2-sha1$1000$" + salt + "$" + hash,
        "pbkdf2-sha256$$" + salt + "$" + hash,
        "pbkdf2-sha256$0$" + salt + "$" + hash,
        "pbkdf2-sha256$01000$" + salt + "$" + hash,
        "pbkdf2-sha256$-5$" + salt + "$" + hash,
        "pbkdf2-sha256$99999999$" + salt + "$" + hash, // beyond the cost limit
        "pbkdf2-sha256$1000$" + salt.substr(2) + "$" + hash,
        "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(1) + "G",
        "pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
        "pbkdf2-sha256$1000$" + salt + "$" + hash + "00",
    };
    for (const std::string& text : damaged) {
        EXPECT_FALSE(PasswordHash::isRecord(text)) << text;
        auto verified = PasswordHash::verify("1234", text);
        ASSERT_FALSE(verified) << text;
        EXPECT_EQ(verified.error().domain, sec::kPasswordHashErrorDomain);
        EXPECT_EQ(verified.error().code, PasswordHash::kMalformedRecord) << text;
    }
    EXPECT_FALSE(PasswordHash::make("1234", 0));
}

} // namespace
