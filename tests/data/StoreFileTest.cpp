/*
 * Tests the SQLite-backed store's files through PersistentStoreCoordinator. It covers backup
 * copies, refusal of outside or unopenable files without changing them, and recovery of a log left
 * by a killed process. It also covers the clean-close record, schema and index migration,
 * concurrent creation of one new store, the commit count, metadata written with a save, and the
 * store new objects go into. Tests start from StoreFixture's coordinator with its user and holiday
 * stores, and many doctor the files with plain SQLite through execSql. Outside files are opened
 * through openOutside as untrusted with a rollback journal. Live stores use default options or the
 * integrity check.
 */
#include "StoreTestModel.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/PermissionOverrides.h"
#include "tests/support/StoreSchema.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace storetest;
namespace fs = std::filesystem;

// Opens the file with plain SQLite, creating it if absent, and runs the statements outside the
// store layer. A failed open ends only this helper, not the calling test.
void execSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    // On failure this prints SQLite's message and the statement. sqlite3_free accepts a null msg.
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in " << sql;
    sqlite3_free(msg);
    sqlite3_close(db);
}

class StoreFileTest : public StoreFixture {
protected:
    // Saves two contacts through addContact into the user store, and one holiday linked to one
    // group into the holiday store, in one save. The ASSERT returns only from fill.
    void fill() {
        addContact(*context, "Ana", "Bell", 0, 20260501);
        addContact(*context, "Bob", "Cole", 2, 20260420);
        auto g = context->insertNewObject("HolidayGroup").value();
        g->setString("key", "CZ");
        auto h = context->insertNewObject("Holiday").value();
        h->setString("key", "christmas");
        h->addObject("groups", g);
        ASSERT_TRUE(context->save());
    }
    // The rollback journal keeps the open from using a write-ahead log beside a file that is not
    // the application's own.
    fnd::Result<std::shared_ptr<data::SqliteStore>> openOutside(data::PersistentStoreCoordinator& c,
                                                                const fs::path& file,
                                                                const std::string& config = "UserData") {
        data::StoreOptions options;
        options.untrustedFile = true;
        options.journalMode = data::JournalMode::Delete;
        return c.addPersistentStore(config, file, options);
    }
};

