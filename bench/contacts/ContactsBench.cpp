#include "platform/contacts/AddressBook.h"
#include "platform/contacts/NameIndex.h"
#include "platform/contacts/Person.h"
#include "platform/contacts/VCard.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// Every allocation of the program's C++ code is counted, so that the
// benchmarks can tell how many a reading makes and how many it keeps.
namespace {
std::atomic<std::uint64_t> allocationCount{0};
std::atomic<std::uint64_t> releaseCount{0};
} // namespace

void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p)
        releaseCount.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

using namespace contacts;
namespace fs = std::filesystem;

namespace {

// The heap from here on: bytes and blocks kept, and allocations made,
// reported per person.
struct HeapUse {
    std::size_t bytes = mallinfo2().uordblks;
    std::uint64_t allocations = allocationCount.load();
    std::uint64_t releases = releaseCount.load();

    void report(benchmark::State& state, int people) const {
        const double n = people;
        state.counters["kept_bytes_per_person"] = static_cast<double>(mallinfo2().uordblks - bytes) / n;
        const std::uint64_t made = allocationCount.load() - allocations;
        const std::uint64_t released = releaseCount.load() - releases;
        state.counters["kept_allocations_per_person"] = (static_cast<double>(made) - released) / n;
        state.counters["allocations_per_person"] = static_cast<double>(made) / n;
    }
};

// One heap for every thread, as the program keeps it (app/main.cpp): set
// before any thread starts.
[[maybe_unused]] const int oneHeap = mallopt(M_ARENA_MAX, 1);

const char* kFirst[] = {"Jan",   "Příliš", "Élodie", "Zoë",   "Šárka", "Anna", "Jürgen",
                        "İlker", "Łukasz", "María",  "Tomáš", "Chloé", "Bob",  "Eva",
                        "Ola",   "Noah",   "Mia",    "Liam",  "Ava",   "Ren"};
const char* kLast[] = {"Novák", "Dvořák", "Françoise", "Straße",  "Smith", "Černý", "Øster",
                       "Kovač", "Lee",    "Ruiz",      "Horváth", "Nagy",  "Brown", "Müller",
                       "Rossi", "Dubois", "Silva",     "Kim",     "Sato",  "Ali"};

std::string firstName(int i) {
    return std::string(kFirst[i % 20]) + std::to_string(i / 400);
}
std::string lastName(int i) {
    return std::string(kLast[(i / 20) % 20]);
}

// An Apple-style card: names, birthday, an anniversary and a labelled date.
std::string cardFor(int i) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:%s;%s;;;\r\nFN:%s %s\r\nUID:BENCH-%06d\r\n"
                  "BDAY;VALUE=date:%04d-%02d-%02d\r\n"
                  "item1.X-ABDATE;type=pref:%04d-%02d-%02d\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n"
                  "item2.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-%02d-%02d\r\nitem2.X-ABLabel:Name day\r\n"
                  "EMAIL;type=INTERNET;type=HOME:p%d@example.org\r\nTEL;type=CELL:+420 600 %06d\r\n"
                  "END:VCARD\r\n",
                  lastName(i).c_str(), firstName(i).c_str(), firstName(i).c_str(), lastName(i).c_str(), i,
                  1950 + i % 60, 1 + i % 12, 1 + i % 28, 1980 + i % 40, 1 + (i / 3) % 12, 1 + i % 27,
                  1 + (i / 7) % 12, 1 + i % 26, i, i);
    return buffer;
}

std::string cards(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += cardFor(i);
    return text;
}

