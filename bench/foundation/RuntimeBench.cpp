#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <benchmark/benchmark.h>

namespace {

// Tasks per second through a private serial queue: async a batch, then one
// sync that waits for all of it.
void BM_SerialQueueAsync(benchmark::State& state) {
    auto queue = fnd::DispatchQueue::createSerial("bench");
    const int batch = static_cast<int>(state.range(0));
    std::atomic<long> ran{0};
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            queue->async([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        queue->sync([] {});
    }
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(ran.load());
}
BENCHMARK(BM_SerialQueueAsync)->Arg(1)->Arg(1000);

// Synchronous posting to a center with a few observers, one of which matches.
void BM_PostNotification(benchmark::State& state) {
    fnd::NotificationCenter center;
    long delivered = 0;
    int sender = 0;
    for (int i = 0; i < state.range(0); ++i)
        center.addObserver("Other" + std::to_string(i), nullptr, [](const fnd::Notification&) {});
    center.addObserver("Saved", &sender, [&delivered](const fnd::Notification&) { ++delivered; });
    for (auto _ : state)
        center.post("Saved", &sender);
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_PostNotification)->Arg(0)->Arg(20);

} // namespace
