// The whole queued database update of 10,000 list rows as the application
// runs it: the update operation on the serial queue (private context, the
// passes, the save), the merge of that save into the main context and the
// calendar step, measured from the request on the main thread until the
// queue is empty. With a list controller on the main context, every row is
// also registered there, so the merge refreshes all of them. The raw-SQLite
// floor for writing the same columns is BM_RawSqliteWriteSameColumns10k in
// AlertsBench.

#include "bench/model/BenchSupport.h"
#include "model/DataModel.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchedResultsController.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/SortDescriptor.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdexcept>
#include <string>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

constexpr int kRows = kBenchRows;

struct PipelineStore {
    ScratchFolder home{"pipeline_bench"};
    std::shared_ptr<void> wiring;

    PipelineStore() {
        setBenchEnvironment();
        MorvainesDate::updateNowTrimmed();

        if (!fnd::AppHome::setPath(home.path()))
            throw std::runtime_error("cannot make the bench home");
        // The calendar copy is off (no "CalendarSync"): its step returns at once.
        ZoveVize& book = ZoveVize::sharedBook();
        if (!book.loadLocalStore())
            throw std::runtime_error("cannot add the user store");
        if (!book.loadHolidayStore()) // without a bundle: an empty holiday store
            book.persistentStoreCoordinator()
                ->addPersistentStore(kHolidaysConfiguration, home.path() / "holidays.storedata")
                .value();
        book.initializeSettings();
        wiring = UpdatePipeline::attach(book); // the save merge into the main context

        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            addBenchEvents(*context);
            if (!context->save())
                throw std::runtime_error("cannot save the bench store");
        });
    }

    ~PipelineStore() {
        wiring.reset();
        ZoveVizeTestApi::resetSharedBook();
    }

    // Every row new again (merged into the main context like any save).
    void resetRows() {
        ZoveVize& book = ZoveVize::sharedBook();
        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] { clearRowStates(*context); });
        fnd::RunLoop::main().runUntilIdle();
    }

    // The request and the wait for the queue to run dry.
    void queuedUpdate() {
        ZoveVize& book = ZoveVize::sharedBook();
        book.updateDatabaseInBackground(true);
        fnd::RunLoop::main().runUntil([&] { return !UpdatePipeline::backgroundUpdatesInProgress(book); },
                                      600);
        fnd::RunLoop::main().runUntilIdle();
    }
};

// range(0): 1 keeps a list controller over every row on the main context.
void BM_QueuedUpdate10k(benchmark::State& state) {
    PipelineStore& s = sharedFixture<PipelineStore>();
    ZoveVize& book = ZoveVize::sharedBook();
    std::unique_ptr<data::FetchedResultsController> list;
    if (state.range(0)) {
        list = std::make_unique<data::FetchedResultsController>(
            data::FetchRequest(kEventViewEntity, nullptr, {data::SortDescriptor("sortDate")}),
            book.mainThreadContext());
        book.mainThreadContext()->performAndWait([&] { list->performFetch().value(); });
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.resetRows();
        state.ResumeTiming();
        s.queuedUpdate();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    if (list)
        state.counters["listed"] = static_cast<double>(list->fetchedObjects().size());
}
BENCHMARK(BM_QueuedUpdate10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
