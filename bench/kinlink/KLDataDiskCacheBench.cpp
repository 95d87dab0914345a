// The disk cache's lookups as the pictures of a friend list use them: an
// answer the memory still holds, and one read back from its file; and the
// splitting of a batch's answer into its requests' results.
#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLRequestConnection.h"
#include "platform/foundation/FileManager.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct CacheFolder {
    std::filesystem::path path;
    CacheFolder() {
        char pattern[] = "/tmp/kl-cache-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~CacheFolder() { std::filesystem::remove_all(path); }
};

std::string pictureURL(int i) {
    return "https://cdn.kinlink.example/p/" + std::to_string(100000000000000000LL + i) + "_q.jpg";
}

// 200 pictures of 3 KB; `memory` of them fit the memory cache (the rest are
// read from their files).
void lookups(benchmark::State& state, std::size_t memory) {
    CacheFolder folder;
    auto cache = kinlink::KLDataDiskCache::create(folder.path);
    cache->setCacheSizeMemory(memory * 3072);
    const fnd::Data picture(3000, 0x5a);
    for (int i = 0; i < 200; ++i)
        cache->setDataForURL(picture, pictureURL(i));
    cache->waitUntilIdle();
    int i = 0;
    for (auto _ : state) {
        auto data = cache->dataForURL(pictureURL(i++ % 200));
        if (!data)
            state.SkipWithError("missed");
        benchmark::DoNotOptimize(data);
    }
}

void BM_DiskCache_MemoryHit(benchmark::State& state) {
    lookups(state, 200);
}
void BM_DiskCache_FileRead(benchmark::State& state) {
    lookups(state, 1);
}

// A batch of 50 answers, each body a JSON text to parse again.
void BM_SplitBatchAnswer(benchmark::State& state) {
    std::string answer = "[";
    for (int i = 0; i < 50; ++i) {
        answer += i ? "," : "";
        answer += R"({"code":200,"body":"{\"id\":\")" + std::to_string(1000 + i) +
                  R"(\",\"name\":\"Jana Nov\u00e1kov\u00e1\",\"birthday\":\"03\/15\/1990\"}"})";
    }
    answer += "]";
    const fnd::Data body(answer.begin(), answer.end());
    for (auto _ : state) {
        auto parsed = kinlink::KLRequestConnection::parseResponse(body, 50, 200);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

} // namespace

BENCHMARK(BM_DiskCache_MemoryHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskCache_FileRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitBatchAnswer)->Unit(benchmark::kMicrosecond);
