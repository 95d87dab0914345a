// The calendar screen over 10,000 events: paging the phone's month grid to
// the next month (the marks of its 42 days, the slide, the day list moved
// and reloaded, the screen laid out and drawn), and the rebuild of the
// occurrences that every change of the store costs.

#include "ScreenBenchSupport.h"
#include "bench/model/BenchSupport.h"
#include "calendarlib/CWDateCategory.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "screens/main/CalendarViewController.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

// The book of a used home holding the 10,000 events, updated once, and the
// calendar screen on a phone in a window over it.
struct CalendarHome {
    ScratchFolder home{"calendar_bench"};
    std::shared_ptr<CalendarViewController> screen;
    std::shared_ptr<ui::Window> window;

    CalendarHome() {
        openBookWithBenchEvents(home.path());

        screen = std::make_shared<CalendarViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(ui::NavigationController::withRoot(screen));
        window->makeKeyAndVisible();
        window->layoutTree();
        if (screen->events().size() < static_cast<std::size_t>(kBenchRows))
            throw std::runtime_error("the calendar has fewer occurrences than rows");
    }

    ~CalendarHome() {
        window->setHidden(true);
        screen.reset();
        window.reset();
        ZoveVizeTestApi::resetSharedBook();
    }
};

// The month grid's slides end on a virtual clock the benchmark moves; the
// other benchmarks of the executable keep the real one.
struct VirtualClock {
    VirtualClock() { fnd::RunLoopTestApi::useVirtualClock(fnd::now()); }
    ~VirtualClock() { fnd::RunLoopTestApi::useRealClock(); }
};

// The screen is drawn into one surface the size of the phone's screen at
// scale 2, made once, as a display draws into its window.
void BM_CalendarNextMonth10k(benchmark::State& state) {
    CalendarHome& home = sharedFixture<CalendarHome>();
    VirtualClock clock;
    auto month = home.screen->monthView();
    const fnd::Date start = cw::dateFromDateInformation({1, 3, 2026, 0, 0, 0, 0});
    month->selectDate(start);
    gfx::CairoContext surface(dev::Screen::main().bounds().size, dev::Screen::main().scale());
    for (auto _ : state) {
        month->changeMonth(*month->rightArrow());
        surface.saveGState();
        ui::drawScreen(surface);
        surface.restoreGState();

        state.PauseTiming();
        // The slide ends; after two years of months, back to the start.
        fnd::RunLoopTestApi::advance(0.6);
        if (month->monthDate() > cw::dateFromDateInformation({1, 2, 2028, 0, 0, 0, 0}))
            month->selectDate(start);
        state.ResumeTiming();
    }
    state.counters["occurrences"] = static_cast<double>(home.screen->events().size());
}
BENCHMARK(BM_CalendarNextMonth10k)->Unit(benchmark::kMillisecond);

void BM_CalendarRebuildOccurrences10k(benchmark::State& state) {
    CalendarHome& home = sharedFixture<CalendarHome>();
    for (auto _ : state) {
        home.screen->createCalendarEvents();
        benchmark::DoNotOptimize(home.screen->events().data());
    }
    state.counters["occurrences"] = static_cast<double>(home.screen->events().size());
}
BENCHMARK(BM_CalendarRebuildOccurrences10k)->Unit(benchmark::kMillisecond);

} // namespace
