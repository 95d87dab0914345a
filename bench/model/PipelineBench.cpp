// The whole queued database update of 10,000 list rows as the application
// runs it: the update operation on the serial queue (private context, the
// passes, the save), the merge of that save into the main context and the
// calendar step, measured from the request on the main thread until the
// queue is empty. With a list controller on the main context, every row is
// also registered there, so the merge refreshes all of them. The raw-SQLite
// floor for writing the same columns is BM_RawSqliteWriteSameColumns10k in
// AlertsBench.

#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchedResultsController.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/SortDescriptor.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace morvaines;

namespace {

constexpr int kContacts = 4000; // a birthday and an anniversary each
constexpr int kOwnEvents = 2000;
constexpr int kRows = 2 * kContacts + kOwnEvents;

struct PipelineStore {
    std::filesystem::path home;
    std::shared_ptr<void> wiring;

    PipelineStore() {
        fnd::Environment env;
        env.clock = [] { return fnd::Date::fromUnixTime(1773576000.0); }; // 2026-03-15 12:00 UTC
        env.timeZone = "Europe/Prague";
        env.locale = "en_US";
        env.languages = {"en"};
        fnd::setEnvironment(env);
        MorvainesDate::updateNowTrimmed();

        home = std::filesystem::temp_directory_path() / ("pipeline_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        if (!fnd::AppHome::setPath(home))
            throw std::runtime_error("cannot make the bench home");
        // The calendar copy is off (no "CalendarSync"): its step returns at once.
        ZoveVize& book = ZoveVize::sharedBook();
        if (!book.loadLocalStore())
            throw std::runtime_error("cannot add the user store");
        if (!book.loadHolidayStore()) // without a bundle: an empty holiday store
            book.persistentStoreCoordinator()->addPersistentStore(kHolidaysConfiguration,
                                                                  home / "holidays.storedata");
        book.initializeSettings();
        wiring = UpdatePipeline::attach(book); // the save merge into the main context

        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            int day = 0;
            auto nextDate = [&](int year) { // spread over the year
                day = (day + 37) % 365;
                return year * 10000 + (day / 31 % 12 + 1) * 100 + day % 28 + 1;
            };
            for (int i = 0; i < kContacts; ++i) {
                auto contact = Contact::createContactWithSource(ContactSourceAddressBook, *context);
                contact->setFirstName("First" + std::to_string(i));
                contact->setLastName("Last" + std::to_string(i));
                for (int type : {EventTypeBirthday, EventTypeAnniversary}) {
                    auto event = Event::createEventInManagedObjectContext(*context);
                    event->view()->setEventType(type);
                    event->setDate(nextDate(1960 + i % 50));
                    event->setContact(contact);
                }
            }
            for (int i = 0; i < kOwnEvents; ++i) {
                auto event = Event::createEventInManagedObjectContext(*context);
                event->view()->setEventType(EventTypeCustom);
                event->view()->setName("Own " + std::to_string(i));
                event->setDate(nextDate(2020));
            }
            if (!context->save())
                throw std::runtime_error("cannot save the bench store");
        });
    }

    ~PipelineStore() {
        wiring.reset();
        ZoveVize::resetSharedBookForTesting();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // Every row new again (merged into the main context like any save).
    void resetRows() {
        ZoveVize& book = ZoveVize::sharedBook();
        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            for (auto& object : context->executeFetchRequest(data::FetchRequest(kEventViewEntity))) {
                auto row = std::static_pointer_cast<EventView>(object);
                row->setAlertState(AlertStateUninitialized);
                row->setSortDate(std::nullopt);
                row->setSection(std::nullopt);
            }
            context->save();
        });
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

PipelineStore& store() {
    static PipelineStore instance;
    return instance;
}

// range(0): 1 keeps a list controller over every row on the main context.
void BM_QueuedUpdate10k(benchmark::State& state) {
    PipelineStore& s = store();
    ZoveVize& book = ZoveVize::sharedBook();
    std::unique_ptr<data::FetchedResultsController> list;
    if (state.range(0)) {
        list = std::make_unique<data::FetchedResultsController>(
            data::FetchRequest(kEventViewEntity, nullptr, {data::SortDescriptor("sortDate")}),
            book.mainThreadContext());
        book.mainThreadContext()->performAndWait([&] { list->performFetch(); });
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
