// The Contacts sync over 5,000 and 10,000 people with two dates each: the
// first sync into an empty store, an unchanged re-sync in a fresh context
// (as each background update runs it), beside reading the same vCards alone.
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
#include "platform/foundation/PropertyList.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace morvaines;
using namespace morvaines::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kPeoplePerFile = 100;

// A Contacts folder of `people` people (birthday and anniversary each) in
// one local source, and the "AddressBookGroups" value selecting it.
struct ContactsFolder {
    fs::path root;
    fnd::Value groups;

    explicit ContactsFolder(int people) {
        setBenchEnvironment();
        root = fs::temp_directory_path() /
               ("sync_bench_" + std::to_string(::getpid()) + "_" + std::to_string(people));
        fs::remove_all(root);
        fs::create_directories(root / "Local");
        fnd::Dictionary source;
        source.set("Type", contacts::kSourceTypeLocal);
        fnd::PropertyList::writeFile(root / "Local" / "Source.plist", fnd::Value(source),
                                     fnd::PropertyListFormat::Xml);
        for (int file = 0; file * kPeoplePerFile < people; ++file) {
            std::ofstream out(root / "Local" / ("people" + std::to_string(file) + ".vcf"), std::ios::binary);
            for (int i = file * kPeoplePerFile; i < std::min(people, (file + 1) * kPeoplePerFile); ++i) {
                char text[512];
                std::snprintf(text, sizeof text,
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last%d;First%d;;;\r\nFN:First%d Last%d\r\n"
                              "UID:B0000000-0000-4000-8000-%012d\r\nBDAY;VALUE=date:%04d-%02d-%02d\r\n"
                              "item1.X-ABDATE:%04d-%02d-%02d\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n"
                              "EMAIL;TYPE=HOME:first%d@example.org\r\nEND:VCARD\r\n",
                              i, i, i, i, i, 1950 + i % 60, 1 + i % 12, 1 + i % 28, 1980 + i % 40,
                              1 + (i / 12) % 12, 1 + (i / 7) % 28, i);
                out << text;
            }
        }
        auto db = open();
        groups = fnd::Value(fnd::Array{addressBookGroupEntry(db->snapshot()->sources().front())});
    }
    ~ContactsFolder() {
        fs::remove_all(root);
        fs::remove_all(root.string() + "-state");
    }

    std::shared_ptr<contacts::ContactsDatabase> open() const {
        auto db = contacts::ContactsDatabase::open(root, root.string() + "-state");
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

void BM_ReadVCards(benchmark::State& state) {
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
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

void BM_UnchangedResync(benchmark::State& state) {
    ContactsFolder& folder = folderFor(static_cast<int>(state.range(0)));
    auto db = folder.open();
    contacts::ContactsDatabase::setShared(db);
    Store store("resync");
    ContactsMap map;
    {
        auto context = store.context();
        ContactsSync(*context, map, folder.groups).syncWithAddressBook();
        context->save().value();
    }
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

} // namespace

BENCHMARK(BM_ReadVCards)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSync)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnchangedResync)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