TEST_F(StoreFileTest, CopyIsOneSelfContainedFileThatReadsBackTheSameData) {
    fill();
    const fs::path backup = dir / "2026-03-15_12-00.morvainesbackup";
    ASSERT_TRUE(testsupport::succeeded(coordinator->copyPersistentStore(userStore, backup)));
    // A backup is a single file: no log beside it and no partial file left over from making it.
    EXPECT_FALSE(fs::exists(backup.string() + "-wal"));
    EXPECT_FALSE(fs::exists(backup.string() + ".partial"));
    std::string header = testsupport::readFile(backup).substr(0, 20);
    EXPECT_EQ(header.substr(0, 15), "SQLite format 3");
    // Header byte 18 is SQLite's file format write version: 1 means rollback journal and 2 means
    // WAL. A copy left in WAL form would need its log.
    EXPECT_EQ(header[18], 1) << "rollback journal, not WAL";

    auto restore = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    auto opened = openOutside(*restore, backup);
    ASSERT_TRUE(testsupport::succeeded(opened));
    auto store = *opened;
    // The reopened copy gets its own identifier, not that of the store it was copied from.
    EXPECT_NE(store->identifier(), userStore->identifier());
    EXPECT_TRUE(store->isReadOnly());
    auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(restore);
    auto rows = fetch(*ctx, "EventView", "event.contact.source == 2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->stringValue("name"), "Bob Cole");
    // Read-only: nothing can be written into it.
    rows[0]->setString("name", "changed");
    // The outside file was opened read-only, so saving the change fails with StoreReadOnly.
    EXPECT_EQ(testsupport::failureOf(ctx->save()).code, data::StoreReadOnly);

    // Moving the live store to a new file keeps working through the coordinator.
    auto moved = coordinator->migratePersistentStore(holidayStore, dir / "moved.storedata", {});
    // After migratePersistentStore the coordinator holds the store at its new path in place of
    // holidayStore.
    ASSERT_TRUE(testsupport::succeeded(moved));
    // A context made after the move still finds the holiday and its group, and the holiday's
    // object ID points to the moved store.
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto holidays = fetch(*fresh, "Holiday");
    ASSERT_EQ(holidays.size(), 1u);
    EXPECT_EQ(holidays[0]->objects("groups")[0]->stringValue("key"), "CZ");
    EXPECT_EQ(holidays[0]->objectID().persistentStore(), moved->get());
}

// A named change to a copied store, and the error code the outside open must give for it.
struct Doctoring {
    const char* name;
    std::function<void(const fs::path&)> apply;
    int code;
};

class OutsideFileTest : public StoreFileTest, public testing::WithParamInterface<Doctoring> {};

TEST_P(OutsideFileTest, IsRefusedAndTheDataStaysIntact) {
    const Doctoring& d = GetParam();
    fill();
    const fs::path file = dir / "outside.morvainesbackup";
    ASSERT_TRUE(coordinator->copyPersistentStore(userStore, file));
    d.apply(file);
    // The file's bytes after doctoring. They are compared once the refused open is done, so the
    // open must not write to the file.
    const std::string before = testsupport::readFile(file);

    auto restore = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    const fnd::Error error = testsupport::failureOf(openOutside(*restore, file));
    EXPECT_EQ(error.domain, data::kStoreErrorDomain);
    EXPECT_EQ(error.code, d.code) << error.localizedDescription();
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_EQ(testsupport::readFile(file), before) << "the outside file was changed";
    // A refused file adds no store to the coordinator.
    EXPECT_TRUE(restore->persistentStores().empty());
    // The live store is untouched by the refusal: both contacts are still there, sorted by first
    // name.
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    EXPECT_EQ(strings(fetch(*fresh, "Contact", {}, {}, {data::SortDescriptor("firstName")}), "firstName"),
              (std::vector<std::string>{"Ana", "Bob"}));
}

// Every schema change (a trigger, a view, an extra table or column, a changed or expression index,
// another model hash or configuration) gives StoreIncompatibleSchema, as do a non-SQLite or empty
// file. Only a damaged page in a real store gives StoreCorrupt.
INSTANTIATE_TEST_SUITE_P(
    Files, OutsideFileTest,
    testing::Values(
        Doctoring{"Trigger",
                  [](const fs::path& f) {
                      execSql(f, "CREATE TRIGGER evil AFTER UPDATE ON ZCONTACT BEGIN DELETE FROM ZEVENT; END");
                  },
                  data::StoreIncompatibleSchema},
        Doctoring{"View", [](const fs::path& f) { execSql(f, "CREATE VIEW ZV AS SELECT * FROM ZCONTACT"); },
                  data::StoreIncompatibleSchema},
        Doctoring{"ExtraTable", [](const fs::path& f) { execSql(f, "CREATE TABLE ZEXTRA (x)"); },
                  data::StoreIncompatibleSchema},
        Doctoring{"ExtraColumn", [](const fs::path& f) { execSql(f, "ALTER TABLE ZCONTACT ADD COLUMN ZEVIL TEXT"); },
                  data::StoreIncompatibleSchema},
        Doctoring{"ChangedIndex",
                  [](const fs::path& f) {
                      execSql(f, "DROP INDEX ZCONTACT_ZKLID; CREATE INDEX ZCONTACT_ZKLID ON ZCONTACT (ZFIRSTNAME)");
                  },
                  data::StoreIncompatibleSchema},
        Doctoring{"ExpressionIndex",
                  [](const fs::path& f) { execSql(f, "CREATE INDEX ZX ON ZCONTACT (lower(ZFIRSTNAME))"); },
                  data::StoreIncompatibleSchema},
        Doctoring{"OtherModelHash",
                  [](const fs::path& f) { execSql(f, "UPDATE Z_METADATA SET Z_VALUE = 'x' WHERE Z_KEY = 'modelHash'"); },
                  data::StoreIncompatibleSchema},
        Doctoring{"OtherConfiguration",
                  [](const fs::path& f) {
                      execSql(f, "UPDATE Z_METADATA SET Z_VALUE = 'Holidays' WHERE Z_KEY = 'configuration'");
                  },
                  data::StoreIncompatibleSchema},
        Doctoring{"NotSqlite", [](const fs::path& f) { testsupport::writeFile(f, std::string(4096, 'x')); },
                  data::StoreIncompatibleSchema},
        Doctoring{"Empty", [](const fs::path& f) { testsupport::writeFile(f, ""); }, data::StoreIncompatibleSchema},
        Doctoring{"DamagedPage",
                  [](const fs::path& f) {
                      std::string bytes = testsupport::readFile(f);
                      // The copy must be longer than three pages, so the garbled range inside the
                      // third page lies within the file.
                      ASSERT_GT(bytes.size(), 3 * 4096u);
                      for (std::size_t i = 2 * 4096 + 8; i < 2 * 4096 + 200; ++i)
                          bytes[i] = static_cast<char>(0xA5);
                      testsupport::writeFile(f, bytes);
                  },
                  data::StoreCorrupt}),
    [](const auto& info) { return std::string(info.param.name); });

// A store whose process was killed with commits in its log: a log that was
// started again over older frames opens with every commit; one whose frame
// before a commit is garbled is refused as damaged, and neither the file
// nor its log changes.
TEST_F(StoreFileTest, AKilledStoresLogIsReadWholeOrRefusedAsDamaged) {
    fill();
    sqlite3* writer = nullptr;
    // A plain connection outside the store layer writes more commits into the live file's log.
    ASSERT_EQ(sqlite3_open(userStore->path().c_str(), &writer), SQLITE_OK);
    auto exec = [&](const std::string& sql) {
        EXPECT_EQ(sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    // Automatic checkpoints are turned off, so every commit stays in the log instead of being
    // copied into the file.
    exec("PRAGMA wal_autocheckpoint=0");
    for (int i = 0; i < 10; ++i)
        exec("UPDATE ZCONTACT SET ZFIRSTNAME = 'Ana" + std::to_string(i) + "' WHERE ZFIRSTNAME LIKE 'Ana%'");
    // The log starts again: the next commits overwrite its first frames,
    // and the older ones stay behind them.
    exec("PRAGMA wal_checkpoint(RESTART)");
    // After the restart, these three commits write over the first frames of the log. Frames from
    // the ten earlier updates stay behind them.
    for (const char* name : {"Anne", "Annie", "Anita"})
        exec(std::string("UPDATE ZCONTACT SET ZFIRSTNAME = '") + name + "' WHERE ZFIRSTNAME LIKE 'An%'");
    // Copied as a killed process leaves them: the connections still open.
    // (Damage to the last commit alone looks like a write the kill cut short:
    // the frames garbled below come before two more commits.)
    auto killedCopy = [&](const std::string& name) {
        // Copies the file and its log while writer still holds them open. A close would checkpoint
        // the log into the file, so these copies are how a killed process leaves them. The index
        // file is not copied.
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        for (const char* side : {"", "-wal"})
            fs::copy_file(userStore->path().string() + side, folder / ("user.storedata" + std::string(side)));
        return folder / "user.storedata";
    };
    // Both copies are taken before writer closes. Closing it checkpoints only the original, never
    // these copies.
    const fs::path whole = killedCopy("whole"), damaged = killedCopy("damaged");
    sqlite3_close(writer);
    // If the log were under a quarter of the file's size, the older frames this test relies on
    // would be missing.
    ASSERT_GT(fs::file_size(whole.string() + "-wal"), fs::file_size(whole) / 4)
        << "older frames stay in the log";

    data::StoreOptions options;
    options.checkIntegrity = true;
    auto reopened = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    ASSERT_TRUE(testsupport::succeeded(reopened->addPersistentStore("UserData", whole, options)));
    auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(reopened);
    // The whole copy opens with every commit, the last update's name included.
    EXPECT_EQ(fetch(*ctx, "Contact", "firstName == 'Anita'").size(), 1u);

    {
        std::fstream log(damaged.string() + "-wal", std::ios::in | std::ios::out | std::ios::binary);
        // 32 bytes of log header plus 24 of frame header reach the first frame's page. The write
        // lands 200 bytes into that page, in a frame followed by two more commits.
        log.seekp(32 + 24 + 200); // inside the first frame's page
        log << "garbage";
    }
    // The damaged file and its log are read before the open, to show afterward that the refusal
    // wrote to neither.
    const std::string file = testsupport::readFile(damaged),
                      log = testsupport::readFile(damaged.string() + "-wal");
    auto refused = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    const fnd::Error error =
        testsupport::failureOf(refused->addPersistentStore("UserData", damaged, options));
    EXPECT_EQ(error.code, data::StoreCorrupt) << error.localizedDescription();
    EXPECT_EQ(testsupport::readFile(damaged), file);
    EXPECT_EQ(testsupport::readFile(damaged.string() + "-wal"), log);
}

// The clean-close record follows the file: a session that changes nothing
// leaves the record as it was (not written again), one that writes notes
// the file anew, and the record it leaves still lets the next open skip
// nothing it should not (it matches the file as left).
TEST_F(StoreFileTest, TheCleanCloseRecordIsWrittenOnlyWhenTheFileChanged) {
    fill();
    const fs::path file = userStore->path();
    // The fixture's store is removed, so each session below opens the file alone with options that
    // carry the record.
    ASSERT_TRUE(coordinator->removePersistentStore(userStore));
    userStore.reset();
    const fs::path record = dir / "records" / "user.storedata.closed";
    data::StoreOptions options;
    options.checkIntegrity = true;
    options.cleanCloseRecord = record;
    // One session over the file; `write` adds a contact.
    auto session = [&](bool write) {
        // Each session opens the file, fetches, writes if asked, and ends when c and ctx go out of
        // scope at the end of the lambda.
        auto c = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
        ASSERT_TRUE(testsupport::succeeded(c->addPersistentStore("UserData", file, options)));
        auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(c);
        EXPECT_FALSE(fetch(*ctx, "Contact").empty());
        if (write) {
            addContact(*ctx, "Cid", "Dunn", 0, 20260601);
            EXPECT_TRUE(ctx->save());
        }
        ctx.reset();
    };
    // Returns the record's inode and contents. A record left alone keeps both, while a rewrite
    // changes the bytes; the test also asks the inode to stay the same when nothing changed.
    auto recordIdentity = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(record.c_str(), &st), 0);
        return std::pair(st.st_ino, testsupport::readFile(record));
    };
    // The first session without writes must still leave a record that is not empty.
    session(false);
    const auto first = recordIdentity();
    EXPECT_FALSE(first.second.empty());
    session(false);
    EXPECT_EQ(recordIdentity(), first) << "nothing changed: the record is left as it was";
    // A session that saves changes the file, so the record it leaves must differ from the first
    // one.
    session(true);
    const auto afterWrite = recordIdentity();
    EXPECT_NE(afterWrite.second, first.second) << "the file changed: the record follows";
    // A later session without writes keeps the record that the writing session left.
    session(false);
    EXPECT_EQ(recordIdentity(), afterWrite);
}

TEST_F(StoreFileTest, OlderSchemaGainsNewColumnsWhenMigrating) {
    fill();
    const fs::path file = userStore->path();
    ASSERT_TRUE(coordinator->removePersistentStore(userStore));
    // The next model version adds an attribute.
    auto grown = std::make_shared<data::ManagedObjectModel>();
    // The grown Contact entity has a nickname attribute beside the shared model's attributes and
    // relationships, so the file's old ZCONTACT lacks that column.
    grown->addEntity("Contact")
        .addAttribute("contactID", data::AttributeType::String, true)
        .addAttribute("source", data::AttributeType::Integer16, true)
        .addAttribute("firstName", data::AttributeType::String)
        .addAttribute("lastName", data::AttributeType::String)
        .addAttribute("hidden", data::AttributeType::Boolean)
        .addAttribute("klID", data::AttributeType::String, true)
        .addAttribute("nickname", data::AttributeType::String)
        .addToMany("events", "Event", "contact", data::DeleteRule::Cascade)
        .addToOne("image", "Image", "contact", data::DeleteRule::Cascade);
    grown->addEntity("Event")
        .addAttribute("eventID", data::AttributeType::String, true)
        .addAttribute("date", data::AttributeType::Integer32)
        .addAttribute("notes", data::AttributeType::String)
        .addToOne("contact", "Contact", "events", data::DeleteRule::Nullify)
        .addToOne("view", "EventView", "event", data::DeleteRule::Cascade)
        .addToOne("image", "Image", "event", data::DeleteRule::Nullify);
    // Every other entity is copied from the shared model with its attributes, relationships and
    // indexes, so only Contact and Event are given here.
    for (const auto& e : sharedModel()->entities()) {
        if (e->name() == "Contact" || e->name() == "Event")
            continue;
        auto& copy = grown->addEntity(e->name());
        for (const auto& a : e->attributes())
            copy.addAttribute(a.name, a.type, a.indexed, a.valueTransformerName);
        for (const auto& r : e->relationships()) {
            if (r.toMany)
                copy.addToMany(r.name, r.destinationEntityName, r.inverseName, r.deleteRule);
            else
                copy.addToOne(r.name, r.destinationEntityName, r.inverseName, r.deleteRule);
        }
        for (const auto& i : e->indexes())
            copy.addIndex(i);
    }
    grown->addConfiguration("UserData", {"Contact", "Event", "EventView", "Image"});
    grown->addConfiguration("Holidays", {"Holiday", "HolidayGroup"});
    // The configurations must be declared before finalize(), since the stores below open by
    // configuration name.
    ASSERT_TRUE(grown->finalize());

    // With migration off, a store from another model version is refused rather than changed.
    data::StoreOptions strict;
    strict.migrate = false;
    data::PersistentStoreCoordinator refusing(grown);
    EXPECT_EQ(testsupport::failureOf(refusing.addPersistentStore("UserData", file, strict)).code,
              data::StoreIncompatibleSchema);

    auto next = std::make_shared<data::PersistentStoreCoordinator>(grown);
    // Default options migrate, so the open adds the new column and keeps every row.
    ASSERT_TRUE(testsupport::succeeded(next->addPersistentStore("UserData", file, {})));
    auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(next);
    auto ana = fetch(*ctx, "Contact", "firstName == 'Ana'");
    ASSERT_EQ(ana.size(), 1u);
    // The added column is nil for rows written before the migration.
    EXPECT_EQ(ana[0]->stringValue("nickname"), std::nullopt);
    ana[0]->setString("nickname", "An");
    ASSERT_TRUE(testsupport::succeeded(ctx->save()));
    EXPECT_EQ(fetch(*ctx, "Contact", "nickname == 'An'").size(), 1u);
    // The contact's relationship to its event survives the migration.
    EXPECT_EQ(ana[0]->objectCount("events"), 1u);
}

// A store of an older model version whose indexes differ from this one's:
// refused without migrating; migrating leaves exactly the model's indexes
// and the data as it was.
TEST_F(StoreFileTest, MigratingBringsTheIndexesToTheModels) {
    // The index statements the model declares for the user configuration. After migration the
    // file's index SQL must equal exactly this set, with nothing extra.
    std::set<std::string> declared;
    for (const auto& statement : sharedModel()->schemaStatements("UserData"))
        if (statement.rfind("CREATE INDEX ", 0) == 0)
            declared.insert(statement);
    const auto statements = [](const fs::path& file) {
        std::set<std::string> out;
        for (const auto& [name, sql] : testsupport::indexesOf(file))
            out.insert(sql);
        return out;
    };
    const struct {
        const char* name;
        const char* older;
    } cases[] = {
        {"no longer declared", "CREATE INDEX ZEVENT_ZDATE ON ZEVENT (ZDATE)"},
        {"declared otherwise",
         "DROP INDEX ZCONTACT_ZKLID; CREATE INDEX ZCONTACT_ZKLID ON ZCONTACT (ZFIRSTNAME)"},
        {"over the set rows only",
         "DROP INDEX ZCONTACT_ZKLID; CREATE INDEX ZCONTACT_ZKLID ON ZCONTACT (ZKLID) WHERE ZKLID IS NOT NULL"},
    };
    fill();
    const fs::path file = userStore->path();
    ASSERT_TRUE(coordinator->removePersistentStore(userStore));
    // The cases run one after another on the same file. Each must leave it migrated to the model's
    // indexes before the next one doctors it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alters the indexes and marks the file with another model hash, as an older model version
        // would have left it.
        execSql(file,
                std::string(c.older) + "; UPDATE Z_METADATA SET Z_VALUE = 'older' WHERE Z_KEY = 'modelHash'");
        data::StoreOptions strict;
        strict.migrate = false;
        data::PersistentStoreCoordinator refusing(sharedModel());
        EXPECT_EQ(testsupport::failureOf(refusing.addPersistentStore("UserData", file, strict)).code,
                  data::StoreIncompatibleSchema);

        auto next = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
        auto store = next->addPersistentStore("UserData", file, {});
        ASSERT_TRUE(testsupport::succeeded(store));
        EXPECT_EQ(statements(file), declared);
        auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(next);
        auto ana = fetch(*ctx, "Contact", "firstName == 'Ana'");
        ASSERT_EQ(ana.size(), 1u);
        EXPECT_EQ(ana[0]->objectCount("events"), 1u);
        EXPECT_EQ(fetch(*ctx, "Contact").size(), 2u);
        // The store is removed at the end of each case, so the next execSql works on a file that
        // no coordinator holds.
        ASSERT_TRUE(next->removePersistentStore(*store));
    }
}

