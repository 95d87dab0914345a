#include "platform/foundation/FileManager.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/security/FileKeychain.h"
#include "platform/security/SecretServiceKeychain.h"
#include "tests/support/TestSupport.h"
#include "tests/support/security/FailingKeychain.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

using sec::GenericPassword;
using sec::GenericPasswordChanges;
using sec::GenericPasswordQuery;

fnd::Data bytes(std::string_view s) {
    return fnd::Data(s.begin(), s.end());
}

int64_t statusOf(const fnd::Status& s) {
    return s ? 0 : s.error().code;
}
template <typename T> int64_t statusOf(const fnd::Result<T>& r) {
    return r ? 0 : r.error().code;
}

int fileMode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The behaviour every back end shares, run against each of them.
class KeychainContract : public ::testing::Test {
protected:
    virtual std::shared_ptr<sec::Keychain> make() = 0;

    void SetUp() override {
        keychain = make();
        if (!keychain)
            return;
        // Names of their own, so a real keyring's items are never touched.
        service = "morvaines.test." + fnd::randomUUIDString();
    }
    void TearDown() override {
        if (keychain)
            (void)keychain->remove(GenericPasswordQuery{service, {}, {}});
    }

    void runContract() {
        GenericPassword pin{service, "PIN", service, bytes("1234")};
        ASSERT_TRUE(keychain->add(pin));
        EXPECT_EQ(statusOf(keychain->add(pin)), sec::kKeychainDuplicateItem);
        EXPECT_EQ(statusOf(keychain->add(GenericPassword{"", "PIN", "", bytes("x")})), sec::kKeychainParam);
        ASSERT_TRUE(
            keychain->add(GenericPassword{service, "token", "Token", bytes(std::string("\0\xff\x01", 3))}));

        // Attributes only, then with the data.
        auto attributes = keychain->copyMatching(GenericPasswordQuery{service, "PIN", {}}, false);
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->label, service);
        EXPECT_TRUE(attributes->data.empty());
        auto withData = keychain->copyMatching(GenericPasswordQuery{service, "token", {}}, true);
        ASSERT_TRUE(withData);
        EXPECT_EQ(withData->data, bytes(std::string("\0\xff\x01", 3)));
        EXPECT_EQ(statusOf(keychain->copyMatching(GenericPasswordQuery{service, "nobody", {}}, true)),
                  sec::kKeychainItemNotFound);
        EXPECT_EQ(statusOf(keychain->copyMatching(GenericPasswordQuery{service, "PIN", "other label"}, true)),
                  sec::kKeychainItemNotFound);

        // Update the data and then only the label (the data stays).
        ASSERT_TRUE(keychain->update(GenericPasswordQuery{service, "PIN", service}, {{}, bytes("9876")}));
        ASSERT_TRUE(keychain->update(GenericPasswordQuery{service, "PIN", {}}, {"Passcode", {}}));
        auto updated = keychain->copyMatching(GenericPasswordQuery{service, "PIN", {}}, true);
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->data, bytes("9876"));
        EXPECT_EQ(updated->label, "Passcode");
        EXPECT_EQ(statusOf(keychain->update(GenericPasswordQuery{service, "nobody", {}}, {{}, bytes("1")})),
                  sec::kKeychainItemNotFound);

        // Delete by account and service; the other item stays.
        ASSERT_TRUE(keychain->remove(GenericPasswordQuery{service, "PIN", {}}));
        EXPECT_EQ(statusOf(keychain->remove(GenericPasswordQuery{service, "PIN", {}})),
                  sec::kKeychainItemNotFound);
        EXPECT_TRUE(keychain->copyMatching(GenericPasswordQuery{service, "token", {}}, false));

        // A keychain in front of this one fails the calls a test chooses
        // (test support): injected failures hit the next calls only.
        testsupport::FailingKeychain failing(keychain);
        failing.injectFailure(testsupport::FailingKeychain::Operation::CopyMatching,
                              sec::kKeychainInteractionNotAllowed, 2);
        EXPECT_EQ(statusOf(failing.copyMatching(GenericPasswordQuery{service, "token", {}}, true)),
                  sec::kKeychainInteractionNotAllowed);
        EXPECT_EQ(statusOf(failing.copyMatching(GenericPasswordQuery{service, "token", {}}, true)),
                  sec::kKeychainInteractionNotAllowed);
        EXPECT_TRUE(failing.copyMatching(GenericPasswordQuery{service, "token", {}}, true));
        // ... or only a later one: the first call passes, the second fails.
        failing.injectFailure(testsupport::FailingKeychain::Operation::CopyMatching,
                              sec::kKeychainItemNotFound, 1, 1);
        EXPECT_TRUE(failing.copyMatching(GenericPasswordQuery{service, "token", {}}, false));
        EXPECT_EQ(statusOf(failing.copyMatching(GenericPasswordQuery{service, "token", {}}, true)),
                  sec::kKeychainItemNotFound);
        EXPECT_TRUE(failing.copyMatching(GenericPasswordQuery{service, "token", {}}, true));
        failing.injectFailure(testsupport::FailingKeychain::Operation::Add, sec::kKeychainIO);
        auto failed = failing.add(GenericPassword{service, "other", "", bytes("1")});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().domain, sec::kKeychainErrorDomain);
        EXPECT_EQ(failed.error().code, sec::kKeychainIO);
        EXPECT_EQ(statusOf(failing.copyMatching(GenericPasswordQuery{service, "other", {}}, false)),
                  sec::kKeychainItemNotFound);
    }

    std::shared_ptr<sec::Keychain> keychain;
    std::string service;
};

