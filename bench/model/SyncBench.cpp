// The Contacts sync over 5,000 and 20,000 generated people with two dates
// each: the first sync into an empty store (whole, and its own walk alone
// at 20,000 and 50,000), an unchanged re-sync in a fresh
// context (as each background update runs it) and one after 1 card in 100
// was edited, beside reading the same address book alone (every card, or
// with the cards kept from the last run).
// The whole program over 5,000 to 50,000 people: scripts/bench-contacts.sh.
//
// A first sync is timed whole, as the application runs it: reading the
// Contacts folder, the sync, the save, and closing the store, which writes
// the write-ahead log back into the store file. Without the close the larger
// store crosses SQLite's automatic checkpoint inside its save while the
// smaller one leaves its checkpoint to a later save, and the two would not
// compare like with like.

#include "bench/model/BenchSupport.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/DataModel.h"
#include "model/ModelTypes.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "tools/contactsgen/PeopleGenerator.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>

using namespace morvaines;
using namespace morvaines::bench;
namespace fs = std::filesystem;

namespace {

// An address book of `people` generated people (a birthday and an
// anniversary each, one card per file, as Linux contact tools keep them),
// and the "AddressBookGroups" value selecting it.
struct ContactsFolder {
    fs::path root;
    fs::path state;
    fnd::Value groups;

    explicit ContactsFolder(int people) {
        setBenchEnvironment();
        root = fs::temp_directory_path() /
               ("sync_bench_" + std::to_string(::getpid()) + "_" + std::to_string(people));
        state = root.string() + "-state";
        fs::remove_all(root);
        if (const fnd::Status written =
                tools::writeAddressBook(root, static_cast<std::uint32_t>(people), 0, 0);
            !written)
            throw std::runtime_error(written.error().localizedDescription());
        auto db = open();
        groups = fnd::Value(fnd::Array{addressBookGroupEntry(db->snapshot()->sources().front())});
    }
    ~ContactsFolder() {
        fs::remove_all(root);
        fs::remove_all(state);
    }

    std::shared_ptr<contacts::ContactsDatabase> open() const {
        auto db = contacts::ContactsDatabase::open(root, state).value();
        db->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        return db;
    }
};

ContactsFolder& folderFor(int people) {
    static std::map<int, std::unique_ptr<ContactsFolder>> folders;
    auto& folder = folders[people];
    if (!folder)
        folder = std::make_unique<ContactsFolder>(people);
    return *folder;
}

struct Store {
    fs::path file;
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::SqliteStore> store;

    explicit Store(const std::string& name) {
        file = fs::temp_directory_path() / ("sync_bench_store_" + std::to_string(::getpid()) + "_" + name);
        remove();
        coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        store = coordinator->addPersistentStore(kUserDataConfiguration, file).value();
    }
    ~Store() {
        coordinator.reset();
        remove();
    }
    void remove() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            fs::remove(file.string() + suffix);
    }
    std::shared_ptr<data::ManagedObjectContext> context() const { return newBenchContext(coordinator); }
};

// Reading every card (no cards kept from an earlier run).
void BM_ReadVCards(benchmark::State& state) {
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder.state);
        state.ResumeTiming();
        auto db = folder.open();
        benchmark::DoNotOptimize(db->snapshot()->people().size());
    }
}

// Opening again with nothing changed: the cards kept from the last run.
void BM_ReadVCardsUnchanged(benchmark::State& state) {
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
    folder.open();
    for (auto _ : state) {
        auto db = folder.open();
        benchmark::DoNotOptimize(db->snapshot()->people().size());
    }
}

void BM_FirstSync(benchmark::State& state) {
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
    int created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>("first");
        auto context = store->context();
        ContactsMap map;
        fs::remove_all(folder.state);
        state.ResumeTiming();
        contacts::ContactsDatabase::setShared(folder.open());
        {
            ContactsSync sync(*context, map, folder.groups);
            created = sync.syncWithAddressBook().created;
        }
        if (!context->save()) {
            state.SkipWithError("the first sync's save failed");
            break;
        }
        store->store->close();
        state.PauseTiming();
        contacts::ContactsDatabase::setShared(nullptr);
        context.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["created"] = created;
}

