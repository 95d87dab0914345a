// From the launch to the first picture of the main screen on a home of
// 10,000 events: the delegate's launch order, the stores loaded on their
// queue, "DatabookLoaded", the main screen opened with the start-up tasks
// (the inline update of every row on the main context), and the screen
// drawn once.

#include "ScreenBenchSupport.h"
#include "bench/model/BenchSupport.h"
#include "composition/ApplicationServices.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

// A used home (the first run is over) holding the 10,000 events, updated once.
struct LaunchHome {
    ScratchFolder home{"launch_bench"};

    LaunchHome() {
        openBookWithBenchEvents(home.path());
        fnd::UserDefaults::standard().set("InstalledVersion", fnd::Value("1.0.0"));
        (void)fnd::UserDefaults::standard().synchronize();
        ZoveVizeTestApi::resetSharedBook();
    }

    ~LaunchHome() { ZoveVizeTestApi::resetSharedBook(); }

    static void drain() { drainBook(); }
};

void BM_LaunchToFirstDrawnMainScreen10k(benchmark::State& state) {
    sharedFixture<LaunchHome>();
    ui::Application& app = ui::Application::shared();
    for (auto _ : state) {
        state.PauseTiming();
        auto delegate = std::make_shared<AppDelegate>(applicationServices({}));
        app.setDelegate(delegate);
        state.ResumeTiming();

        app.launch();
        fnd::RunLoop::main().runUntil([&] { return delegate->mainScreenShown(); }, 60);
        auto picture = ui::renderScreen();
        benchmark::DoNotOptimize(picture);

        state.PauseTiming();
        if (!delegate->mainScreenShown() || !picture)
            state.SkipWithError("the main screen did not open");
        LaunchHome::drain();
        app.setDelegate(nullptr);
        ui::ApplicationTestApi::reset();
        dev::Device::configurePhone(true, 2);
        ZoveVizeTestApi::resetSharedBook();
        state.ResumeTiming();
    }
    state.counters["events"] = kBenchRows;
}
BENCHMARK(BM_LaunchToFirstDrawnMainScreen10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
