#include "calendarlib/CWImageCache.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kImages = 1000;

// 1,000 different 64 x 64 PNG pictures in the cache folder of a fresh home.
class CachedPictures {
public:
    CachedPictures() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cw-bench-XXXXXX").string();
        home_ = mkdtemp(pattern.data());
        (void)fnd::AppHome::setPath(home_);
        fnd::RunLoop::main().bindToCurrentThread();
        cache = cw::CWImageCache::create();
        cache->setCountLimit(kImages);
        for (int i = 0; i < kImages; ++i) {
            std::vector<uint32_t> pixels(64 * 64);
            for (std::size_t p = 0; p < pixels.size(); ++p) {
                pixels[p] = 0xFF000000u | static_cast<uint32_t>((p * 2654435761u + i * 40503u) & 0xFFFFFF);
            }
            auto image = gfx::Image::create(64, 64, std::move(pixels));
            keys.push_back("https://pictures.example/" + std::to_string(i) + ".png");
            (void)fnd::FileManager::atomicWrite(cache->filePathWithKey(keys.back()), image->pngData());
        }
        (void)cache->setCacheDirectoryName(cw::kCWImageCacheDirectoryName); // list the folder again
        token_ = fnd::NotificationCenter::defaultCenter().addObserver(
            cw::kCWNewCachedImageFileNotification, nullptr, [this](const fnd::Notification&) { ++delivered; });
    }
    ~CachedPictures() {
        fnd::NotificationCenter::defaultCenter().removeObserver(token_);
        cache.reset();
        std::filesystem::remove_all(home_);
    }

    std::shared_ptr<cw::CWImageCache> cache;
    std::vector<std::string> keys;
    int delivered = 0;

private:
    std::filesystem::path home_;
    fnd::ObserverToken token_ = 0;
};

CachedPictures& pictures() {
    static CachedPictures p;
    return p;
}

// A lookup of a picture held in memory: answered at once.
void BM_ImageCacheFromMemory(benchmark::State& state) {
    auto& p = pictures();
    for (const auto& key : p.keys) {
        p.cache->setObject(p.cache->cachedImageForKey(key), key);
    }
    for (auto _ : state) {
        for (const auto& key : p.keys) {
            benchmark::DoNotOptimize(p.cache->imageForKey(key, std::nullopt, false));
        }
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_ImageCacheFromMemory)->Unit(benchmark::kMillisecond);

// Lookups of pictures only on disk: from the lookup until every picture was
// read, decoded on the cache's queue and announced on the main thread.
void BM_ImageCacheFromDisk(benchmark::State& state) {
    auto& p = pictures();
    for (auto _ : state) {
        state.PauseTiming();
        p.cache->removeAllObjects();
        p.delivered = 0;
        state.ResumeTiming();
        for (const auto& key : p.keys) {
            p.cache->imageForKey(key, std::nullopt, false);
        }
        fnd::RunLoop::main().runUntil([&] { return p.delivered == kImages; }, 60);
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_ImageCacheFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The synchronous read of one picture from disk.
void BM_ImageCacheReadFromDiskNow(benchmark::State& state) {
    auto& p = pictures();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.cache->cachedImageForKey(p.keys[i++ % p.keys.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageCacheReadFromDiskNow)->Unit(benchmark::kMicrosecond);

} // namespace
