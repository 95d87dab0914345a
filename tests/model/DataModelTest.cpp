#include "ModelTestSupport.h"
#include "tests/support/StoreSchema.h"

#include <set>

namespace {

using namespace modeltest;
using namespace morvaines;

// The indexes the user store had before its one-to-one links and a row's
// section lost theirs.
const std::set<std::string> kDroppedIndexes = {
    "ZEVENT_ZIMAGE",   "ZEVENT_ZVIEW",    "ZEVENTVIEW_ZEVENT", "ZEVENTVIEW_ZSECTION",
    "ZCONTACT_ZIMAGE", "ZIMAGE_ZCONTACT", "ZIMAGE_ZEVENT",
};

// The data model as the previous version declared it: the same entities
// with every to-one column and a row's section indexed.
std::shared_ptr<const data::ManagedObjectModel> previousModel() {
    auto model = std::make_shared<data::ManagedObjectModel>();
    for (const auto& e : dataModel()->entities()) {
        auto& copy = model->addEntity(e->name());
        for (const auto& a : e->attributes()) {
            const bool indexed = a.indexed || (e->name() == kEventViewEntity && a.name == "section");
            copy.addAttribute(a.name, a.type, indexed, a.valueTransformerName);
        }
        for (const auto& r : e->relationships()) {
            if (r.toMany)
                copy.addToMany(r.name, r.destinationEntityName, r.inverseName, r.deleteRule);
            else
                copy.addToOne(r.name, r.destinationEntityName, r.inverseName, r.deleteRule, true);
        }
        for (const auto& index : e->indexes())
            copy.addIndex(index);
    }
    for (const auto& name : dataModel()->configurations()) {
        std::vector<std::string> entities;
        for (const auto* e : dataModel()->entitiesForConfiguration(name))
            entities.push_back(e->name());
        model->addConfiguration(name, std::move(entities));
    }
    EXPECT_TRUE(testsupport::succeeded(model->finalize()));
    return model;
}

// The names of a store file's indexes.
std::set<std::string> indexesOf(const std::filesystem::path& file) {
    std::set<std::string> names;
    for (const auto& [name, sql] : testsupport::indexesOf(file))
        names.insert(name);
    return names;
}

class DataModelTest : public StoreFixture {
protected:
    std::shared_ptr<data::SqliteStore> userStore(data::PersistentStoreCoordinator& coordinator) {
        for (const auto& store : coordinator.persistentStores())
            if (store->configuration() == kUserDataConfiguration)
                return store;
        return nullptr;
    }
};

// What the previous version saved: a contact with an event and its row.
void expectSavedData(const std::shared_ptr<data::PersistentStoreCoordinator>& coordinator) {
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator);
    context->performAndWait([&] {
        data::FetchRequest request(kContactEntity, data::Predicate::parse("firstName == 'Ana'", {}).value());
        auto found = context->executeFetchRequest(request).value();
        ASSERT_EQ(found.size(), 1u);
        auto ana = std::dynamic_pointer_cast<Contact>(found[0]);
        EXPECT_EQ(ana->source(), ContactSourceManual);
        auto events = ana->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->date(), 20260501);
        ASSERT_TRUE(events[0]->view());
        EXPECT_EQ(events[0]->view()->sortDate(), 20260501);
        EXPECT_EQ(events[0]->view()->event(), events[0]);
    });
}

TEST_F(DataModelTest, StoresAndBackupsOfThePreviousSchemaOpenWithTheirData) {
    const auto file = dir_.path() / "previous.storedata";
    const auto backup = dir_.path() / "previous.morvainesbackup";
    {
        auto model = previousModel();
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
            event->view()->setSortDate(20260501);
            contact->addEventsObject(event);
            EXPECT_TRUE(testsupport::succeeded(context->save()));
        });
        ASSERT_TRUE(testsupport::succeeded(previous->copyPersistentStore(*store, backup)));
    }
    const std::set<std::string> made = indexesOf(file);
    for (const auto& name : kDroppedIndexes)
        EXPECT_TRUE(made.count(name)) << name;

    // A backup is read as it is, through the checked path for files from outside.
    auto outside = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    data::StoreOptions options;
    options.untrustedFile = true;
    options.journalMode = data::JournalMode::Delete;
    ASSERT_TRUE(testsupport::succeeded(outside->addPersistentStore(kUserDataConfiguration, backup, options)));
    expectSavedData(outside);

    // The live store loses the indexes.
    auto migrated = makeCoordinator("previous.storedata");
    const std::set<std::string> kept = indexesOf(file);
    for (const auto& name : kDroppedIndexes)
        EXPECT_FALSE(kept.count(name)) << name;
    EXPECT_EQ(kept, indexesOf(dir_.path() / "user.storedata")); // a new store's
    expectSavedData(migrated);
    const std::uint64_t commits = userStore(*migrated)->commitCount().value();

    // Once migrated, the store opens as it is.
    auto again = makeCoordinator("previous.storedata");
    EXPECT_EQ(userStore(*again)->commitCount().value(), commits);
    EXPECT_EQ(indexesOf(file), kept);
}

} // namespace
