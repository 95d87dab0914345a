// Saves of many new or changed rows: the store builds a table's indexes
// after the rows instead of row by row, and the file ends the same as with
// small saves.

#include "tests/data/StoreTestModel.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <string>

using namespace storetest;

namespace {

constexpr int kBulk = 10000; // new rows per entity that make a save a bulk one

class BulkSaveTest : public StoreFixture {
protected:
    // The file's indexes by name with their SQL, read through a connection
    // of its own (what another process would find).
    std::map<std::string, std::string> indexes() const {
        std::map<std::string, std::string> out;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2((dir / "user.storedata").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'index'", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sql ? sql : "<automatic>";
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Runs `sql` through a connection of its own on the file at `path`:
    // the first column of its last row as text ("" for none, "<failed>").
    static std::string onFile(const std::filesystem::path& path, const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        std::string out = "<failed>";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            std::string last;
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(st, 0);
                last = text ? reinterpret_cast<const char*>(text) : "";
            }
            if (rc == SQLITE_DONE)
                out = last;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // `count` contacts "F<i> L<i>" (and their events and rows) from `first`:
    // source i % 3, every fifth one hidden, sort date 2026-01-01 + i % 28.
    void addPeople(Ctx& ctx, int first, int count) {
        for (int i = first; i < first + count; ++i)
            addContact(ctx, "F" + std::to_string(i), "L" + std::to_string(i), i % 3, 20260101 + i % 28,
                       i % 5 == 0);
    }

    std::int64_t count(const std::string& entity, const std::string& format = {},
                       fnd::Array args = {}) {
        data::FetchRequest r(entity);
        if (!format.empty())
            r.predicate = data::Predicate::parse(format, std::move(args)).value();
        return makeContext(Ctx::ConcurrencyType::MainQueue)->countForFetchRequest(r).value();
    }
};

TEST_F(BulkSaveTest, BulkSaveLeavesTheFreshSchemaAndIndexedQueriesFindEveryRow) {
    const auto fresh = indexes();
    ASSERT_FALSE(fresh.empty());
    // A few rows first: the bulk save's index builds must take them in too.
    addPeople(*context, 0, 40);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    addPeople(*context, 40, kBulk);
    ASSERT_TRUE(testsupport::succeeded(context->save()));

    EXPECT_EQ(indexes(), fresh);
    constexpr int kAll = kBulk + 40;
    EXPECT_EQ(count("Contact"), kAll);
    // How many of the people in [first, last) `person` picks.
    auto people = [](int first, int last, const std::function<bool(int)>& person) {
        std::int64_t n = 0;
        for (int i = first; i < last; ++i)
            n += person(i) ? 1 : 0;
        return n;
    };
    struct Query {
        std::string entity, format;
        fnd::Array args;
        std::function<bool(int)> person;
    };
    const Query queries[] = {
        {"Contact", "source == 1", {}, [](int i) { return i % 3 == 1; }}, // indexed attribute
        {"Event",
         "eventID == %@",
         {fnd::Value("F10007L10007")},
         [](int i) { return i == 10007; }},                                             // from the bulk
        {"Event", "eventID == %@", {fnd::Value("F7L7")}, [](int i) { return i == 7; }}, // from before it
        {"EventView", "alertState == 0", {}, [](int) { return true; }},
        {"EventView",
         "hidden == NO AND sortDate == 20260103",
         {}, // compound index
         [](int i) { return i % 5 != 0 && i % 28 == 2; }},
        {"EventView", "event.contact.source == 2", {}, [](int i) { return i % 3 == 2; }}, // to-one keys
    };
    for (const auto& q : queries)
        EXPECT_EQ(count(q.entity, q.format, q.args), people(0, kAll, q.person))
            << q.entity << " where " << q.format;

    // Through the store's own connection, which dropped and made the indexes.
    const auto rows = fetch(*context, "EventView", "hidden == YES AND sortDate == 20260101", {},
                            {data::SortDescriptor("name", true)});
    std::vector<std::string> expected;
    for (int i = 0; i < kAll; ++i)
        if (i % 5 == 0 && i % 28 == 0)
            expected.push_back("F" + std::to_string(i) + " L" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(strings(rows, "name"), expected);
}

TEST_F(BulkSaveTest, FailedBulkSaveLeavesRowsAndIndexesAsBefore) {
    const auto fresh = indexes();
    addPeople(*context, 0, 10);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    auto first = fetch(*context, "Contact", "firstName == 'F3'").at(0);

    // Another context changes a saved contact, so this bulk save's update of
    // it fails after its inserts (merge policy: error).
    auto other = makeContext(Ctx::ConcurrencyType::MainQueue);
    auto same = other->existingObjectWithID(first->objectID()).value();
    same->setString("lastName", "Elsewhere");
    ASSERT_TRUE(testsupport::succeeded(other->save()));

    first->setString("lastName", "Here");
    addPeople(*context, 10, kBulk);
    EXPECT_EQ(testsupport::failureOf(context->save()).code, data::StoreMergeConflict);

    EXPECT_EQ(indexes(), fresh);
    EXPECT_EQ(count("Contact"), 10);
    EXPECT_EQ(count("EventView"), 10);
    EXPECT_EQ(count("Contact", "source == 1"), 3);
    // The store goes on saving normally.
    context->rollback();
    addPeople(*context, 100, kBulk);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_EQ(indexes(), fresh);
    std::int64_t sourceOne = 0;
    for (int i : {1, 4, 7})
        sourceOne += i % 3 == 1;
    for (int i = 100; i < 100 + kBulk; ++i)
        sourceOne += i % 3 == 1;
    EXPECT_EQ(count("Contact", "source == 1"), sourceOne);
}

TEST_F(BulkSaveTest, SaveFailingAtTheLastIndexBuildLeavesRowsAndIndexesAsBefore) {
    addPeople(*context, 0, 10);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    // An index of the file's own, made again after the store's, which the
    // bulk save's rows break: every other index is made before it fails.
    ASSERT_EQ(onFile(dir / "user.storedata", "CREATE UNIQUE INDEX ZCONTACT_ONE_NAME ON ZCONTACT (ZFIRSTNAME)"), "");
    const auto before = indexes();
    ASSERT_EQ(before.count("ZCONTACT_ONE_NAME"), 1u);

    addPeople(*context, 10, kBulk);
    addContact(*context, "F3", "Again", 1);
    EXPECT_EQ(testsupport::failureOf(context->save()).code, data::StoreSqlError);

    EXPECT_EQ(indexes(), before);
    EXPECT_EQ(count("Contact"), 10);
    EXPECT_EQ(count("Contact", "source == 1"), 3);
    EXPECT_EQ(count("Event", "eventID == %@", {fnd::Value("F7L7")}), 1);
    EXPECT_EQ(count("EventView", "hidden == NO AND sortDate == 20260102"), 1);
    // Without the duplicate, the same save goes through.
    context->rollback();
    addPeople(*context, 10, kBulk);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_EQ(indexes(), before);
    EXPECT_EQ(count("Contact"), 10 + kBulk);
}

TEST_F(BulkSaveTest, LargeCommitReachesTheFileItselfWithoutHoldingUpTheStore) {
    const auto file = dir / "user.storedata";
    const auto log = dir / "user.storedata-wal";
    constexpr int kPeople = 2 * kBulk; // several MB of pages in the log
    addPeople(*context, 0, kPeople);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    userStore->waitForCheckpoint();
    // The file alone holds the save, and the log is cut back.
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    std::filesystem::copy_file(file, dir / "alone.storedata");
    EXPECT_EQ(onFile(dir / "alone.storedata", "SELECT count(*) FROM ZEVENTVIEW"), std::to_string(kPeople));

    // Saves and reads go on while a copy runs, and closing the store at
    // once leaves a whole file.
    addPeople(*context, kPeople, kPeople);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    addPeople(*context, 2 * kPeople, 10);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_EQ(count("Contact"), 2 * kPeople + 10);
    EXPECT_EQ(count("Event", "eventID == %@", {fnd::Value("F30007L30007")}), 1);
    userStore->close();
    EXPECT_EQ(onFile(file, "SELECT count(*) FROM ZCONTACT"), std::to_string(2 * kPeople + 10));
    EXPECT_EQ(onFile(file, "PRAGMA integrity_check"), "ok");
}

// Saves changing most list rows, one after another: the store may build the
// indexes they move after the rows. Each leaves the file's indexes as they
// were and whole, and queries through them find the new values.
TEST_F(BulkSaveTest, BulkUpdatesLeaveWholeIndexesThatFindTheNewValues) {
    const auto fresh = indexes();
    addPeople(*context, 0, kBulk);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    // The rows by person, and what each one holds.
    std::vector<ObjectPtr> rows(kBulk);
    for (auto& row : fetch(*context, "EventView")) {
        const std::string name = row->stringValue("name").value();
        rows.at(static_cast<std::size_t>(std::stoi(name.substr(1, name.find(' ') - 1)))) = row;
    }
    std::vector<int> sortDate(kBulk), alertState(kBulk, 0);
    std::vector<bool> hidden(kBulk);
    for (int i = 0; i < kBulk; ++i) {
        sortDate[i] = 20260101 + i % 28;
        hidden[i] = i % 5 == 0;
    }

    struct Case {
        const char* what;
        std::function<void(int i, ObjectPtr& row)> change;
    };
    const Case cases[] = {
        {"every row's date and state (both indexes)",
         [&](int i, ObjectPtr& row) {
             row->setInteger("sortDate", sortDate[i] = 20260201 + i % 17);
             row->setInteger("alertState", alertState[i] = 1 + i % 3);
         }},
        {"half the rows' state",
         [&](int i, ObjectPtr& row) {
             if (i % 2)
                 row->setInteger("alertState", alertState[i] = 7);
         }},
        {"every row's hidden flag, alone in its save's columns",
         [&](int i, ObjectPtr& row) { row->setBool("hidden", hidden[i] = !hidden[i]); }},
        {"every row's section, which no index holds, and a few dates",
         [&](int i, ObjectPtr& row) {
             row->setInteger("section", i % 4);
             if (i % 100 == 0)
                 row->setInteger("sortDate", sortDate[i] = 20260301);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kBulk; ++i)
            c.change(i, rows[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(testsupport::succeeded(context->save()));

        EXPECT_EQ(indexes(), fresh);
        EXPECT_EQ(onFile(dir / "user.storedata", "PRAGMA integrity_check"), "ok");
        auto expected = [&](const std::function<bool(int)>& row) {
            std::int64_t n = 0;
            for (int i = 0; i < kBulk; ++i)
                n += row(i) ? 1 : 0;
            return n;
        };
        for (int state : {0, 1, 3, 7})
            EXPECT_EQ(count("EventView", "alertState == %@", {fnd::Value(state)}),
                      expected([&](int i) { return alertState[i] == state; }))
                << "alert state " << state;
        for (int date : {20260103, 20260203, 20260301})
            EXPECT_EQ(count("EventView", "hidden == NO AND sortDate == %@", {fnd::Value(date)}),
                      expected([&](int i) { return !hidden[i] && sortDate[i] == date; }))
                << "date " << date;
        // Through the store's own connection, which dropped and made them.
        EXPECT_EQ(
            fetch(*context, "EventView", "hidden == YES AND sortDate == 20260203").size(),
            static_cast<std::size_t>(expected([&](int i) { return hidden[i] && sortDate[i] == 20260203; })));
    }
}

TEST_F(BulkSaveTest, FailedBulkUpdateLeavesRowsAndIndexesAsBefore) {
    const auto fresh = indexes();
    addPeople(*context, 0, kBulk);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    const auto rows = fetch(*context, "EventView");
    // Another context changes one of the rows, so this save fails at it,
    // after it has written others (merge policy: error).
    auto other = makeContext(Ctx::ConcurrencyType::MainQueue);
    other->existingObjectWithID(rows.back()->objectID()).value()->setString("name", "Elsewhere");
    ASSERT_TRUE(testsupport::succeeded(other->save()));

    for (const auto& row : rows)
        row->setInteger("alertState", 5);
    EXPECT_EQ(testsupport::failureOf(context->save()).code, data::StoreMergeConflict);

    EXPECT_EQ(indexes(), fresh);
    EXPECT_EQ(onFile(dir / "user.storedata", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(count("EventView", "alertState == 5"), 0);
    EXPECT_EQ(count("EventView", "alertState == 0"), kBulk);
    // The store goes on saving normally.
    context->rollback();
    for (const auto& row : fetch(*context, "EventView"))
        row->setInteger("alertState", 5);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_EQ(indexes(), fresh);
    EXPECT_EQ(count("EventView", "alertState == 5"), kBulk);
}

TEST_F(BulkSaveTest, TransactionEndingWithoutCommitBringsTheIndexesBack) {
    const auto fresh = indexes();
    const data::EntityDescription* contact = sharedModel()->entity("Contact");
    const fnd::Array values(contact->attributes().size());
    const std::vector<std::int64_t> toOne(contact->toOneRelationships().size(), 0);
    {
        auto transaction = userStore->begin().value();
        ASSERT_TRUE(testsupport::succeeded(userStore->willInsertRows(contact, kBulk)));
        ASSERT_TRUE(testsupport::succeeded(userStore->insertRow(contact, 1, 1, values, toOne)));
        EXPECT_EQ(testsupport::failureOf(userStore->insertRow(contact, 1, 1, values, toOne)).code,
                  data::StoreSqlError);
    }
    EXPECT_EQ(indexes(), fresh);
    EXPECT_FALSE(userStore->readRow(contact, 1).value().has_value());
    // The next transaction commits without making anything again.
    auto transaction = userStore->begin().value();
    ASSERT_TRUE(testsupport::succeeded(userStore->insertRow(contact, 2, 1, values, toOne)));
    ASSERT_TRUE(testsupport::succeeded(transaction.commit()));
    EXPECT_EQ(indexes(), fresh);
}

// A store of its own whose work may be abandoned (a backup's): once its
// interruption is cancelled, a save of many rows, a long run of short
// statements, stops part-way as interrupted, and its transaction rolls back
// whole: the file holds the rows and indexes it held before, with no
// journal left beside it; a save of one row after it begins nothing.
TEST_F(BulkSaveTest, AnInterruptedSaveRollsBackWhole) {
    const std::filesystem::path file = dir / "own.storedata";
    auto interruption = std::make_shared<fnd::Cancellation>();
    auto own = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    data::StoreOptions options;
    options.journalMode = data::JournalMode::Delete;
    options.interruption = interruption;
    ASSERT_TRUE(testsupport::succeeded(own->addPersistentStore("UserData", file, options)));
    auto ownContext = Ctx::create(Ctx::ConcurrencyType::MainQueue);
    ownContext->setPersistentStoreCoordinator(own);
    addPeople(*ownContext, 0, 10);
    ASSERT_TRUE(testsupport::succeeded(ownContext->save()));
    const std::string schema = "SELECT group_concat(name || ':' || ifnull(sql, ''), ';') FROM "
                               "(SELECT name, sql FROM sqlite_schema ORDER BY name)";
    const std::string freshSchema = onFile(file, schema);

    addPeople(*ownContext, 10, kBulk);
    interruption->cancel();
    EXPECT_EQ(testsupport::failureOf(ownContext->save()).code, data::StoreInterrupted);
    EXPECT_EQ(onFile(file, "SELECT count(*) FROM ZCONTACT"), "10");
    EXPECT_EQ(onFile(file, "SELECT count(*) FROM ZEVENTVIEW"), "10");
    EXPECT_EQ(onFile(file, schema), freshSchema);
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));

    // A save too short for SQLite to look at the interruption in it begins
    // nothing once the work was abandoned.
    ownContext->reset();
    addPeople(*ownContext, 10, 1);
    EXPECT_EQ(testsupport::failureOf(ownContext->save()).code, data::StoreInterrupted);
    EXPECT_EQ(onFile(file, "SELECT count(*) FROM ZCONTACT"), "10");
}

} // namespace
