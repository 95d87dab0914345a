// The first run's save: 50,000 address-book people with a birthday and an
// anniversary each (50,000 contacts, 100,000 events, 100,000 list rows, all
// new) saved into an empty user store in one transaction. Only the save is
// timed; making the objects and the store is not.

#include "bench/model/BenchSupport.h"
#include "model/DataModel.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"

#include <benchmark/benchmark.h>
#include <memory>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

void BM_FirstSaveIntoEmptyStore(benchmark::State& state) {
    setBenchEnvironment();
    MorvainesDate::updateNowTrimmed();
    const int people = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScratchFolder folder("first_save_bench");
            auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
            coordinator->addPersistentStore(kUserDataConfiguration, folder.path() / "user.storedata").value();
            auto context = newBenchContext(coordinator);
            int day = 0;
            addContactsWithTwoDates(*context, people, [&](int year) {
                day = (day + 37) % 365;
                return dateFromCivilDayNumber(civilDayNumber(year, 1, 1) + day).integerValue();
            });
            state.ResumeTiming();
            if (!context->save())
                state.SkipWithError("save failed");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * people * 5); // rows written
}
BENCHMARK(BM_FirstSaveIntoEmptyStore)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
