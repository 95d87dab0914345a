// The report's list over 10,000 rows: read whole from objects on one
// context, and read from the store as values in batches, people sorted by
// first name, and by last name. Counter: the heap held once the list is
// read (the rows made, and any objects the context keeps). The detail lines of 100,000 rows. The JSON report
// of those rows, alone and as the program reads and writes it with the notification schedule, and of 100,000
// rows laid out as a large list's are.

#include "app/AppReport.h"
#include "bench/model/BenchSupport.h"
#include "model/AlertStates.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "tests/support/contacts/ScopedContactsSortOrdering.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

// A user store with the 10,000 list rows, shown unless the update hides
// them, their sort dates, sections and alert states set as the update sets
// them; today 2026-03-15.
struct ListStore {
    ScratchFolder folder{"report_bench"};
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::int64_t shownRows = 0;

    ListStore() {
        setBenchEnvironment();
        MorvainesDate::updateNowTrimmed();
        coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        coordinator->addPersistentStore(kUserDataConfiguration, folder.path() / "user.storedata").value();
        coordinator->addPersistentStore(kHolidaysConfiguration, folder.path() / "holidays.storedata").value();
        auto context = newBenchContext(coordinator);
        context->performAndWait([&] {
            addBenchEvents(*context);
            for (const auto& object :
                 context->executeFetchRequest(data::FetchRequest(kEventViewEntity)).value())
                std::static_pointer_cast<EventView>(object)->setHidden(false);
            AlertStates states(*context, AlertSettings());
            states.loadAllRows();
            states.updatePassedCompletedAlertsAndSortDates();
            states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
            states.updateAlertStates();
            states.updateSortGroupForAlertStates();
            if (!context->save())
                throw std::runtime_error("cannot save the bench store");
            shownRows = context
                            ->countForFetchRequest(data::FetchRequest(
                                kEventViewEntity, data::Predicate::parse("hidden == NO").value()))
                            .value();
        });
    }
};

// Argument: rows per batch (0: whole, on the context itself).
void timeReportList(benchmark::State& state, contacts::SortOrdering ordering) {
    ListStore& s = sharedFixture<ListStore>();
    ScratchFolder folder{"report_bench_contacts"};
    const contacts::ScopedContactsSortOrdering sorted(ordering, folder.path());
    const auto batchRows = static_cast<std::size_t>(state.range(0));
    std::size_t rows = 0;
    double heldBytes = 0;
    for (auto _ : state) {
        // A fresh context each time, as after a launch.
        auto context = newBenchContext(s.coordinator);
        context->performAndWait([&] {
            const std::size_t before = mallinfo2().uordblks;
            auto list = morvaines::readListSections(*context, batchRows);
            heldBytes = static_cast<double>(mallinfo2().uordblks - before);
            state.PauseTiming();
            rows = 0;
            for (const auto& section : list.sections)
                rows += section.rows.size();
            state.ResumeTiming();
        });
    }
    if (rows != static_cast<std::size_t>(s.shownRows))
        state.SkipWithError(("the list shows " + std::to_string(rows) + " rows").c_str());
    state.counters["held_MB"] = heldBytes / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(rows));
}

// People sorted by first name: the names collated.
void BM_ReportList10k(benchmark::State& state) {
    timeReportList(state, contacts::SortOrdering::ByFirstName);
}
BENCHMARK(BM_ReportList10k)
    ->Arg(0)
    ->Arg(static_cast<long>(morvaines::kListBatchRows))
    ->Unit(benchmark::kMillisecond);

// People sorted by last name (the Contacts' default): the names compared as
// stored.
void BM_ReportList10kByLastName(benchmark::State& state) {
    timeReportList(state, contacts::SortOrdering::ByLastName);
}
BENCHMARK(BM_ReportList10kByLastName)
    ->Arg(static_cast<long>(morvaines::kListBatchRows))
    ->Unit(benchmark::kMillisecond);