class FileKeychainTest : public KeychainContract {
protected:
    std::shared_ptr<sec::Keychain> make() override {
        return std::make_shared<sec::FileKeychain>(dir / "Keychains" / "keychain.plist");
    }
    testsupport::TempDir dir;
};

TEST_F(FileKeychainTest, KeepsGenericPasswordsLikeThePhonesKeychain) {
    runContract();
}

TEST_F(FileKeychainTest, FileIsPrivateAndSharedByInstances) {
    ASSERT_TRUE(keychain->add(GenericPassword{service, "PIN", "", bytes("1234")}));
    std::filesystem::path file = dir / "Keychains" / "keychain.plist";
    EXPECT_EQ(fileMode(file), 0600);
    EXPECT_EQ(fileMode(file.parent_path()), 0700);

    sec::FileKeychain other(file);
    auto item = other.copyMatching(GenericPasswordQuery{service, "PIN", {}}, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, bytes("1234"));
}

TEST_F(FileKeychainTest, DamagedFileIsReportedAndNeverOverwritten) {
    std::filesystem::path file = dir / "Keychains" / "keychain.plist";
    ASSERT_TRUE(fnd::FileManager::createDirectory(file.parent_path()));
    testsupport::writeFile(file, "not a property list");
    EXPECT_EQ(statusOf(keychain->add(GenericPassword{service, "PIN", "", bytes("1")})), sec::kKeychainDecode);
    EXPECT_EQ(statusOf(keychain->copyMatching(GenericPasswordQuery{service, {}, {}}, true)),
              sec::kKeychainDecode);
    EXPECT_EQ(testsupport::readFile(file), "not a property list");
}

TEST(FileKeychainHomeTest, LivesInTheApplicationsLibraryFolder) {
    testsupport::TempDir home;
    ASSERT_TRUE(fnd::AppHome::setPath(home.path()));
    sec::FileKeychain keychain;
    ASSERT_TRUE(keychain.add(GenericPassword{"svc", "acct", "svc", bytes("secret")}));
    EXPECT_EQ(keychain.file(), home.path() / "Library" / "Keychains" / "keychain.plist");
    EXPECT_TRUE(fnd::FileManager::exists(keychain.file()));
}

class SecretServiceTest : public KeychainContract {
protected:
    std::shared_ptr<sec::Keychain> make() override {
        if (!sec::SecretServiceKeychain::available())
            return nullptr;
        return std::make_shared<sec::SecretServiceKeychain>();
    }
    void SetUp() override {
        KeychainContract::SetUp();
        if (!keychain) {
            if (std::getenv("MORVAINES_EXPECT_KEYRING"))
                FAIL() << "the session keyring started for this run does not answer";
            GTEST_SKIP() << "no unlocked session keyring (the keyring run covers this back end)";
        }
    }
};

TEST_F(SecretServiceTest, KeepsGenericPasswordsLikeThePhonesKeychain) {
    runContract();
}

TEST_F(SecretServiceTest, ItemsOutliveTheInstance) {
    ASSERT_TRUE(keychain->add(GenericPassword{service, "PIN", "Passcode", bytes("4321")}));
    sec::SecretServiceKeychain other;
    auto item = other.copyMatching(GenericPasswordQuery{service, "PIN", {}}, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, bytes("4321"));
    EXPECT_EQ(item->label, "Passcode");
}

} // namespace