// A file from outside made by an earlier version of the model (by its
// hash) is read as it is when its indexes alone differ from this version's;
// nothing else may differ, and no other version's file is read so.
TEST_F(StoreFileTest, OutsideFileOfAnEarlierVersionIsReadWhenOnlyItsIndexesDiffer) {
    const struct {
        const char* name;
        const char* doctoring;
        const char* hash;
        bool opens;
    } cases[] = {
        {"index no longer declared", "CREATE INDEX ZEVENT_ZDATE ON ZEVENT (ZDATE)", "older", true},
        {"index not yet declared", "DROP INDEX ZCONTACT_ZKLID", "older", true},
        {"index of the set rows only",
         "DROP INDEX ZCONTACT_ZKLID; CREATE INDEX ZCONTACT_ZKLID ON ZCONTACT (ZKLID) WHERE ZKLID IS NOT NULL",
         "older", true},
        {"index on a condition", "CREATE INDEX ZX ON ZCONTACT (ZKLID) WHERE ZKLID > 'a'", "older", false},
        {"index on another column's condition",
         "CREATE INDEX ZX ON ZCONTACT (ZKLID) WHERE ZFIRSTNAME IS NOT NULL", "older", false},
        {"other version", "CREATE INDEX ZEVENT_ZDATE ON ZEVENT (ZDATE)", "other", false},
        {"expression index", "CREATE INDEX ZX ON ZCONTACT (lower(ZFIRSTNAME))", "older", false},
        {"unique index", "CREATE UNIQUE INDEX ZEVENT_ZU ON ZEVENT (ZDATE)", "older", false},
        {"extra column", "ALTER TABLE ZCONTACT ADD COLUMN ZEVIL TEXT", "older", false},
    };
    fill();
    // The reader's model comes from makeModel given "older". Files marked with that hash open when
    // only their indexes differ; a file marked "other" is refused.
    const auto model = makeModel({"older"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each copy is named by its hash and removed first, so every case starts from a new copy
        // of the filled store.
        const fs::path file = dir / (std::string(c.hash) + ".storedata");
        fs::remove(file);
        ASSERT_TRUE(coordinator->copyPersistentStore(userStore, file));
        execSql(file, std::string(c.doctoring) + "; UPDATE Z_METADATA SET Z_VALUE = '" + c.hash +
                          "' WHERE Z_KEY = 'modelHash'");
        auto reader = std::make_shared<data::PersistentStoreCoordinator>(model);
        auto opened = openOutside(*reader, file);
        // A refused case must fail with StoreIncompatibleSchema and is not read further.
        if (!c.opens) {
            EXPECT_EQ(testsupport::failureOf(opened).code, data::StoreIncompatibleSchema);
            continue;
        }
        ASSERT_TRUE(testsupport::succeeded(opened));
        auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(reader);
        EXPECT_EQ(fetch(*ctx, "Contact").size(), 2u);
    }
}

// A live store file that cannot be opened is refused with an error naming
// it, and nothing is written to it.
// An empty one (as a power cut can leave it) is damaged, never a new store:
// the application offers its backups then.
enum class Unopenable { GarbageHeader, Truncated, Empty, Folder, OtherDatabase, Unreadable };

class UnopenableStoreTest : public StoreFileTest, public testing::WithParamInterface<Unopenable> {
protected:
    void make(const fs::path& file) {
        switch (GetParam()) {
        case Unopenable::GarbageHeader: {
            std::string bytes;
            // 600 repetitions of 17 characters give 10200 bytes with no SQLite header.
            for (int i = 0; i < 600; ++i)
                bytes += "no database here ";
            testsupport::writeFile(file, bytes);
            break;
        }
        case Unopenable::Truncated: {
            fill();
            ASSERT_TRUE(coordinator->copyPersistentStore(userStore, file));
            const std::string whole = testsupport::readFile(file);
            // Keeps the first third of a real copy, so the header is valid but the later pages are
            // gone.
            testsupport::writeFile(file, whole.substr(0, whole.size() / 3));
            break;
        }
        case Unopenable::Empty:
            testsupport::writeFile(file, "");
            break;
        case Unopenable::Folder:
            // A directory stands at the store's path, so there is no regular file to compare
            // afterward.
            fs::create_directories(file / "inside");
            break;
        case Unopenable::OtherDatabase:
            // A valid SQLite database that has none of the store's tables.
            execSql(file, "CREATE TABLE notes (text TEXT)");
            break;
        case Unopenable::Unreadable:
            fill();
            ASSERT_TRUE(coordinator->copyPersistentStore(userStore, file));
            // No permission at all. The test gives read permission back for its own read, then
            // takes it away again around the open.
            fs::permissions(file, fs::perms::none);
            break;
        }
    }
};

TEST_P(UnopenableStoreTest, IsRefusedNamingTheFileAndLeftAsItWas) {
    const fs::path file = dir / "broken.storedata";
    make(file);
    // make can stop on a failed ASSERT, and the test then has nothing to check.
    if (IsSkipped() || HasFatalFailure())
        return;
    const bool regular = fs::is_regular_file(file);
    // Read permission is added so the bytes before the open can be read, the Unreadable file
    // included.
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
    const std::string before = regular ? testsupport::readFile(file) : std::string();
    data::PersistentStoreCoordinator c(sharedModel());
    const fnd::Error error = [&] {
        if (GetParam() != Unopenable::Unreadable)
            return testsupport::failureOf(c.addPersistentStore("UserData", file));
        // The permissions are taken away again only for the open.
        fs::permissions(file, fs::perms::none);
        // Root too is held by the missing permissions, while the open goes
        // without the capabilities that pass over them.
        const testsupport::ScopedNoPermissionOverride held;
        EXPECT_TRUE(held.held()) << "root here cannot go without the capabilities that pass over permissions";
        return testsupport::failureOf(c.addPersistentStore("UserData", file));
    }();
    // All owner permissions are added back before the checks, so the later read and the removal of
    // the temporary folder can reach the file.
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(error.domain, data::kStoreErrorDomain);
    EXPECT_EQ(error.userInfo[fnd::kFilePathErrorKey].asString(), file.string())
        << error.localizedDescription();
    // An empty live file counts as damaged, never as a new store to be made.
    if (GetParam() == Unopenable::Empty) {
        EXPECT_EQ(error.code, data::StoreCorrupt) << error.localizedDescription();
    }
    if (regular) {
        EXPECT_EQ(testsupport::readFile(file), before) << "the file was changed";
    }
    // A refused open leaves the coordinator without stores.
    EXPECT_TRUE(c.persistentStores().empty());
}

// The array is indexed by the enum's value, so the names must stay in the enum's order.
std::string unopenableName(const testing::TestParamInfo<Unopenable>& info) {
    static const char* const names[] = {"GarbageHeader", "Truncated",     "Empty",
                                        "Folder",        "OtherDatabase", "Unreadable"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Files, UnopenableStoreTest,
                         testing::Values(Unopenable::GarbageHeader, Unopenable::Truncated, Unopenable::Empty,
                                         Unopenable::Folder, Unopenable::OtherDatabase,
                                         Unopenable::Unreadable),
                         unopenableName);

// Several openers of one new store at once (first runs at the same
// moment): each makes the store apart and puts it in place only where no
// file is yet, so all of them open the one store that came first, and
// nobody ever sees the file empty or half made.
TEST_F(StoreFileTest, OpenersOfANewStoreAtOnceAllOpenTheOneStoreThatCameFirst) {
    // Five rounds, each on a new file name, give the race more than one chance.
    for (int round = 0; round < 5; ++round) {
        const fs::path file = dir / ("new" + std::to_string(round) + ".storedata");
        std::vector<std::future<fnd::Result<std::shared_ptr<data::SqliteStore>>>> openers;
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        // Six openers wait on one shared future, so they all start once go is set.
        for (int i = 0; i < 6; ++i)
            openers.push_back(std::async(std::launch::async, [&, started] {
                started.wait();
                data::PersistentStoreCoordinator c(sharedModel());
                return c.addPersistentStore("UserData", file);
            }));
        go.set_value();
        std::set<std::string> identifiers;
        for (auto& opener : openers) {
            auto opened = opener.get();
            // Every opener must succeed: none may see the file empty or half made.
            ASSERT_TRUE(testsupport::succeeded(opened));
            identifiers.insert((*opened)->identifier());
        }
        // A single identifier across all openers shows that they all opened the same store.
        EXPECT_EQ(identifiers.size(), 1u) << "one store";
        // Nothing of the makings stays beside it.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(fnd::FileManager::isTemporaryFileName(entry.path().filename().string()))
                << entry.path();
    }
}

// The commit count is kept in the file: every committed write moves it, by
// this connection or another one (another process), a rolled-back one does
// not, and a later opener reads the same count. A store closed still
// answers the count the file had at its close.
TEST_F(StoreFileTest, CommitCountMovesWithEveryCommittedWriteAndIsKeptInTheFile) {
    auto count = [](data::SqliteStore& store) { return store.commitCount().value(); };
    // Counts are compared relative to start, whatever the fixture's setup already committed.
    const std::uint64_t start = count(*userStore);
    const std::uint64_t holidays = count(*holidayStore);
    addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_EQ(count(*userStore), start + 1);
    {
        // The transaction is begun and dropped without a commit, so it rolls back and leaves the
        // count unchanged.
        auto dropped = userStore->begin().value();
    }
    EXPECT_EQ(count(*userStore), start + 1) << "a transaction rolled back counts nothing";
    EXPECT_EQ(count(*holidayStore), holidays) << "the other store was not written";

    auto other = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    // A second coordinator on the same file, so its connection is separate from the fixture's.
    auto otherStore = other->addPersistentStore("UserData", dir / "user.storedata").value();
    EXPECT_EQ(count(*otherStore), start + 1) << "read from the file";
    auto otherContext = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    otherContext->setPersistentStoreCoordinator(other);
    otherContext->performAndWait([&] {
        addContact(*otherContext, "Bob", "Cole", 0);
        ASSERT_TRUE(testsupport::succeeded(otherContext->save()));
    });
    // The first store sees the other connection's commit, which shows that the count is read from
    // the file.
    EXPECT_EQ(count(*userStore), start + 2) << "another connection's commit";
    EXPECT_EQ(count(*otherStore), start + 2);

    // Closed, a store answers the count it left the file with.
    userStore->close();
    // After close, the store keeps answering the count the file had at close. The other
    // connection's next commit does not move it.
    auto closed = userStore->commitCount();
    ASSERT_TRUE(testsupport::succeeded(closed));
    EXPECT_EQ(*closed, start + 2);
    otherContext->performAndWait([&] {
        addContact(*otherContext, "Cid", "Dale", 0);
        ASSERT_TRUE(testsupport::succeeded(otherContext->save()));
    });
    EXPECT_EQ(count(*userStore), start + 2) << "closed before that commit";
    EXPECT_EQ(count(*otherStore), start + 3);
}

// A value a save writes into the store's metadata is in the file exactly
// when the save's rows are: a save that fails (here an update that meets
// another save's change) writes neither, and a save of the metadata alone
// (no object of the store changed) writes it too. The store's own keys are
// neither read nor written that way.
TEST_F(StoreFileTest, MetadataSavedWithASaveIsInTheFileExactlyWhenItsRowsAre) {
    // Metadata for userStore under the key origin, to be written with a save.
    const data::StoreMetadata first{userStore, "origin", "first"};
    // Reads origin through a new coordinator, so the value comes from the file and not from the
    // fixture's connection.
    auto onFile = [&] {
        auto other = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
        return other->addPersistentStore("UserData", dir / "user.storedata")
            .value()
            ->metadataValue("origin")
            .value();
    };
    EXPECT_EQ(onFile(), std::nullopt);
    auto ana = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save(first)));
    EXPECT_EQ(onFile(), "first");

    auto other = makeContext(Ctx::ConcurrencyType::MainQueue);
    // The other context saves a new last name first, so this context's later change to the same
    // contact meets that save as a merge conflict.
    other->existingObjectWithID(ana->objectID()).value()->setString("lastName", "Elsewhere");
    ASSERT_TRUE(testsupport::succeeded(other->save()));
    addContact(*context, "Bob", "Cole", 0);
    ana->setString("lastName", "Here");
    EXPECT_EQ(testsupport::failureOf(context->save({userStore, "origin", "second"})).code,
              data::StoreMergeConflict);
    // Rollback drops the unsaved contact and change, so the count below sees only the first save's
    // row.
    context->rollback();
    EXPECT_EQ(onFile(), "first") << "the failed save wrote no metadata";
    EXPECT_EQ(fetch(*makeContext(Ctx::ConcurrencyType::MainQueue), "Contact").size(), 1u) << "nor rows";

    // Only the holidays' store has a change: the user store's metadata is written all the same.
    context->insertNewObject("Holiday").value()->setString("key", "h");
    // Only the holiday store has changes, yet the metadata for the user store is written with the
    // save.
    ASSERT_TRUE(testsupport::succeeded(context->save({userStore, "origin", "third"})));
    EXPECT_EQ(onFile(), "third");
    EXPECT_EQ(fetch(*context, "Holiday").size(), 1u);

    // storeIdentifier is one of the store's own keys and is not given out as metadata.
    EXPECT_FALSE(userStore->metadataValue("storeIdentifier"));
    EXPECT_FALSE(context->save({userStore, "commits", "0"}));
    // Outside a transaction the value is refused and nothing reaches the file.
    EXPECT_FALSE(userStore->setMetadataValue("elsewhere", "outside a transaction"));
    EXPECT_EQ(userStore->metadataValue("elsewhere").value(), std::nullopt);
}