// A Contacts folder with one source holding `count` people in one file.
struct Folder {
    fs::path root;
    explicit Folder(int count) {
        root = fs::temp_directory_path() /
               ("morvaines-contacts-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        fs::remove_all(root);
        fs::create_directories(root / "Local");
        std::ofstream(root / "Local" / "all.vcf", std::ios::binary) << cards(count);
    }
    ~Folder() {
        fs::remove_all(root);
        fs::remove_all(root.string() + "-state");
    }
};

// Reading 5,000 people with two dates each from vCard text.
void BM_ParsePeople(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment{});
    const std::string text = cards(5000);
    for (auto _ : state) {
        auto result = parseVCards(text);
        std::vector<std::string> problems;
        std::size_t n = 0;
        for (const auto& card : result.cards)
            if (Person::fromCard(card, problems))
                ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ParsePeople)->Unit(benchmark::kMillisecond);

// Opening a Contacts folder of 5,000 people: reading, record ids, links and
// the name index.
void BM_OpenDatabase(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment{});
    Folder folder(5000);
    for (auto _ : state) {
        auto db = ContactsDatabase::open(folder.root, folder.root.string() + "-state").value();
        benchmark::DoNotOptimize(db->snapshot()->people().size());
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

// A folder of `count` card files of one person each, as CardDAV sync tools
// and Linux contact tools keep an address book.
struct CardFolder {
    fs::path root;
    explicit CardFolder(int count) {
        root = fs::temp_directory_path() /
               ("morvaines-contacts-bench-files-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        fs::remove_all(root);
        fs::create_directories(root);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d.vcf", i);
            std::ofstream(root / name, std::ios::binary) << cardFor(i);
        }
    }
    ~CardFolder() {
        fs::remove_all(root);
        fs::remove_all(root.string() + "-state");
    }
};

// A start with nothing changed: opening a folder of 20,000 card files whose
// cards the cache of the last run holds (listing, the cache, record ids,
// links and the name index; no card is read).
void BM_OpenCachedCardFolder(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment{});
    constexpr int kPeople = 20000;
    CardFolder folder(kPeople);
    const fs::path stateFolder = folder.root.string() + "-state";
    ContactsDatabase::open(folder.root, stateFolder).value(); // reads every card and writes the cache
    for (auto _ : state) {
        const HeapUse heap;
        auto db = ContactsDatabase::open(folder.root, stateFolder).value();
        benchmark::DoNotOptimize(db->snapshot()->people().size());
        // What the database keeps of the cards of the cache, per person.
        heap.report(state, kPeople);
    }
    state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(BM_OpenCachedCardFolder)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The people of a folder of 20,000 card files let go (as after a sync) and
// read back from the card cache when next asked for: the cache and the
// snapshot, without the listing of a start.
void BM_ReadBackLetGoPeople(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment{});
    constexpr int kPeople = 20000;
    CardFolder folder(kPeople);
    auto db = ContactsDatabase::open(folder.root, folder.root.string() + "-state").value();
    for (auto _ : state) {
        state.PauseTiming();
        if (!db->releasePeople()) {
            state.SkipWithError("the people were not let go");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->snapshot()->people().size());
    }
    state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(BM_ReadBackLetGoPeople)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A first run: opening a folder of 20,000 card files without a cache of
// them (listing, reading and parsing every file, record ids, links and the
// name index, writing the cache), with one reading thread, four and eight.
void BM_OpenUncachedCardFolder(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment{});
    constexpr int kPeople = 20000;
    CardFolder folder(kPeople);
    const fs::path stateFolder = folder.root.string() + "-state";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(stateFolder);
        state.ResumeTiming();
        ContactsConfiguration configuration;
        configuration.addressBooks.push_back({folder.root, false});
        configuration.stateFolder = stateFolder;
        configuration.readingThreads = static_cast<unsigned>(state.range(0));
        const HeapUse heap;
        auto db = ContactsDatabase::open(std::move(configuration)).value();
        benchmark::DoNotOptimize(db->snapshot()->people().size());
        // What the database keeps of the cards read, per person, and the
        // allocations reading them took (each waits for the one heap).
        heap.report(state, kPeople);
    }
    state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(BM_OpenUncachedCardFolder)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// An authorised address book over a Contacts folder of `count` people.
struct SearchableBook {
    Folder folder;
    std::shared_ptr<AddressBook> book;
    explicit SearchableBook(int count) : folder(count) {
        fnd::setEnvironment(fnd::Environment{});
        auto db = ContactsDatabase::open(folder.root, folder.root.string() + "-state").value();
        db->setAuthorizationStatus(AuthorizationStatus::Authorized);
        book = AddressBook::create(db).value();
    }
};

// A sync's name searches: one "first last" query per person over 10,000
// people (reported per query).
void BM_NameSearch(benchmark::State& state) {
    SearchableBook people(10000);
    auto& book = people.book;
    std::vector<std::string> queries;
    for (int i = 0; i < 10000; i += 7)
        queries.push_back(firstName(i) + " " + lastName(i));
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& q : queries)
            found += book->peopleWithName(q).size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}
BENCHMARK(BM_NameSearch)->Unit(benchmark::kMillisecond);

// The name index of a snapshot of 50,000 people (folding every name and
// sorting the keys), on one thread and on four.
void BM_BuildNameIndex(benchmark::State& state) {
    fnd::setEnvironment(fnd::Environment{});
    constexpr int kPeople = 50000;
    std::vector<std::shared_ptr<const Person>> people;
    {
        const auto parsed = parseVCards(cards(kPeople));
        std::vector<std::string> problems;
        RecordID id = 1;
        for (const auto& card : parsed.cards) {
            auto person = std::make_shared<Person>(*Person::fromCard(card, problems));
            person->setLocation(id++, 1);
            people.push_back(std::move(person));
        }
    }
    for (auto _ : state) {
        NameIndex index;
        index.build(people, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(index.size());
    }
    state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(BM_BuildNameIndex)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Short prefixes that match many people ("Jan" -> hundreds).
void BM_NameSearchShortPrefix(benchmark::State& state) {
    SearchableBook people(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(people.book->peopleWithName("jan").size());
}
BENCHMARK(BM_NameSearchShortPrefix)->Unit(benchmark::kMicrosecond);

} // namespace
