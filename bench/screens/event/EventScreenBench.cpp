// The event screen's pure work: the write-back of one edited date into a
// card holding many dates (the card is walked once per save or delete, for
// each linked card), and the texts the header and the table build on every
// redraw (facts, yearly rule, date).

#include "model/ContactsWriteBack.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/Environment.h"
#include "screens/event/EventFacts.h"
#include "screens/event/EventTableTexts.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace morvaines;

namespace {

// A card with `n` dates under a few labels; the edited one is the last.
contacts::Person cardWithDates(int n) {
    contacts::Person person;
    std::vector<contacts::LabeledValue<contacts::ContactDate>> dates;
    for (int i = 0; i < n; ++i) {
        contacts::ContactDate d;
        d.year = 1950 + i % 70;
        d.month = 1 + i % 12;
        d.day = 1 + i % 28;
        dates.push_back({i % 3 == 0 ? "_$!<Other>!$_" : "Label " + std::to_string(i % 7), d});
    }
    person.setDates(std::move(dates));
    return person;
}

void BM_WriteBackOneDateAmongMany(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const contacts::Person card = cardWithDates(n);
    const auto last = card.dates().back();
    ContactsWriteBackChange change;
    change.eventType = change.originalEventType = EventTypeContactDate;
    change.eventName = change.originalEventName = "Label " + std::to_string((n - 1) % 7);
    if ((n - 1) % 3 == 0)
        change.eventName = change.originalEventName = "_$!<Other>!";
    change.originalDate = MorvainesDate(static_cast<std::uint32_t>(*last.value.year),
                                        static_cast<std::uint32_t>(last.value.month),
                                        static_cast<std::uint32_t>(last.value.day));
    change.date = MorvainesDate(2001, 2, 3);
    for (auto _ : state) {
        contacts::Person person = card;
        writeBackToPerson(person, change);
        benchmark::DoNotOptimize(person.dates().data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WriteBackOneDateAmongMany)->Arg(10)->Arg(1000);

void BM_HeaderFactsText(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment());
    int day = 0;
    for (auto _ : state) {
        const MorvainesDate date(1990, static_cast<std::uint32_t>(1 + day % 12),
                                 static_cast<std::uint32_t>(1 + day % 28));
        benchmark::DoNotOptimize(eventFactsText(day % 2, date, 1 + day % 70));
        ++day;
    }
}
BENCHMARK(BM_HeaderFactsText);

void BM_RepeatRuleText(benchmark::State& state) {
    const RepeatRuleNames names = RepeatRuleNames::current();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(repeatRuleText(1 + i % 12, i % 8, 1 + i % 31, names));
        ++i;
    }
}
BENCHMARK(BM_RepeatRuleText);

void BM_EventDateText(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(eventDateText(MorvainesDate(i % 2 ? 1604 : 1990, 1 + i % 12, 1 + i % 28)));
        ++i;
    }
}
BENCHMARK(BM_EventDateText);

} // namespace