// A context that inserts keeps up with its coordinator's stores: new
// objects go into the store that holds their entity now, after a store was
// removed, added or moved, and after the context moved to another
// coordinator; with no store for the entity, inserting fails.
TEST_F(StoreFileTest, NewObjectsGoIntoTheStoreThatHoldsTheirEntityNow) {
    auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // The store that an object inserted now is assigned to.
    const auto storeOfNew = [&](const char* entity) {
        return ctx->insertNewObject(entity).value()->objectID().persistentStore();
    };
    EXPECT_EQ(storeOfNew("Holiday"), holidayStore.get());
    EXPECT_EQ(storeOfNew("Contact"), userStore.get());

    ASSERT_TRUE(coordinator->removePersistentStore(holidayStore));
    // With no store holding Holiday, insertNewObject fails with StoreNoStore.
    EXPECT_EQ(testsupport::failureOf(ctx->insertNewObject("Holiday")).code, data::StoreNoStore);
    auto added = coordinator->addPersistentStore("Holidays", dir / "other-holidays.storedata");
    ASSERT_TRUE(testsupport::succeeded(added));
    // A store added under the Holidays configuration receives new holidays at once.
    EXPECT_EQ(storeOfNew("Holiday"), added->get());

    auto moved = coordinator->migratePersistentStore(userStore, dir / "moved-user.storedata", {});
    ASSERT_TRUE(testsupport::succeeded(moved));
    // After the move, new contacts go into the moved store.
    EXPECT_EQ(storeOfNew("Contact"), moved->get());

    auto other = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    auto otherUser = other->addPersistentStore("UserData", dir / "other-user.storedata");
    ASSERT_TRUE(testsupport::succeeded(otherUser));
    // After the context moves to another coordinator, inserts follow that coordinator, which has
    // no holiday store.
    ctx->setPersistentStoreCoordinator(other);
    EXPECT_EQ(storeOfNew("Contact"), otherUser->get());
    EXPECT_EQ(testsupport::failureOf(ctx->insertNewObject("Holiday")).code, data::StoreNoStore);
}

} // namespace
