// The passcode's storage: the keychain class with its error codes, and the
// store that keeps a slow hash, checks entries and counts wrong ones.

#include "platform/foundation/RunLoop.h"
#include "platform/security/PasswordHash.h"
#include "screens/main/KeychainStore.h"
#include "tests/screens/main/PasscodeFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <functional>

namespace apptest {
namespace {

using morvaines::KeychainStore;
using morvaines::PasscodeCheck;
using Op = testsupport::FailingKeychain::Operation;

// The username and service for the KeychainStore calls; items added by hand use kService as their
// label too.
constexpr const char* kUser = "user";
constexpr const char* kService = "service";

// Turns a status or result into 0 on success and its error code otherwise, so each case compares
// one integer. A lookup that finds no item is a success and gives 0.
int64_t codeOf(const fnd::Status& s) {
    return s ? 0 : s.error().code;
}
template <typename T> int64_t codeOf(const fnd::Result<T>& r) {
    return r ? 0 : r.error().code;
}

// read() turns a lookup into three outcomes: the password; nullopt for a successful lookup with no
// item; and "<error>" for a failed one.
class KeychainStoreTest : public PasscodeFixture {
protected:
    std::optional<std::string> read() {
        auto password = KeychainStore::getPasswordForUsername(kUser, kService);
        return password ? *password : std::optional<std::string>("<error>");
    }
};

// Each case empties the keychain, arranges it, runs one call and compares the code. An empty user,
// service or password gives -2000, and a failing keychain call passes its status through. An item
// whose data can't be had gives -1999, and deleting a missing item gives -25300.
TEST_F(KeychainStoreTest, ErrorCodes) {
    struct Case {
        const char* name;
        std::function<void(testsupport::FailingKeychain&)> arrange;
        std::function<int64_t()> act;
        int64_t code;
    };
    auto none = [](testsupport::FailingKeychain&) {};
    // Adds an item whose data is "12", so a later store of "98" has to update it.
    auto stored = [](testsupport::FailingKeychain& k) {
        ASSERT_TRUE(k.add(sec::GenericPassword{kService, kUser, kService, fnd::Data{'1', '2'}}));
    };
    auto get = [] { return codeOf(KeychainStore::getPasswordForUsername(kUser, kService)); };
    auto store = [] { return codeOf(KeychainStore::storeUsername(kUser, "98", kService, true)); };
    const Case cases[] = {
        {"get without user", none, [] { return codeOf(KeychainStore::getPasswordForUsername("", kService)); },
         -2000},
        {"get without service", none, [] { return codeOf(KeychainStore::getPasswordForUsername(kUser, "")); },
         -2000},
        {"store without password", none,
         [] { return codeOf(KeychainStore::storeUsername(kUser, "", kService, true)); }, -2000},
        {"store without user", none,
         [] { return codeOf(KeychainStore::storeUsername("", "1", kService, true)); }, -2000},
        {"delete without service", none,
         [] { return codeOf(KeychainStore::deleteItemForUsername(kUser, "")); }, -2000},
        {"get, no item", none, get, 0},
        {"get, attributes refused",
         [](testsupport::FailingKeychain& k) {
             k.injectFailure(Op::CopyMatching, sec::kKeychainInteractionNotAllowed);
         },
         get, -25308},
        {"get, data gone between the queries",
         [&](testsupport::FailingKeychain& k) {
             stored(k);
             // With the item stored and the failure narrowed by its extra arguments, get sees the
             // item but not its data. It answers -1999 instead of passing the injected not-found
             // status through.
             k.injectFailure(Op::CopyMatching, sec::kKeychainItemNotFound, 1, 1);
         },
         get, -1999},
        {"get, data query fails",
         [&](testsupport::FailingKeychain& k) {
             stored(k);
             // Here the failure on the same query is I/O, and that status, -36, is passed through
             // unchanged.
             k.injectFailure(Op::CopyMatching, sec::kKeychainIO, 1, 1);
         },
         get, -36},
        {"get, item without data",
         [](testsupport::FailingKeychain& k) {
             // An item with empty data counts as an item without data, giving the same -1999.
             ASSERT_TRUE(k.add(sec::GenericPassword{kService, kUser, kService, {}}));
         },
         get, -1999},
        {"store, existing can't be read",
         [&](testsupport::FailingKeychain& k) {
             stored(k);
             // Store reads the existing item first; when that read fails, its status is returned
             // and nothing is added.
             k.injectFailure(Op::CopyMatching, sec::kKeychainInteractionNotAllowed);
         },
         store, -25308},
        {"store, add fails",
         [](testsupport::FailingKeychain& k) { k.injectFailure(Op::Add, sec::kKeychainIO); }, store, -36},
        {"store, update fails",
         [&](testsupport::FailingKeychain& k) {
             stored(k);
             // The update path is reached only because an item exists and "98" differs from the
             // stored "12".
             k.injectFailure(Op::Update, sec::kKeychainInteractionNotAllowed);
         },
         store, -25308},
        {"delete, no item", none,
         [] { return codeOf(KeychainStore::deleteItemForUsername(kUser, kService)); }, -25300},
        {"delete fails",
         [&](testsupport::FailingKeychain& k) {
             stored(k);
             k.injectFailure(Op::Delete, sec::kKeychainIO);
         },
         [] { return codeOf(KeychainStore::deleteItemForUsername(kUser, kService)); }, -36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures are cleared before the keychain is emptied, so the reset itself cannot fail.
        keychain_->clearInjectedFailures();
        (void)keychain_->remove(sec::GenericPasswordQuery{});
        c.arrange(*keychain_);
        EXPECT_EQ(c.act(), c.code);
    }
    // A rejected argument and a passed-through keychain failure both carry the store's own error
    // domain.
    auto missing = KeychainStore::getPasswordForUsername("", kService);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, morvaines::kKeychainStoreErrorDomain);
    (void)keychain_->remove(sec::GenericPasswordQuery{});
    keychain_->injectFailure(Op::Add, sec::kKeychainIO);
    auto failed = KeychainStore::storeUsername(kUser, "1", kService, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain, morvaines::kKeychainStoreErrorDomain);
}

TEST_F(KeychainStoreTest, StoreAddsUpdatesOrLeavesTheItem) {
    ASSERT_TRUE(KeychainStore::storeUsername(kUser, "1234", kService, true));
    EXPECT_EQ(read(), "1234");
    auto item = keychain_->copyMatching(sec::GenericPasswordQuery{kService, kUser, {}}, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, kService);

    // The same password again writes nothing (a write would fail here).
    keychain_->injectFailure(Op::Update, sec::kKeychainIO);
    EXPECT_TRUE(KeychainStore::storeUsername(kUser, "1234", kService, true));
    // Another one without leave to update is not written either.
    EXPECT_TRUE(KeychainStore::storeUsername(kUser, "5678", kService, false));
    EXPECT_EQ(read(), "1234");
    keychain_->clearInjectedFailures();
    ASSERT_TRUE(KeychainStore::storeUsername(kUser, "5678", kService, true));
    EXPECT_EQ(read(), "5678");

    // An item whose data can't be read is replaced.
    ASSERT_TRUE(KeychainStore::deleteItemForUsername(kUser, kService));
    // An item with no data is replaced even without leave to update.
    ASSERT_TRUE(keychain_->add(sec::GenericPassword{kService, kUser, kService, {}}));
    ASSERT_TRUE(KeychainStore::storeUsername(kUser, "2468", kService, false));
    EXPECT_EQ(read(), "2468");
    ASSERT_TRUE(KeychainStore::deleteItemForUsername(kUser, kService));
    // After the delete, read gives nullopt, the successful lookup that found nothing.
    EXPECT_EQ(read(), std::nullopt);
}

// --- The passcode store ----------------------------------------------------------------------

class PasscodeStoreTest : public PasscodeFixture {};

TEST_F(PasscodeStoreTest, KeepsOnlyASlowHashAndChecksEntriesAgainstIt) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    EXPECT_TRUE(flag());
    EXPECT_TRUE(store_->passcodeIsSet());
    const std::string item = storedItem();
    EXPECT_TRUE(sec::PasswordHash::isRecord(item)) << item;
    EXPECT_EQ(item.find("4071"), std::string::npos);
    // Nor is it anywhere in the home's files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(testsupport::readFile(entry.path()).find("4071"), std::string::npos) << entry.path();
        }
    }

    EXPECT_EQ(store_->checkPasscode("4070").outcome, PasscodeCheck::Outcome::Wrong);
    EXPECT_EQ(store_->checkPasscode("4071").outcome, PasscodeCheck::Outcome::Correct);
    EXPECT_EQ(store_->passcodeProblem(), std::nullopt);

    // The application's store makes slow ones.
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("1357"));
    EXPECT_EQ(
        storedItem().rfind("pbkdf2-sha256$" + std::to_string(sec::PasswordHash::kDefaultIterations) + "$", 0),
        0u);
    EXPECT_EQ(store_->checkPasscode("1357").outcome, PasscodeCheck::Outcome::Correct);

    // Turning it off clears the flag and deletes the item; twice is fine.
    ASSERT_TRUE(store_->setPasscodeInSystem(std::nullopt));
    EXPECT_FALSE(flag());
    EXPECT_EQ(storedItem(), "");
    EXPECT_TRUE(store_->setPasscodeInSystem(""));
}

