/*
 * Checks that stores written under an earlier declaration of the data model still open under the
 * current one. `earlierModel` rebuilds the current model's entities, attributes, relationships,
 * indexes and configurations, and can also mark every to-one link and the event view's section as
 * indexed. The schema test saves a contact with an event through that copy and backs the store up.
 * It then checks two things: the backup opens as it is through the path for untrusted files, and
 * the live store takes on the current indexes on its first open and writes nothing on a second.
 * The other test compiles look-ups on the sparse holiday and social-network keys and reads
 * SQLite's query plan to see their indexes used.
 */
#include "ModelTestSupport.h"
#include "platform/data/Predicate.h"
#include "platform/data/SqlBind.h"
#include "tests/support/StoreSchema.h"

#include <set>
#include <sqlite3.h>

namespace {

using namespace modeltest;
using namespace morvaines;

// The data model as an earlier version declared it: the same entities,
// with every index over all rows, and with `linksIndexed`, every to-one
// column and a row's section indexed too.
std::shared_ptr<const data::ManagedObjectModel> earlierModel(bool linksIndexed) {
    // A fresh mutable model is built on each call, so the two versions in the schema test never
    // share entity descriptions.
    auto model = std::make_shared<data::ManagedObjectModel>();
    for (const auto& e : dataModel()->entities()) {
        auto& copy = model->addEntity(e->name());
        for (const auto& a : e->attributes()) {
            // Only the event view entity's `section` gains an index from `linksIndexed`; every
            // other attribute keeps the flag the current model gives it.
            const bool indexed = a.indexed || (linksIndexed && e->name() == kEventViewEntity && a.name == "section");
            copy.addAttribute(a.name, a.type, indexed, a.valueTransformerName);
        }
        for (const auto& r : e->relationships()) {
            // To-many relationships take no index flag, so only to-one links are affected by
            // `linksIndexed`.
            if (r.toMany)
                copy.addToMany(r.name, r.destinationEntityName, r.inverseName, r.deleteRule);
            else
                copy.addToOne(r.name, r.destinationEntityName, r.inverseName, r.deleteRule,
                              r.indexed || linksIndexed);
        }
        for (const auto& index : e->indexes())
            copy.addIndex(index);
    }
    // Configurations are rebuilt from entity names, so the copy's per-configuration version hash
    // can be compared with the current model's in the schema test.
    for (const auto& name : dataModel()->configurations()) {
        std::vector<std::string> entities;
        for (const auto* e : dataModel()->entitiesForConfiguration(name))
            entities.push_back(e->name());
        model->addConfiguration(name, std::move(entities));
    }
    // A failed finalize is recorded without stopping the test, and the model is still returned.
    EXPECT_TRUE(testsupport::succeeded(model->finalize()));
    return model;
}

using testsupport::indexesOf;

class DataModelTest : public StoreFixture {
protected:
    // Returns the store added for the user-data configuration, or null when the coordinator has
    // none; the callers dereference the result without checking it.
    std::shared_ptr<data::SqliteStore> userStore(data::PersistentStoreCoordinator& coordinator) {
        for (const auto& store : coordinator.persistentStores())
            if (store->configuration() == kUserDataConfiguration)
                return store;
        return nullptr;
    }
};

// What the previous version saved: a contact with an event and its row.
void expectSavedData(const std::shared_ptr<data::PersistentStoreCoordinator>& coordinator) {
    // The fetch and every read of its objects run inside `performAndWait`, on the private queue of
    // the context that owns them.
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator);
    context->performAndWait([&] {
        data::FetchRequest request(kContactEntity, data::Predicate::parse("firstName == 'Ana'", {}).value());
        auto found = context->executeFetchRequest(request).value();
        // ASSERT macros inside the lambda only leave the lambda, so later checks in it are skipped
        // while the caller carries on.
        ASSERT_EQ(found.size(), 1u);
        auto ana = std::dynamic_pointer_cast<Contact>(found[0]);
        EXPECT_EQ(ana->source(), ContactSourceManual);
        auto events = ana->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->date(), 20260501);
        ASSERT_TRUE(events[0]->view());
        // The date and the view's sort date must both survive the save, whether it went through
        // the backup or through migration.
        EXPECT_EQ(events[0]->view()->sortDate(), 20260501);
        // The view's back link must be the very same event object the contact returns, not just an
        // equal one.
        EXPECT_EQ(events[0]->view()->event(), events[0]);
    });
}

