// Derived values of the event model over a list of 10,000 events, as the
// list rows and the update passes compute them.

#include "bench/model/BenchSupport.h"
#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>
#include <filesystem>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

constexpr int kEventCount = 10000;

// A store with 10,000 events: birthdays and anniversaries of 5,000 contacts,
// due in the next year.
struct EventList {
    ScratchFolder folder{"model_bench"};
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::ManagedObjectContext> context;
    std::vector<std::shared_ptr<Event>> events;

    EventList() {
        setBenchEnvironment();
        auto& defaults = fnd::UserDefaults::standard();
        defaults.set("Alert1Days", 14);
        defaults.set("Alert2Days", 7);
        defaults.set("Alert3Days", 0);
        defaults.set("Alert2_0_EventEnabled", true);
        defaults.set("Alert3_0_EventEnabled", true);

        coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        coordinator->addPersistentStore(kUserDataConfiguration, folder.path() / "user.storedata").value();
        context =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);

        const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
        for (int i = 0; i < kEventCount / 2; ++i) {
            auto contact = Contact::createContactWithSource(ContactSourceAddressBook, *context).value();
            contact->setFirstName("First" + std::to_string(i));
            contact->setLastName("Last" + std::to_string(i));
            for (int type : {EventTypeBirthday, EventTypeAnniversary}) {
                auto event = Event::createEventInManagedObjectContext(*context).value();
                event->view()->setEventType(type);
                MorvainesDate next = today.dateWithDaysAfter((i * 7 + type * 3) % 366);
                event->setDate(next.dateWithYearsBefore(20 + i % 50).integerValue());
                event->view()->setSortDate(next.integerValue());
                event->view()->setAlertState(i % 3 == 0 ? AlertStateDue : AlertStateIdle);
                contact->addEventsObject(event);
                events.push_back(event);
            }
        }
        context->save().value();
    }
};

EventList& eventList() {
    return sharedFixture<EventList>();
}

void BM_DaysUntilAndAge(benchmark::State& state) {
    auto& list = eventList();
    for (auto _ : state) {
        long sum = 0;
        for (const auto& event : list.events)
            sum += event->daysUntil() + event->age();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_DaysUntilAndAge)->Unit(benchmark::kMillisecond);

void BM_AlertsAndDisplayState(benchmark::State& state) {
    auto& list = eventList();
    for (auto _ : state) {
        long sum = 0;
        for (const auto& event : list.events)
            sum += event->alert1() + event->alert2() + event->alert3() + event->displayAlertState();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_AlertsAndDisplayState)->Unit(benchmark::kMillisecond);

void BM_ListDetailLine(benchmark::State& state) {
    auto& list = eventList();
    for (auto _ : state) {
        std::size_t length = 0;
        for (const auto& event : list.events)
            length += event->displayDetails().size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_ListDetailLine)->Unit(benchmark::kMillisecond);

void BM_DateConversions(benchmark::State& state) {
    eventList();
    const MorvainesDate start(2026, 1, 1);
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < kEventCount; ++i) {
            MorvainesDate d =
                MorvainesDate::morvainesDataWithDate(start.dateWithDaysAfter(i % 800).dateOnly());
            sum += d.integerValue() + MorvainesDate::diffInDaysFromNow(d);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_DateConversions)->Unit(benchmark::kMillisecond);

} // namespace