// The detail lines of 100,000 list rows (birthdays and anniversaries of
// people born over 80 years, on every day of the year), in the rows' order
// of keys, made once for the rows that read alike, as the list makes them.
void BM_DetailLines100k(benchmark::State& state) {
    setBenchEnvironment();
    MorvainesDate::updateNowTrimmed();
    struct Row {
        int type, date, sortDate, days, years;
    };
    std::vector<Row> rows;
    std::uint32_t random = 12345;
    for (int i = 0; i < 100000; ++i) {
        random = random * 1664525u + 1013904223u;
        const int dayOfYear = static_cast<int>(random >> 8) % 365;
        const int month = dayOfYear / 31 + 1, day = dayOfYear % 28 + 1;
        const int year = 1940 + static_cast<int>(random >> 20) % 85;
        const int sortDate = (month < 3 ? 20270000 : 20260000) + month * 100 + day;
        const int date = (i % 9 == 0 ? 1604 : year) * 10000 + month * 100 + day;
        const int days = Event::daysUntil(sortDate);
        rows.push_back({i % 2, date, sortDate, days, Event::yearsForDays(date, sortDate, days)});
    }
    for (auto _ : state) {
        Event::DetailLines lines;
        std::size_t length = 0;
        for (const Row& r : rows)
            length += lines.details(r.type, r.sortDate, r.date, r.days, r.years, {}).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_DetailLines100k)->Unit(benchmark::kMillisecond);

// A stream that counts what it is given and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
    std::size_t written = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++written;
        return c;
    }
};

// Writes `report` as JSON on every iteration.
void writeJsonReport(benchmark::State& state, const app::AppReport& report) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    for (auto _ : state)
        app::writeJson(report, out);
    state.SetBytesProcessed(static_cast<std::int64_t>(buffer.written));
}

void BM_ReportJson10k(benchmark::State& state) {
    ListStore& s = sharedFixture<ListStore>();
    app::AppReport report;
    auto context = newBenchContext(s.coordinator);
    context->performAndWait([&] { report.list = morvaines::readListSections(*context); });
    writeJsonReport(state, report);
}
BENCHMARK(BM_ReportJson10k)->Unit(benchmark::kMillisecond);

// The program's JSON report of the 10,000 rows: the list read, then put in
// order and written on a thread of its own while the notification schedule
// is read, then the rest written.
void BM_ReportWrite10k(benchmark::State& state) {
    ListStore& s = sharedFixture<ListStore>();
    CountingBuffer buffer;
    std::ostream out(&buffer);
    for (auto _ : state) {
        // A fresh context each time, as after a launch.
        auto context = newBenchContext(s.coordinator);
        app::writeReport(*context, AlertSettings(), {}, app::OutputFormat::Json, out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(buffer.written));
}
BENCHMARK(BM_ReportWrite10k)->Unit(benchmark::kMillisecond);

// The JSON report of a list of 100,000 rows as large lists are laid out:
// the rows' own texts (names, identifiers) in the order the rows were
// read, the rows in another order (the list's), the detail lines and
// dates shared.
void BM_ReportJson100k(benchmark::State& state) {
    constexpr int kRows = 100000;
    app::AppReport report;
    auto texts = std::make_shared<morvaines::TextStore>();
    std::vector<std::string> lines, days;
    for (int i = 0; i < 300; ++i) {
        lines.push_back("Birthday in " + std::to_string(i) + " days");
        days.push_back("Sunday, March " + std::to_string(i));
    }
    std::vector<morvaines::ListRow> read;
    for (int i = 0; i < kRows; ++i) {
        morvaines::ListRow row;
        row.name = texts->add("Firstname" + std::to_string(i / 2) + " Lastname");
        row.id = texts->add("x-morvaines://91281EE8-2192-4008-B1AC-7645A35123D0/Event/p" + std::to_string(i + 1));
        row.details = lines[static_cast<std::size_t>(i) % lines.size()];
        row.dateText = days[static_cast<std::size_t>(i) % days.size()];
        row.date = 19900101 + i % 28;
        row.sortDate = 20260101 + i % 28;
        row.age = 36;
        read.push_back(row);
    }
    std::uint32_t random = 7;
    for (std::size_t i = read.size() - 1; i > 0; --i) {
        random = random * 1664525u + 1013904223u;
        std::swap(read[i], read[(random >> 8) % (i + 1)]);
    }
    for (std::size_t i = 0; i < read.size(); i += 1000)
        report.list.sections.push_back({20260101 + static_cast<int>(i), "March 2026",
                                        {read.begin() + static_cast<std::ptrdiff_t>(i),
                                         read.begin() + static_cast<std::ptrdiff_t>(i + 1000)}});
    report.list.texts.push_back(texts);
    writeJsonReport(state, report);
}
BENCHMARK(BM_ReportJson100k)->Unit(benchmark::kMillisecond);

} // namespace
