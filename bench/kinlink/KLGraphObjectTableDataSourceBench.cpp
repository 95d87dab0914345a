// Regrouping a friend list as the friend picker does after every page: the
// locale's indexed collation by first name, sorted by first, middle and last
// name, the whole list each time (it grows page by page).
#include "kinlink/src/KLGraphObjectTableDataSource.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

std::vector<kinlink::KLGraphObjectPtr> friends(int count) {
    const char* first[] = {"Jana",  "Petr",  "Čeněk", "Šárka", "Zdeněk",
                           "Alena", "Tomáš", "Eva",   "Jiří",  "Hana"};
    const char* last[] = {"Nováková", "Svoboda", "Veselý", "Hájková", "Němec", "Horáková", "Černý", "Kučera"};
    std::vector<kinlink::KLGraphObjectPtr> out;
    for (int i = 0; i < count; ++i)
        out.push_back(kinlink::KLGraphObject::wrappingDictionary(
            fnd::Dictionary{{"id", std::to_string(1000000 + i)},
                            {"first_name", std::string(first[i % 10]) + std::to_string(i % 97)},
                            {"last_name", last[(i / 10) % 8]}}));
    return out;
}

void regroupFriends(benchmark::State& state) {
    auto source = std::make_shared<kinlink::KLGraphObjectTableDataSource>();
    source->setGroupByField("first_name");
    source->setUseCollation(true);
    source->setSortingByFields({"first_name", "middle_name", "last_name"}, true);
    source->appendGraphObjects(friends(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        source->update();
        benchmark::DoNotOptimize(source->indexMap().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(regroupFriends)->Arg(100)->Arg(1000)->Arg(5000);

} // namespace
