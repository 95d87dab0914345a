// Reading and writing the Contacts map: a map of 50,000 linked people (two
// entries each) and the identities of their cards, as a sync leaves them.

#include "model/ContactsMap.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

fs::path benchDirectory() {
    return fs::temp_directory_path() / ("morvaines-map-bench-" + std::to_string(::getpid()));
}

void linkPeople(ContactsMap& map, int people) {
    char contactID[40];
    for (int i = 0; i < people; ++i) {
        std::snprintf(contactID, sizeof contactID, "C0000000-0000-4000-8000-%012d", i);
        map.setRecordID(i + 1, contactID, "person-" + std::to_string(i) + "@example.org");
    }
}

void BM_ContactsMapSetup(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    const fs::path dir = benchDirectory();
    fs::create_directories(dir);
    {
        ContactsMap map(dir / "LocalAddressBook.mapping");
        map.setup();
        linkPeople(map, people);
        map.write();
    }
    for (auto _ : state) {
        ContactsMap map(dir / "LocalAddressBook.mapping");
        benchmark::DoNotOptimize(map.setup());
        benchmark::DoNotOptimize(map.entryCount());
    }
    state.SetItemsProcessed(state.iterations() * people);
    fs::remove_all(dir);
}
BENCHMARK(BM_ContactsMapSetup)->Arg(50000)->Unit(benchmark::kMillisecond);

// Writing the map and its identities file after a first run's sync.
void BM_ContactsMapWrite(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    const fs::path dir = benchDirectory();
    fs::create_directories(dir);
    ContactsMap map(dir / "LocalAddressBook.mapping");
    map.setup();
    linkPeople(map, people);
    for (auto _ : state)
        benchmark::DoNotOptimize(map.write());
    state.SetItemsProcessed(state.iterations() * people);
    fs::remove_all(dir);
}
BENCHMARK(BM_ContactsMapWrite)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
