/*
 * Test helpers for the Kinlink library: a device account store whose answers are plain public
 * fields, and a fixture that gives each test its own home directory, a file keychain wrapped in
 * FailingKeychain, a clock that reads the fixture's now member, and reset library globals. SetUp
 * installs all of these before any library call; TearDown puts the globals back and closes the
 * shared disk cache while the temporary home still exists, because members such as home are
 * destroyed only after TearDown. Tests move time by assigning now, since the clock reads it on
 * each call.
 */
#pragma once

#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLSystemAccountStore.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/FileKeychain.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"
#include "tests/support/security/FailingKeychain.h"
#include "tests/support/security/KeychainTestApi.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace kltest {

// A device account store whose answers the test sets.
class FakeAccountStore : public kinlink::KLSystemAccountStore {
public:
    // hasType and granted are what the two queries return; granted changes only through
    // requestAccess.
    bool hasType = true, granted = false;
    std::vector<Account> accounts;
    bool grant = false;
    std::optional<fnd::Error> requestError;
    kinlink::KLAccountCredentialRenewResult renewResult = kinlink::KLAccountCredentialRenewResultRenewed;
    std::vector<fnd::Dictionary> requests;
    int renewals = 0;

    bool hasKinlinkAccountType() const override { return hasType; }
    bool accessGranted() const override { return granted; }
    std::vector<Account> kinlinkAccounts() const override { return accounts; }
    // Records the options, sets granted to grant and calls the completion at once with grant and
    // requestError.
    void requestAccess(const fnd::Dictionary& options,
                       std::function<void(bool, std::optional<fnd::Error>)> completion) override {
        requests.push_back(options);
        granted = grant;
        completion(grant, requestError);
    }
    void
    renewCredentials(const Account&,
                     std::function<void(kinlink::KLAccountCredentialRenewResult, std::optional<fnd::Error>)>
                         completion) override {
        // Counts each renewal and always completes with renewResult and no error.
        ++renewals;
        completion(renewResult, std::nullopt);
    }
};

// A private home (user defaults there), a file keychain of its own, a clock
// the test moves, and the library's process-wide values reset.
class KinlinkFixture : public ::testing::Test {
protected:
    static constexpr const char* kAppID = "4242";

    void SetUp() override {
        // The home directory is set first, so the user defaults and the keychain file below live
        // in the temporary directory.
        ASSERT_TRUE(fnd::AppHome::setPath(home.path()));
        keychainFile = home.path() / "keychain.plist";
        keychain =
            std::make_shared<testsupport::FailingKeychain>(std::make_shared<sec::FileKeychain>(keychainFile));
        sec::KeychainTestApi::setShared(keychain);
        fnd::Environment env = testsupport::fixedEnvironment();
        // The lambda captures this and returns now each time it is called, so assigning now moves
        // the library's clock.
        env.clock = [this] { return now; };
        environment.emplace(env);
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setDefaultAppID(std::string(kAppID));
        // The defaults set here are undone in TearDown with nullopt.
        kinlink::KLSession::setDefaultUrlSchemeSuffix(std::string());
        kinlink::KLSession::setServices({});
        kinlink::KLSettings::setLoggingBehavior({kinlink::KLLoggingBehavior::kDeveloperErrors});
    }

    void TearDown() override {
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setServices({});
        kinlink::KLSession::setDefaultAppID(std::nullopt);
        kinlink::KLSession::setDefaultUrlSchemeSuffix(std::nullopt);
        kinlink::KLSettings::setLoggingBehavior({kinlink::KLLoggingBehavior::kDeveloperErrors});
        sec::KeychainTestApi::setShared(nullptr);
        environment.reset();
        // The home goes with the fixture: what the disk cache queued lands first.
        kinlink::KLDataDiskCache::closeSharedCache();
    }

    // The user-defaults file as it is on disk.
    std::string defaultsFileText() {
        (void)fnd::UserDefaults::standard().synchronize();
        // Synchronizing first makes sure pending writes are in the file before it is read.
        return testsupport::readFile(fnd::UserDefaults::standard().path());
    }

    testsupport::TempDir home;
    std::filesystem::path keychainFile;
    std::shared_ptr<testsupport::FailingKeychain> keychain;
    fnd::Date now = testsupport::fixedNow();
    std::optional<fnd::ScopedEnvironment> environment;
};

} // namespace kltest
