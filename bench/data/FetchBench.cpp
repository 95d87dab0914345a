// Materialising a large fetch: every list row with its event and the event's
// contact prefetched, into a fresh context (what the report and the
// notification schedule read), and the context dropped.
// Counters: objects materialised per second, heap bytes held per object
// while the context lives, and what dropping the context costs.

#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::shared_ptr<const data::ManagedObjectModel> listModel() {
    static auto model = [] {
        auto m = std::make_shared<data::ManagedObjectModel>();
        m->addEntity("Contact")
            .addAttribute("firstName", data::AttributeType::String)
            .addAttribute("lastName", data::AttributeType::String)
            .addAttribute("recordID", data::AttributeType::Integer32)
            .addToMany("events", "Event", "contact", data::DeleteRule::Cascade);
        m->addEntity("Event")
            .addAttribute("name", data::AttributeType::String)
            .addAttribute("date", data::AttributeType::Date)
            .addAttribute("kind", data::AttributeType::Integer16)
            .addToOne("contact", "Contact", "events")
            .addToOne("view", "EventView", "event", data::DeleteRule::Cascade);
        m->addEntity("EventView")
            .addAttribute("name", data::AttributeType::String)
            .addAttribute("hidden", data::AttributeType::Boolean)
            .addAttribute("sortDate", data::AttributeType::Integer32)
            .addAttribute("alertState", data::AttributeType::Integer16)
            .addAttribute("canonicalName", data::AttributeType::String)
            .addToOne("event", "Event", "view");
        m->finalize().value();
        return std::shared_ptr<const data::ManagedObjectModel>(m);
    }();
    return model;
}

struct Stack {
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::ManagedObjectContext> context;
};

Stack openStack(const fs::path& file) {
    Stack s;
    s.coordinator = std::make_shared<data::PersistentStoreCoordinator>(listModel());
    if (auto added = s.coordinator->addPersistentStore("", file, {}); !added)
        throw std::runtime_error(added.error().localizedDescription());
    s.context = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    s.context->setPersistentStoreCoordinator(s.coordinator);
    return s;
}

// A store of `rows` list rows, each with its event; two events per contact.
// Removed at exit.
struct ListStore {
    fs::path dir;
    fs::path file;
    explicit ListStore(int rows) {
        dir = fs::temp_directory_path() / ("morvaines-fetchbench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = dir / "list.storedata";
        Stack s = openStack(file);
        std::shared_ptr<data::ManagedObject> contact;
        for (int i = 0; i < rows; ++i) {
            if (i % 2 == 0) {
                contact = s.context->insertNewObject("Contact").value();
                contact->setString("firstName", "Firstname" + std::to_string(i));
                contact->setString("lastName", "Lastname of person " + std::to_string(i));
                contact->setInteger("recordID", i);
            }
            auto event = s.context->insertNewObject("Event").value();
            event->setString("name", i % 2 ? "Birthday" : "Anniversary");
            event->setDate("date", fnd::Date(1000.0 * i));
            event->setInteger("kind", i % 2);
            event->setObject("contact", contact);
            auto view = s.context->insertNewObject("EventView").value();
            view->setString("name", "Firstname" + std::to_string(i) + " Lastname of person");
            view->setBool("hidden", false);
            view->setInteger("sortDate", 20260101 + i % 365);
            view->setInteger("alertState", i % 6);
            view->setString("canonicalName", "firstname" + std::to_string(i) + " lastname of person");
            view->setObject("event", event);
        }
        s.context->save().value();
    }
    ~ListStore() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_FetchListWithEventAndContact(benchmark::State& state) {
    static ListStore store(static_cast<int>(state.range(0)));
    Stack s = openStack(store.file);
    data::FetchRequest request("EventView", nullptr, {data::SortDescriptor("sortDate")});
    request.relationshipKeyPathsForPrefetching = {"event", "event.contact"};
    std::size_t objects = 0;
    double bytes = 0, dropSeconds = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto context = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(s.coordinator);
        std::size_t rows = 0;
        context->performAndWait([&] {
            auto list = context->executeFetchRequest(request).value();
            rows = list.size();
            // What a reader of the list touches: the row, its event, the contact.
            for (const auto& view : list)
                benchmark::DoNotOptimize(view->object("event")->object("contact").get());
        });
        bytes = static_cast<double>(mallinfo2().uordblks - before);
        state.PauseTiming();
        objects = context->registeredObjects().size();
        state.ResumeTiming();
        if (rows != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the fetch missed rows");
        const auto dropStart = std::chrono::steady_clock::now();
        context.reset();
        dropSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - dropStart).count();
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["objects_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * objects), benchmark::Counter::kIsRate);
    state.counters["bytes_per_object"] = objects ? bytes / static_cast<double>(objects) : 0;
    state.counters["drop_ms"] = dropSeconds * 1e3;
}
BENCHMARK(BM_FetchListWithEventAndContact)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
