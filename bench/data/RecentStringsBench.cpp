#include "platform/data/RecentStrings.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// The short texts of a large fetch as the store reads them into values:
// names that mostly differ from row to row, every `repeatEvery`-th one a
// kind that repeats (0: none), each value kept as an object keeps it.
void BM_RecentStringsMake(benchmark::State& state) {
    const int repeatEvery = static_cast<int>(state.range(0));
    constexpr int kTexts = 50000;
    std::vector<std::string> texts;
    texts.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i)
        texts.push_back(repeatEvery && i % repeatEvery == 0 ? "Birthday" : "Name " + std::to_string(i));
    fnd::Array kept;
    kept.reserve(kTexts);
    for (auto _ : state) {
        data::RecentStrings recent;
        for (const std::string& text : texts)
            kept.push_back(recent.make(text));
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_RecentStringsMake)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