TEST_F(DataModelTest, StoresAndBackupsOfEarlierSchemasOpenWithTheirData) {
    const struct {
        // The name is also the stem of the `.storedata` and `.morvainesbackup` files written for
        // this version.
        const char* name; // also its files'
        bool linksIndexed;
        // The indexes the version has that this one has not, or has otherwise.
        std::set<std::string> differing;
    } versions[] = {
        {"links-indexed",
         true,
         {"ZEVENT_ZIMAGE", "ZEVENT_ZVIEW", "ZEVENTVIEW_ZEVENT", "ZEVENTVIEW_ZSECTION", "ZCONTACT_ZIMAGE",
          "ZIMAGE_ZCONTACT", "ZIMAGE_ZEVENT", "ZEVENT_ZHOLIDAYKEY", "ZCONTACT_ZKLID"}},
        {"keys-indexed-in-every-row", false, {"ZEVENT_ZHOLIDAYKEY", "ZCONTACT_ZKLID"}},
    };
    // The reference index set comes from the store the fixture made with the current model.
    const auto current = indexesOf(dir_.path() / "user.storedata"); // a new store's
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        const auto file = dir_.path() / (std::string(version.name) + ".storedata");
        const auto backup = dir_.path() / (std::string(version.name) + ".morvainesbackup");
        {
            // The earlier coordinator, store and context live only in this block, so they are
            // released before the file is read and reopened below.
            auto model = earlierModel(version.linksIndexed);
            // Unless the current model recognizes the copy's hash as an earlier version, the open
            // below would not exercise the migration path.
            EXPECT_TRUE(dataModel()->isEarlierVersion(model->versionHash(kUserDataConfiguration)));
            auto previous = std::make_shared<data::PersistentStoreCoordinator>(model);
            auto store = previous->addPersistentStore(kUserDataConfiguration, file, {});
            ASSERT_TRUE(testsupport::succeeded(store));
            auto context = makeContext(previous);
            context->performAndWait([&] {
                auto contact = Contact::createContactWithSource(ContactSourceManual, *context).value();
                contact->setFirstName("Ana");
                auto event = Event::createEventInManagedObjectContext(*context).value();
                event->setDate(20260501);
                // The event gets its view on creation, so it is used here without a check.
                event->view()->setSortDate(20260501);
                contact->addEventsObject(event);
                EXPECT_TRUE(testsupport::succeeded(context->save()));
            });
            ASSERT_TRUE(testsupport::succeeded(previous->copyPersistentStore(*store, backup)));
        }
        // For example, in the links-indexed version `ZEVENTVIEW_ZSECTION` must be present, and its
        // SQL must differ from the current store's; an index the current store lacks is compared
        // against an empty string.
        const auto made = indexesOf(file);
        for (const auto& name : version.differing) {
            ASSERT_TRUE(made.count(name)) << name;
            EXPECT_NE(made.at(name), current.count(name) ? current.at(name) : "") << name;
        }

        // A backup is read as it is, through the checked path for files from outside.
        auto outside = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        data::StoreOptions options;
        options.untrustedFile = true;
        // With untrusted files, only the delete journal mode is tried here, so the backup is read
        // without a separate journal file beside it.
        options.journalMode = data::JournalMode::Delete;
        ASSERT_TRUE(
            testsupport::succeeded(outside->addPersistentStore(kUserDataConfiguration, backup, options)));
        expectSavedData(outside);

        // The live store's indexes become this version's.
        auto migrated = makeCoordinator(file.filename().string());
        // Opening through the fixture migrates the file; its whole index set must then equal a new
        // store's, with none left over.
        EXPECT_EQ(indexesOf(file), current);
        expectSavedData(migrated);
        // The commit count after migration is the baseline that shows the next open writes
        // nothing.
        const std::uint64_t commits = userStore(*migrated)->commitCount().value();

        // Once migrated, the store opens as it is.
        auto again = makeCoordinator(file.filename().string());
        EXPECT_EQ(userStore(*again)->commitCount().value(), commits);
        EXPECT_EQ(indexesOf(file), current);
    }
}