// The first sync's own work, the cards read beforehand and no save after:
// every person made a contact with its two events and rows, linked in the
// Contacts map, and the map written to its files; with the second argument
// 1, written in the background as the update does it (its time then is the
// sync's thread's alone: the write is waited for untimed).
void BM_FirstSyncWalk(benchmark::State& state) {
    const bool background = state.range(1) != 0;
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
    fs::remove_all(folder.state);
    auto db = folder.open();
    benchmark::DoNotOptimize(db->snapshot()->people().size());
    contacts::ContactsDatabase::setShared(db);
    Store store("walk");
    const fs::path mapFile = store.file.string() + ".mapping";
    int created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = store.context();
        {
            ContactsMap map(mapFile);
            map.setup();
            state.ResumeTiming();
            ContactsSync sync(*context, map, folder.groups);
            sync.setWritesMapInBackground(background);
            created = sync.syncWithAddressBook().created;
            state.PauseTiming();
            if (!map.finishWrite())
                state.SkipWithError("the map could not be written");
        }
        context.reset();
        fs::remove(mapFile);
        fs::remove(fs::path(mapFile).replace_extension(".identities")); // where the map puts it
        state.ResumeTiming();
    }
    contacts::ContactsDatabase::setShared(nullptr);
    state.counters["created"] = created;
}

// The store and map after a first sync with the folder's database (shared
// from then on).
void syncedOnce(const ContactsFolder& folder, const std::shared_ptr<contacts::ContactsDatabase>& db,
                const Store& store, ContactsMap& map) {
    contacts::ContactsDatabase::setShared(db);
    auto context = store.context();
    ContactsSync(*context, map, folder.groups).syncWithAddressBook();
    context->save().value();
}

void BM_UnchangedResync(benchmark::State& state) {
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
    auto db = folder.open();
    Store store("resync");
    ContactsMap map;
    syncedOnce(folder, db, store, map);
    bool changed = false;
    for (auto _ : state) {
        auto context = store.context();
        ContactsSync sync(*context, map, folder.groups);
        sync.syncWithAddressBook();
        changed = changed || context->hasChanges();
    }
    contacts::ContactsDatabase::setShared(nullptr);
    if (changed)
        state.SkipWithError("an unchanged re-sync changed the store");
}

// A re-sync after one card in a hundred was edited since the last sync (as
// at a start after such edits, or when the Contacts change while the
// program runs): each in a fresh context, saved. Edits alternate between two
// revisions, so every round changes the same people.
void BM_ChangedResync(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    ContactsFolder& folder = folderFor(people);
    auto db = folder.open();
    Store store("changed");
    ContactsMap map;
    syncedOnce(folder, db, store, map);
    std::uint32_t revision = 0;
    bool incremental = true;
    for (auto _ : state) {
        state.PauseTiming();
        revision = 1 - revision;
        if (!tools::writeAddressBook(folder.root, static_cast<std::uint32_t>(people), 100, revision) ||
            !db->reloadIfChanged()) {
            state.SkipWithError("the address book could not be edited");
            break;
        }
        state.ResumeTiming();
        auto context = store.context();
        ContactsSync sync(*context, map, folder.groups);
        incremental = sync.syncWithAddressBook().incremental && incremental;
        if (!context->save()) {
            state.SkipWithError("the re-sync's save failed");
            break;
        }
    }
    (void)tools::writeAddressBook(folder.root, static_cast<std::uint32_t>(people), 0, 0);
    contacts::ContactsDatabase::setShared(nullptr);
    if (!incremental)
        state.SkipWithError("a re-sync looked at everyone");
}

} // namespace

BENCHMARK(BM_ReadVCards)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadVCardsUnchanged)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSync)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstSyncWalk)
    ->ArgsProduct({{20000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_UnchangedResync)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedResync)->Arg(20000)->Unit(benchmark::kMillisecond);
