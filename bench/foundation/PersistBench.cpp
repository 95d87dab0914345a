/*
 * Times writing and reading a binary property list for one 10,000-entry dictionary. The dictionary
 * is built once per benchmark, outside the timed loop, so each iteration measures only the
 * encoding or decoding. The read benchmark first writes that same dictionary to get its input
 * bytes.
 */
#include "platform/foundation/PropertyList.h"

#include <benchmark/benchmark.h>

namespace {

fnd::Value bigDictionary() {
    fnd::Dictionary d;
    for (int i = 0; i < 10000; ++i) {
        const std::string key = "key" + std::to_string(i);
        // The entries cycle through integer, string, date and two-element array values, 2,500 of
        // each, so every value kind in the dictionary is encoded.
        switch (i % 4) {
        case 0:
            d.set(key, fnd::Value(i));
            break;
        case 1:
            d.set(key, fnd::Value("value " + std::to_string(i)));
            break;
        case 2:
            d.set(key, fnd::Value(fnd::Date(i * 86400.0)));
            break;
        default:
            d.set(key, fnd::Value(fnd::Array{fnd::Value(i * 0.5), fnd::Value(true)}));
            break;
        }
    }
    return fnd::Value(std::move(d));
}

void BM_BinaryPlistWrite10k(benchmark::State& state) {
    const fnd::Value v = bigDictionary();
    for (auto _ : state)
        benchmark::DoNotOptimize(fnd::PropertyList::write(v, fnd::PropertyListFormat::Binary));
}
BENCHMARK(BM_BinaryPlistWrite10k)->Unit(benchmark::kMillisecond);

void BM_BinaryPlistRead10k(benchmark::State& state) {
    const fnd::Data bytes = *fnd::PropertyList::write(bigDictionary(), fnd::PropertyListFormat::Binary);
    for (auto _ : state)
        benchmark::DoNotOptimize(fnd::PropertyList::read(bytes));
    // Throughput is reported as bytes decoded: iterations times the size of the encoded data.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BinaryPlistRead10k)->Unit(benchmark::kMillisecond);

} // namespace
