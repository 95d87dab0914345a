// Reading and writing the Contacts map: a map of 50,000 linked people (two
// entries each) and the identities of their cards, as a sync leaves them.

#include "model/ContactsMap.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>
#include <new>
#include <unistd.h>

// The heap's peak while a benchmark watches it: the blocks of the program's
// C++ code, counted only then.
namespace {
std::atomic<bool> watching{false};
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};
} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (watching.load(std::memory_order_relaxed)) {
        const std::int64_t now = heapNow.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                                 static_cast<std::int64_t>(malloc_usable_size(p));
        std::int64_t peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p && watching.load(std::memory_order_relaxed))
        heapNow.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

// The most the heap held above where it stood when `work` began.
template <class Work> std::int64_t heapPeakOf(Work&& work) {
    heapNow = 0;
    heapPeak = 0;
    watching = true;
    work();
    watching = false;
    return heapPeak.load();
}

// A map of `people` links kept in a folder of its own, removed at the end.
class LinkedMap {
public:
    explicit LinkedMap(int people) : dir_(freshDirectory()), map_(file()) {
        map_.setup();
        char contactID[40];
        for (int i = 0; i < people; ++i) {
            std::snprintf(contactID, sizeof contactID, "C0000000-0000-4000-8000-%012d", i);
            map_.setRecordID(i + 1, contactID, "person-" + std::to_string(i) + "@example.org");
        }
    }
    ~LinkedMap() { fs::remove_all(dir_); }

    fs::path file() const { return dir_ / "LocalAddressBook.mapping"; }
    ContactsMap& map() { return map_; }

private:
    static fs::path freshDirectory() {
        const fs::path dir =
            fs::temp_directory_path() / ("morvaines-map-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        return dir;
    }

    fs::path dir_;
    ContactsMap map_;
};

void BM_ContactsMapSetup(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    LinkedMap linked(people);
    linked.map().write();
    for (auto _ : state) {
        ContactsMap map(linked.file());
        benchmark::DoNotOptimize(map.setup());
        benchmark::DoNotOptimize(map.entryCount());
    }
    state.SetItemsProcessed(state.iterations() * people);
}
BENCHMARK(BM_ContactsMapSetup)->Arg(50000)->Unit(benchmark::kMillisecond);

// Writing the map and its identities file after a first run's sync.
// Counters: the heap bytes the map holds per linked person (the map is kept
// beside every new object of a first run's update), and the most the
// writing takes beside it (it comes at the sync's largest moment).
void BM_ContactsMapWrite(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    const std::size_t heapBefore = mallinfo2().uordblks;
    auto linked = std::make_unique<LinkedMap>(people);
    const double held = static_cast<double>(mallinfo2().uordblks - heapBefore);
    for (auto _ : state)
        benchmark::DoNotOptimize(linked->map().write());
    const std::int64_t writing = heapPeakOf([&] { linked->map().write(); });
    state.counters["map_bytes_per_person"] = held / people;
    state.counters["write_peak_bytes_per_person"] = static_cast<double>(writing) / people;
    state.SetItemsProcessed(state.iterations() * people);
}
BENCHMARK(BM_ContactsMapWrite)->Arg(50000)->Unit(benchmark::kMillisecond);

// Linking every person into an empty map, as a first sync does (under
// change tracking, the map told the number of people first when the second
// argument is 1), and looking each link up again; random contactIDs, as the
// store makes them.
void BM_ContactsMapLinkEveryone(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    const bool reserved = state.range(1) != 0;
    std::vector<std::string> contactIDs;
    std::uint64_t seed = 0x2545f4914f6cdd1dULL;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    char contactID[40];
    for (int i = 0; i < people; ++i) {
        const std::uint64_t a = next(), b = next();
        std::snprintf(contactID, sizeof contactID, "%08X-%04X-4%03X-8%03X-%012llX", static_cast<unsigned>(a),
                      static_cast<unsigned>(a >> 32) & 0xFFFF, static_cast<unsigned>(a >> 48) & 0xFFF,
                      static_cast<unsigned>(b) & 0xFFF, static_cast<unsigned long long>(b >> 16));
        contactIDs.emplace_back(contactID);
    }
    const std::string identity = "6E0D51A2-0000-4C3B-9A7E-000000000000";
    for (auto _ : state) {
        ContactsMap map;
        map.beginChangeTracking();
        if (reserved)
            map.reserve(contactIDs.size());
        for (int i = 0; i < people; ++i)
            map.setRecordID(i + 1, contactIDs[i], identity);
        std::int64_t sum = 0;
        for (const std::string& id : contactIDs)
            sum += map.recordIDForContactID(id);
        benchmark::DoNotOptimize(sum);
        map.endChangeTracking();
    }
    state.SetItemsProcessed(state.iterations() * people);
}
BENCHMARK(BM_ContactsMapLinkEveryone)->ArgsProduct({{50000}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
