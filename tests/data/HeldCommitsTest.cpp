// Commits held across saves (SqliteStore::holdCommits): the saves of one
// thread become one commit, which other connections see whole or not at
// all, while a save that fails loses only its own writes.

#include "tests/data/StoreTestModel.h"

#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>

using namespace storetest;

namespace {

class HeldCommitsTest : public StoreFixture {
protected:
    // The contacts in the file as another connection (another process)
    // finds them, or "<failed>".
    std::string contactsOnFile() const {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        std::string out = "<failed>";
        if (sqlite3_open_v2((dir / "user.storedata").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT group_concat(ZFIRSTNAME, ',') FROM (SELECT ZFIRSTNAME FROM ZCONTACT "
                               "ORDER BY ZFIRSTNAME)",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(st, 0);
            out = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // The contacts this process's connection reads.
    std::string contactsHere() {
        std::string out;
        for (const auto& name : strings(fetch(*makeContext(Ctx::ConcurrencyType::MainQueue), "Contact", {},
                                              {}, {data::SortDescriptor("firstName", true)}),
                                        "firstName"))
            out += (out.empty() ? "" : ",") + name;
        return out;
    }

    std::uint64_t commits() { return userStore->commitCount().value(); }

    void save(Ctx& ctx, const std::string& first) {
        addContact(ctx, first, "Held", 0);
        ASSERT_TRUE(testsupport::succeeded(ctx.save()));
    }
};

TEST_F(HeldCommitsTest, HeldSavesAreOneCommitThatOnlyThisConnectionReadsBeforeItIsMade) {
    save(*context, "A");
    const std::uint64_t before = commits();
    userStore->holdCommits();
    save(*context, "B");
    save(*context, "C");
    EXPECT_EQ(contactsOnFile(), "A") << "another connection sees nothing held";
    EXPECT_EQ(contactsHere(), "A,B,C");
    EXPECT_EQ(commits(), before);

    EXPECT_EQ(userStore->commitHeld().value(), true);
    EXPECT_EQ(contactsOnFile(), "A,B,C");
    EXPECT_EQ(commits(), before + 1) << "the held saves are one commit";
    EXPECT_EQ(userStore->commitHeld().value(), false) << "nothing held any more";
    // The hold has ended: a save commits at once again.
    save(*context, "D");
    EXPECT_EQ(contactsOnFile(), "A,B,C,D");
    EXPECT_EQ(commits(), before + 2);
    // A store nothing was held in commits nothing.
    holidayStore->holdCommits();
    EXPECT_EQ(holidayStore->commitHeld().value(), false);
}

TEST_F(HeldCommitsTest, AFailedHeldSaveLosesOnlyItsOwnWritesAndAnotherThreadsSaveCommitsWhatIsHeld) {
    save(*context, "A");
    auto a = fetch(*context, "Contact", "firstName == 'A'").at(0);
    const std::uint64_t before = commits();
    userStore->holdCommits();
    save(*context, "B");

    // Another context changes A first, so this save's update of A fails
    // after its insert of C (merge policy: error).
    auto other = makeContext(Ctx::ConcurrencyType::MainQueue);
    other->existingObjectWithID(a->objectID()).value()->setString("lastName", "Elsewhere");
    ASSERT_TRUE(testsupport::succeeded(other->save()));
    a->setString("lastName", "Here");
    addContact(*context, "C", "Held", 0);
    EXPECT_EQ(testsupport::failureOf(context->save()).code, data::StoreMergeConflict);
    context->rollback();
    EXPECT_EQ(contactsHere(), "A,B") << "the held saves before the failed one stay";
    EXPECT_EQ(fetch(*makeContext(Ctx::ConcurrencyType::MainQueue), "Contact", "firstName == 'A'")
                  .at(0)
                  ->stringValue("lastName"),
              "Elsewhere");
    EXPECT_EQ(contactsOnFile(), "A");

    // A save on another thread commits what is held first, with its own.
    std::thread([this] {
        auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        ctx->performAndWait([&] { save(*ctx, "E"); });
    }).join();
    EXPECT_EQ(contactsOnFile(), "A,B,E");
    EXPECT_EQ(commits(), before + 2);

    // This thread's hold goes on in a new transaction.
    save(*context, "F");
    EXPECT_EQ(contactsOnFile(), "A,B,E");
    EXPECT_EQ(userStore->commitHeld().value(), true);
    EXPECT_EQ(contactsOnFile(), "A,B,E,F");
    EXPECT_EQ(commits(), before + 3);
}

TEST_F(HeldCommitsTest, AHoldEndedByTheStoresCloseLosesWhatItHeldAndSaysSo) {
    save(*context, "A");
    userStore->holdCommits();
    save(*context, "B");
    userStore->close(); // as a process ended before the commit
    EXPECT_EQ(contactsOnFile(), "A");
    EXPECT_FALSE(userStore->commitHeld().ok());
    // The file opens whole, without the held writes.
    auto reopened = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    ASSERT_TRUE(testsupport::succeeded(reopened->addPersistentStore("UserData", dir / "user.storedata")));
    auto ctx = Ctx::create(Ctx::ConcurrencyType::MainQueue);
    ctx->setPersistentStoreCoordinator(reopened);
    EXPECT_EQ(strings(fetch(*ctx, "Contact"), "firstName"), std::vector<std::string>{"A"});
}

} // namespace
