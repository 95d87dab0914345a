// What a passcode costs: making a record (setting the passcode) and checking
// an entry against it (each fourth digit on the lock), at the default cost.
#include "platform/security/PasswordHash.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MakeRecord(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(sec::PasswordHash::make("4071"));
}
BENCHMARK(BM_MakeRecord)->Unit(benchmark::kMillisecond);

void BM_VerifyEntry(benchmark::State& state) {
    const std::string record = sec::PasswordHash::make("4071").value();
    for (auto _ : state)
        benchmark::DoNotOptimize(sec::PasswordHash::verify("4070", record));
}
BENCHMARK(BM_VerifyEntry)->Unit(benchmark::kMillisecond);

} // namespace
