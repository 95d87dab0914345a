/*
 * Times building a Dictionary of n integer values and then reading every key back, for n of 8, 64
 * and 1024. The key strings are made before the loop, so their construction is not timed.
 */
#include "platform/foundation/Value.h"

#include <benchmark/benchmark.h>

static void BM_DictionaryBuildAndLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back("key" + std::to_string(i));
    for (auto _ : state) {
        fnd::Dictionary d;
        for (int i = 0; i < n; ++i)
            d.set(keys[static_cast<std::size_t>(i)], fnd::Value(i));
        std::int64_t sum = 0;
        for (const auto& k : keys)
            sum += d.get(k).asInteger();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DictionaryBuildAndLookup)->Arg(8)->Arg(64)->Arg(1024);
