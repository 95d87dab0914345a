// The event list over 10,000 events: opening it (rows fetched, the first
// screen laid out and drawn), scrolling one screen of rows (cells reused,
// filled and drawn), and one keystroke of a search (the search fetch and its
// table reloaded and drawn).

#include "ScreenBenchSupport.h"
#include "bench/model/BenchSupport.h"
#include "model/ZoveVize.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "screens/main/EventListFilter.h"
#include "screens/main/EventListViewController.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <benchmark/benchmark.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

struct EventListHome {
    ScratchFolder home{"eventlist_bench"};
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();

    EventListHome() { openBookWithBenchEvents(home.path()); }
    ~EventListHome() {
        window->setHidden(true);
        window.reset();
        ZoveVizeTestApi::resetSharedBook();
    }
    // A new list of all events as the window's screen, laid out.
    std::shared_ptr<EventListViewController> show() {
        auto list = std::make_shared<EventListViewController>(EventListFilterAll);
        window->setRootViewController(ui::NavigationController::withRoot(list));
        window->makeKeyAndVisible();
        window->layoutTree();
        return list;
    }
};

// The screen drawn into one surface the size of the phone's screen at scale
// 2, made once, as a display draws into its window.
void drawInto(gfx::CairoContext& surface) {
    surface.saveGState();
    ui::drawScreen(surface);
    surface.restoreGState();
}

void BM_EventListOpen10k(benchmark::State& state) {
    EventListHome& home = sharedFixture<EventListHome>();
    gfx::CairoContext surface(dev::Screen::main().bounds().size, dev::Screen::main().scale());
    std::size_t rows = 0;
    for (auto _ : state) {
        auto list = home.show();
        drawInto(surface);
        state.PauseTiming();
        rows = list->resultsController()->fetchedObjects().size();
        list->imageQueue().waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runUntilIdle();
        home.window->setRootViewController(nullptr);
        state.ResumeTiming();
    }
    if (rows < static_cast<std::size_t>(kBenchRows) / 2)
        throw std::runtime_error("the list holds fewer rows than the book");
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_EventListOpen10k)->Unit(benchmark::kMillisecond);

// One screen's height further down per iteration (back to the top near the
// end), every row that comes in reused, filled and drawn.
void BM_EventListScrollOneScreen10k(benchmark::State& state) {
    EventListHome& home = sharedFixture<EventListHome>();
    auto list = home.show();
    gfx::CairoContext surface(dev::Screen::main().bounds().size, dev::Screen::main().scale());
    auto table = list->tableView();
    const double page = table->bounds().height();
    drawInto(surface);
    for (auto _ : state) {
        auto offset = table->contentOffset();
        offset.y += page;
        if (offset.y + 2 * page > table->contentSize().height)
            offset.y = 0;
        table->setContentOffset(offset);
        home.window->layoutTree();
        drawInto(surface);
        state.PauseTiming();
        list->imageQueue().waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["visible"] = static_cast<double>(table->visibleCells().size());
    home.window->setRootViewController(nullptr);
}
BENCHMARK(BM_EventListScrollOneScreen10k)->Unit(benchmark::kMillisecond);

// The search as typed, one keystroke per iteration, the results refetched,
// their table reloaded and drawn. range(0) 0: a broad search, each keystroke
// one more letter of "las" then back to one, every person matching
// (8,000 rows); 1: a narrowing one, "last1" to "last123" and back, ending
// at a few rows.
void BM_EventListSearchKeystroke10k(benchmark::State& state) {
    EventListHome& home = sharedFixture<EventListHome>();
    auto list = home.show();
    gfx::CairoContext surface(dev::Screen::main().bounds().size, dev::Screen::main().scale());
    auto search = list->searchController();
    search->setActive(true);
    const std::vector<std::string> texts = state.range(0) == 0
                                               ? std::vector<std::string>{"l", "la", "las", "la"}
                                               : std::vector<std::string>{"last1", "last12", "last123", "last12"};
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        if (list->shouldReloadTableForSearchString(*search, texts[i++ % texts.size()]))
            search->searchResultsTableView()->reloadData();
        home.window->layoutTree();
        drawInto(surface);
        state.PauseTiming();
        found += list->searchResultsController()->fetchedObjects().size();
        list->imageQueue().waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    if (found == 0)
        throw std::runtime_error("the search found nothing: the rows carry no names");
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    search->setActive(false);
    home.window->setRootViewController(nullptr);
}
BENCHMARK(BM_EventListSearchKeystroke10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
