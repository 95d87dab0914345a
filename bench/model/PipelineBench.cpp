// The whole queued database update of 10,000 list rows as the application
// runs it: the update operation on the serial queue (private context, the
// passes, the save), the merge of that save into the main context and the
// calendar step, measured from the request on the main thread until the
// queue is empty. With a list controller on the main context, every row is
// also registered there, so the merge refreshes all of them. The raw-SQLite
// floor for writing the same columns is BM_RawSqliteWriteSameColumns10k in
// AlertsBench. BM_ContactsOnlyUpdate10k is the update after the address
// books alone changed: the passes run over the rows the sync touched.

#include "bench/model/BenchSupport.h"
#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/UpdateMark.h"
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
#include <functional>
#include <stdexcept>
#include <string>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

constexpr int kRows = kBenchRows;

struct PipelineStore {
    ScratchFolder home{"pipeline_bench"};
    // The Contacts sync step of an update with the sync (none: it does nothing).
    std::function<void(data::ManagedObjectContext&)> contactsSync;

    PipelineStore() {
        setBenchEnvironment();
        MorvainesDate::updateNowTrimmed();

        if (!fnd::AppHome::setPath(home.path()))
            throw std::runtime_error("cannot make the bench home");
        // The calendar copy is off (no "CalendarSync"): its step returns at once.
        ZoveVize::Collaborators collaborators;
        collaborators.contactsSync = [this](ZoveVize&, data::ManagedObjectContext& context, AlertStates&) {
            if (contactsSync)
                contactsSync(context);
        };
        ZoveVize& book = ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
        if (!book.loadLocalStore())
            throw std::runtime_error("cannot add the user store");
        if (!book.loadHolidayStore()) // without a bundle: an empty holiday store
            book.persistentStoreCoordinator()
                ->addPersistentStore(kHolidaysConfiguration, home.path() / "holidays.storedata")
                .value();
        book.initializeSettings();
        // The save merge into the main context, and the mark of the list
        // brought up to date.
        ZoveVizeTestApi::attachUpdatePipeline(book);

        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            addBenchEvents(*context);
            if (!context->save())
                throw std::runtime_error("cannot save the bench store");
        });
    }

    ~PipelineStore() { ZoveVizeTestApi::resetSharedBook(); }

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

// The queued update with the Contacts sync when only the address books moved
// since the list was brought up to date. The sync is a stand-in for one after
// 1 card in 100 was edited: it reads every contact with its events, as the
// sync does, and moves both dates of every hundredth contact by a day.
void BM_ContactsOnlyUpdate10k(benchmark::State& state) {
    PipelineStore& s = sharedFixture<PipelineStore>();
    ZoveVize& book = ZoveVize::sharedBook();
    s.resetRows();
    s.queuedUpdate(); // up to date, and marked so
    s.contactsSync = [](data::ManagedObjectContext& context) {
        data::FetchRequest request(kContactEntity);
        request.relationshipKeyPathsForPrefetching = {"events"};
        const auto contacts = context.executeFetchRequest(request).value();
        for (std::size_t i = 0; i < contacts.size(); i += 100)
            for (const auto& event : std::static_pointer_cast<Contact>(contacts[i])->events()) {
                const int date = event->date().value_or(19900101);
                event->setDate(date % 100 >= 28 ? date - 27 : date + 1);
                event->view()->setAlertState(AlertStateUninitialized);
            }
    };
    for (auto _ : state) {
        state.PauseTiming();
        // The address books are not those the mark's update saw.
        auto mark = UpdateMark::stored();
        if (!mark)
            throw std::runtime_error("the list was not marked up to date");
        mark->contacts.reset();
        mark->store();
        book.setAutomaticSyncAddressBook(true);
        state.ResumeTiming();
        s.queuedUpdate();
    }
    s.contactsSync = nullptr;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ContactsOnlyUpdate10k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
