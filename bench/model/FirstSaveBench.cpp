// The first run's save: 50,000 address-book people with a birthday and an
// anniversary each (50,000 contacts, 100,000 events, 100,000 list rows, all
// new) saved into an empty user store in one transaction. Only the save is
// timed; making the objects and the store is not. The save's pages are
// copied from the write-ahead log into the file on another thread after it
// returns: checkpoint_ms counts how long that copy then still takes (what a
// program that waits for it right away would pay). BM_InsertSaveRelease times
// the whole life of those objects in the update's context: made, saved, and
// let go with the context.

#include "bench/model/BenchSupport.h"
#include "model/DataModel.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <memory>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

// A context over an empty user store in `folder`.
std::shared_ptr<data::ManagedObjectContext> emptyUserStoreContext(const ScratchFolder& folder) {
    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    coordinator->addPersistentStore(kUserDataConfiguration, folder.path() / "user.storedata").value();
    return newBenchContext(coordinator);
}

// `people` address-book people with a birthday and an anniversary each,
// their days spread over the year.
void addPeople(data::ManagedObjectContext& context, int people) {
    int day = 0;
    addContactsWithTwoDates(context, people, [&](int year) {
        day = (day + 37) % 365;
        return dateFromCivilDayNumber(civilDayNumber(year, 1, 1) + day).integerValue();
    });
}

void BM_FirstSaveIntoEmptyStore(benchmark::State& state) {
    setBenchEnvironment();
    MorvainesDate::updateNowTrimmed();
    const int people = static_cast<int>(state.range(0));
    double checkpointMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScratchFolder folder("first_save_bench");
            auto context = emptyUserStoreContext(folder);
            addPeople(*context, people);
            state.ResumeTiming();
            if (!context->save())
                state.SkipWithError("save failed");
            state.PauseTiming();
            const auto saved = std::chrono::steady_clock::now();
            for (const auto& store : context->persistentStoreCoordinator()->persistentStores())
                store->waitForCheckpoint();
            checkpointMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - saved).count();
        }
        state.ResumeTiming();
    }
    state.counters["checkpoint_ms"] = checkpointMs / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * people * 5); // rows written
}
BENCHMARK(BM_FirstSaveIntoEmptyStore)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Counters: the heap bytes each new object holds until the save (the first
// run's peak), and the milliseconds of each step.
void BM_InsertSaveRelease(benchmark::State& state) {
    setBenchEnvironment();
    MorvainesDate::updateNowTrimmed();
    const int people = static_cast<int>(state.range(0));
    const long objects = 5L * people;
    double bytes = 0, insertMs = 0, saveMs = 0, releaseMs = 0;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScratchFolder folder("insert_save_bench");
            auto context = emptyUserStoreContext(folder);
            // Closing the store (its checkpoint) is not the context's letting go.
            const auto coordinator = context->persistentStoreCoordinator();
            const std::size_t heapBefore = mallinfo2().uordblks;
            state.ResumeTiming();
            const auto start = Clock::now();
            context->performAndWait([&] { addPeople(*context, people); });
            const auto inserted = Clock::now();
            state.PauseTiming();
            bytes = static_cast<double>(mallinfo2().uordblks - heapBefore);
            state.ResumeTiming();
            const auto saveStart = Clock::now();
            context->performAndWait([&] {
                if (!context->save())
                    state.SkipWithError("save failed");
            });
            const auto saved = Clock::now();
            context.reset();
            const auto released = Clock::now();
            state.PauseTiming();
            insertMs = ms(start, inserted);
            saveMs = ms(saveStart, saved);
            releaseMs = ms(saved, released);
        }
        state.ResumeTiming();
    }
    state.counters["bytes_per_object"] = bytes / static_cast<double>(objects);
    state.counters["insert_ms"] = insertMs;
    state.counters["save_ms"] = saveMs;
    state.counters["release_ms"] = releaseMs;
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_InsertSaveRelease)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
