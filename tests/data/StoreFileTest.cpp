#include "StoreTestModel.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace storetest;
namespace fs = std::filesystem;

void execSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in " << sql;
    sqlite3_free(msg);
    sqlite3_close(db);
}

class StoreFileTest : public StoreFixture {
protected:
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
    EXPECT_FALSE(fs::exists(backup.string() + "-wal"));
    EXPECT_FALSE(fs::exists(backup.string() + ".partial"));
    std::string header = testsupport::readFile(backup).substr(0, 20);
    EXPECT_EQ(header.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(header[18], 1) << "rollback journal, not WAL";

    auto restore = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    auto opened = openOutside(*restore, backup);
    ASSERT_TRUE(testsupport::succeeded(opened));
    auto store = *opened;
    EXPECT_NE(store->identifier(), userStore->identifier());
    EXPECT_TRUE(store->isReadOnly());
    auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(restore);
    auto rows = fetch(*ctx, "EventView", "event.contact.source == 2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->stringValue("name"), "Bob Cole");
    // Read-only: nothing can be written into it.
    rows[0]->setString("name", "changed");
    EXPECT_EQ(testsupport::failureOf(ctx->save()).code, data::StoreReadOnly);

    // Moving the live store to a new file keeps working through the coordinator.
    auto moved = coordinator->migratePersistentStore(holidayStore, dir / "moved.storedata", {});
    ASSERT_TRUE(testsupport::succeeded(moved));
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto holidays = fetch(*fresh, "Holiday");
    ASSERT_EQ(holidays.size(), 1u);
    EXPECT_EQ(holidays[0]->objects("groups")[0]->stringValue("key"), "CZ");
    EXPECT_EQ(holidays[0]->objectID().persistentStore(), moved->get());
}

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
    const std::string before = testsupport::readFile(file);

    auto restore = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    const fnd::Error error = testsupport::failureOf(openOutside(*restore, file));
    EXPECT_EQ(error.domain, data::kStoreErrorDomain);
    EXPECT_EQ(error.code, d.code) << error.localizedDescription();
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_EQ(testsupport::readFile(file), before) << "the outside file was changed";
    EXPECT_TRUE(restore->persistentStores().empty());
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    EXPECT_EQ(strings(fetch(*fresh, "Contact", {}, {}, {data::SortDescriptor("firstName")}), "firstName"),
              (std::vector<std::string>{"Ana", "Bob"}));
}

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
                      ASSERT_GT(bytes.size(), 3 * 4096u);
                      for (std::size_t i = 2 * 4096 + 8; i < 2 * 4096 + 200; ++i)
                          bytes[i] = static_cast<char>(0xA5);
                      testsupport::writeFile(f, bytes);
                  },
                  data::StoreCorrupt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFileTest, OlderSchemaGainsNewColumnsWhenMigrating) {
    fill();
    const fs::path file = userStore->path();
    ASSERT_TRUE(coordinator->removePersistentStore(userStore));
    // The next model version adds an attribute.
    auto grown = std::make_shared<data::ManagedObjectModel>();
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
    ASSERT_TRUE(grown->finalize());

    data::StoreOptions strict;
    strict.migrate = false;
    data::PersistentStoreCoordinator refusing(grown);
    EXPECT_EQ(testsupport::failureOf(refusing.addPersistentStore("UserData", file, strict)).code,
              data::StoreIncompatibleSchema);

    auto next = std::make_shared<data::PersistentStoreCoordinator>(grown);
    ASSERT_TRUE(testsupport::succeeded(next->addPersistentStore("UserData", file, {})));
    auto ctx = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(next);
    auto ana = fetch(*ctx, "Contact", "firstName == 'Ana'");
    ASSERT_EQ(ana.size(), 1u);
    EXPECT_EQ(ana[0]->stringValue("nickname"), std::nullopt);
    ana[0]->setString("nickname", "An");
    ASSERT_TRUE(testsupport::succeeded(ctx->save()));
    EXPECT_EQ(fetch(*ctx, "Contact", "nickname == 'An'").size(), 1u);
    EXPECT_EQ(ana[0]->objectCount("events"), 1u);
}

} // namespace