// The columns of one table, as a fetch of its entity names them.
struct TableMapper : data::SqlMapper {
    // Only the last component of the key path is used, so a path such as {"holidayKey"} maps to
    // that key's column on the alias `t0`.
    fnd::Result<std::string> columnForKeyPath(const std::vector<std::string>& path) override {
        return "t0." + data::EntityDescription::columnName(path.back());
    }
    // Comparisons against the object itself compile to the row's primary key.
    std::string selfExpression() override { return "t0.Z_PK"; }
};

// The look-ups of events by holiday and of contacts by social-network
// identity go through those keys' indexes, which hold only the rows with one.
TEST_F(DataModelTest, LookUpsByTheSparseKeysUseTheirIndexes) {
    // Each row holds an entity, a predicate format and the index its plan must name. The second
    // row writes the key as a literal, so both bound and inline constants are checked.
    const struct {
        const char* entity;
        const char* format;
        const char* index;
    } lookUps[] = {
        {kEventEntity, "holidayKey == %@", "ZEVENT_ZHOLIDAYKEY"},
        {kEventEntity, "holidayKey == 'easterSunday'", "ZEVENT_ZHOLIDAYKEY"},
        {kContactEntity, "klID == %@", "ZCONTACT_ZKLID"},
    };
    const auto indexes = indexesOf(dir_.path() / "user.storedata");
    sqlite3* db = nullptr;
    // Opened read-only; the test only prepares EXPLAIN statements and changes nothing.
    ASSERT_EQ(sqlite3_open_v2((dir_.path() / "user.storedata").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    for (const auto& lookUp : lookUps) {
        SCOPED_TRACE(lookUp.format);
        ASSERT_TRUE(indexes.count(lookUp.index));
        // The index's SQL must carry a WHERE clause, which means it covers only the rows that have
        // the key.
        EXPECT_NE(indexes.at(lookUp.index).find(" WHERE "), std::string::npos);
        // The one argument fills `%@`; the format with a literal has no placeholder, so it is
        // unused there.
        auto predicate = data::Predicate::parse(lookUp.format, {fnd::Value("key")}).value();
        TableMapper mapper;
        std::string where;
        fnd::Array binds;
        ASSERT_TRUE(testsupport::succeeded(predicate->compile(mapper, where, binds)));
        // Each row of EXPLAIN QUERY PLAN carries its detail text in the fourth column, which is
        // read below.
        const std::string sql = "EXPLAIN QUERY PLAN SELECT t0.Z_PK FROM " +
                                dataModel()->entity(lookUp.entity)->tableName() + " t0 WHERE " + where;
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        // Bound values start at parameter 1, the first `?` the compiled WHERE clause contains.
        data::bindValues(st, 1, binds);
        std::string plan;
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        sqlite3_finalize(st);
        // The plan's detail reads like "SEARCH t0 USING INDEX ZEVENT_ZHOLIDAYKEY (...)", so a
        // search for "INDEX " followed by the name matches both plain and covering uses.
        EXPECT_NE(plan.find(std::string("INDEX ") + lookUp.index), std::string::npos) << sql << ": " << plan;
    }
    sqlite3_close(db);
}

} // namespace
