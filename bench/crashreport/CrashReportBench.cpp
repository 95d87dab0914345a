#include "crashreport/Source/KRCrashLogWriter.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/system/LoadedImages.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace {

// Threads parked a few calls deep, as a program's queue workers wait.
class ParkedThreads {
public:
    explicit ParkedThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads_.push_back(fnd::PlatformThread::start([this] { park(4); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~ParkedThreads() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

private:
    __attribute__((noinline)) void park(int depth) {
        if (depth > 0) {
            park(depth - 1);
            asm volatile("" ::: "memory");
            return;
        }
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return released_; });
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<std::thread> threads_;
};

__attribute__((noinline)) void captureDeep(int depth, ucontext_t* context) {
    if (depth > 0) {
        captureDeep(depth - 1, context);
        asm volatile("" ::: "memory");
        return;
    }
    ::getcontext(context);
}

// A crash report of this process with 20 threads (this one and 19 parked
// ones, each stopped while its stack is read) and 150 images (the
// process's own, with symbols, and records up to 150), written to a file.
void BM_WriteReport(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int imageCount = static_cast<int>(state.range(1));
    sys::LoadedImages images;
    images.startTracking(sys::LoadedImages::SymbolReading::Now);
    int present = 0;
    {
        sys::LoadedImages::List::ReadGuard guard(images.list());
        for (auto* node = images.list().first(); node; node = sys::LoadedImages::List::next(node))
            ++present;
    }
    const std::uint8_t id[20] = {0x5a};
    for (int i = present; i < imageCount; ++i) {
        images.add(sys::LoadedImage::makeRecord(
            "/usr/lib/x86_64-linux-gnu/libbench" + std::to_string(i) + ".so.1",
            0x200000000ull + 0x1000000ull * i, 0x200000, id, sys::CpuType::host()));
    }
    KRCrashLogWriter writer;
    writer.initialize({"com.tarnwickcode.morvainesplus", "100", "1.0.0", 1700000000,
                       "0B1A2C3D-0000-4000-8000-000000000001"},
                      images);
    ParkedThreads parked(threads - 1);
    ucontext_t context;
    captureDeep(10, &context);
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    const int fd = ::memfd_create("bench-report", MFD_CLOEXEC);
    std::size_t bytes = 0;
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        if (!writer.writeReport(fd, info, context))
            state.SkipWithError("the report was not written whole");
        bytes = static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR));
    }
    ::close(fd);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["images"] = imageCount;
}
BENCHMARK(BM_WriteReport)->Args({20, 150})->Unit(benchmark::kMillisecond);

// What enabling costs for the images: reading every loaded image with its
// dynamic symbols and the program's full symbol table.
void BM_TrackImagesWithSymbols(benchmark::State& state) {
    std::size_t symbols = 0;
    for (auto _ : state) {
        sys::LoadedImages images;
        images.startTracking(sys::LoadedImages::SymbolReading::Now);
        symbols = 0;
        sys::LoadedImages::List::ReadGuard guard(images.list());
        for (auto* node = images.list().first(); node; node = sys::LoadedImages::List::next(node))
            symbols += node->value->symbols().size();
    }
    state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_TrackImagesWithSymbols)->Unit(benchmark::kMillisecond);

// What enabling costs the thread that enables when the symbols are read in
// the background: listing the images (the reading is waited for, and the
// list let go, outside the timing).
void BM_TrackImagesReadingSymbolsInBackground(benchmark::State& state) {
    for (auto _ : state) {
        auto images = std::make_unique<sys::LoadedImages>();
        images->startTracking(sys::LoadedImages::SymbolReading::InBackground);
        state.PauseTiming();
        images->waitForSymbols();
        images.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrackImagesReadingSymbolsInBackground)->Unit(benchmark::kMillisecond);

} // namespace