TEST_F(PasscodeStoreTest, FailedWriteLeavesThePasscodeOff) {
    struct Case {
        const char* name;
        bool before; // a passcode was set before
        Op failing;
    };
    // For a first passcode the Add fails, and for a changed one the Update. Either way the call
    // returns the keychain's status and the flag ends false, so the old passcode is not left on.
    for (const Case& c :
         {Case{"first passcode", false, Op::Add}, Case{"changed passcode", true, Op::Update}}) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            ASSERT_TRUE(store_->setPasscodeInSystem("1111"));
        }
        keychain_->injectFailure(c.failing, sec::kKeychainInteractionNotAllowed);
        auto written = store_->setPasscodeInSystem("2222");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, sec::kKeychainInteractionNotAllowed);
        EXPECT_FALSE(flag());
        EXPECT_FALSE(store_->passcodeIsSet());
    }
    // A failed delete still turns the lock off, and says so.
    ASSERT_TRUE(store_->setPasscodeInSystem("1111"));
    // A failed delete makes the call report failure, yet the flag is cleared all the same.
    keychain_->injectFailure(Op::Delete, sec::kKeychainIO);
    EXPECT_FALSE(store_->setPasscodeInSystem(std::nullopt));
    EXPECT_FALSE(flag());
}

TEST_F(PasscodeStoreTest, SetFlagWithoutAReadableHashIsAProblemNeverAMatch) {
    struct Case {
        const char* name;
        std::function<void(testsupport::FailingKeychain&)> damage;
    };
    const sec::GenericPasswordQuery item{
        morvaines::kPasscodeKeychainService, morvaines::kPasscodeKeychainAccount, {}};
    // rewrite swaps the item's data for the given string and leaves the other change empty.
    auto rewrite = [item](std::string data) {
        return [item, data](testsupport::FailingKeychain& k) {
            ASSERT_TRUE(k.update(
                item, sec::GenericPasswordChanges{std::nullopt, fnd::Data(data.begin(), data.end())}));
        };
    };
    const Case cases[] = {
        {"item gone", [item](testsupport::FailingKeychain& k) { ASSERT_TRUE(k.remove(item)); }},
        {"keychain locked",
         [](testsupport::FailingKeychain& k) {
             k.injectFailure(Op::CopyMatching, sec::kKeychainInteractionNotAllowed, 100);
         }},
        {"data unreadable",
         [](testsupport::FailingKeychain& k) {
             k.injectFailure(Op::CopyMatching, sec::kKeychainItemNotFound, 100, 1);
         }},
        {"passcode in the clear", rewrite("4071")},
        {"damaged hash", rewrite("pbkdf2-sha256$1000$00$00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keychain_->clearInjectedFailures();
        // Failures are cleared first so that each case starts from a freshly written passcode.
        ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
        c.damage(*keychain_);
        // The flag still says set, keeping the lock up, while passcodeProblem reports the damage.
        EXPECT_TRUE(store_->passcodeIsSet());
        EXPECT_TRUE(store_->passcodeProblem().has_value());
        for (const char* entry : {"4071", "0000"}) {
            const PasscodeCheck check = store_->checkPasscode(entry);
            EXPECT_EQ(check.outcome, PasscodeCheck::Outcome::Unreadable) << entry;
            EXPECT_TRUE(check.error.has_value());
        }
        // Unreadable entries are not counted as wrong ones.
        EXPECT_EQ(store_->failedAttempts(), 0);
    }
}

TEST_F(PasscodeStoreTest, WrongEntriesBringGrowingWaitsThatOutliveTheStore) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    // The first four wrong entries bring no wait. The fifth brings 60 s, then 300, 900, and 3600
    // from the eighth on.
    const double expected[] = {0, 0, 0, 0, 60, 300, 900, 3600, 3600};
    for (double wait : expected) {
        const PasscodeCheck check = store_->checkPasscode("0000");
        ASSERT_EQ(check.outcome, PasscodeCheck::Outcome::Wrong);
        EXPECT_EQ(check.wait, wait);
        // Nothing is checked while waiting, not even the right passcode.
        if (wait > 0) {
            // Stopping one second short of the wait shows the right passcode answered with Waiting
            // and 1 s left; the last second then ends the wait exactly.
            fnd::RunLoopTestApi::advance(wait - 1);
            const PasscodeCheck early = store_->checkPasscode("4071");
            EXPECT_EQ(early.outcome, PasscodeCheck::Outcome::Waiting);
            EXPECT_EQ(early.wait, 1);
            fnd::RunLoopTestApi::advance(1);
        }
    }
    EXPECT_EQ(store_->failedAttempts(), 9);

    // Another start: a new store over the same defaults and keychain.
    ASSERT_TRUE(fnd::UserDefaults::standard().synchronize());
    morvaines::PasscodeStore restarted(kCheapHash);
    // No time has passed since the ninth failure, so the new store answers with its full 3600 s
    // wait.
    EXPECT_EQ(restarted.checkPasscode("1111").wait, 3600);
    EXPECT_EQ(restarted.waitBeforeNextAttempt(), 3600);

    // A clock turned back an hour starts the wait again instead of doubling it.
    fnd::RunLoopTestApi::useVirtualClock(fnd::RunLoop::main().currentDate().addingTimeInterval(-3600));
    EXPECT_EQ(restarted.waitBeforeNextAttempt(), 3600);
    fnd::RunLoopTestApi::advance(3600);
    EXPECT_EQ(restarted.waitBeforeNextAttempt(), 0);

    // The right passcode ends the count; so does setting a new one.
    EXPECT_EQ(restarted.checkPasscode("4071").outcome, PasscodeCheck::Outcome::Correct);
    EXPECT_EQ(restarted.failedAttempts(), 0);
    // Five wrong entries after the reset bring back a wait, which setting a new passcode clears.
    for (int i = 0; i < 5; ++i)
        (void)restarted.checkPasscode("0000");
    EXPECT_GT(restarted.waitBeforeNextAttempt(), 0);
    ASSERT_TRUE(restarted.setPasscodeInSystem("2468"));
    EXPECT_EQ(restarted.waitBeforeNextAttempt(), 0);
}

} // namespace
} // namespace apptest
