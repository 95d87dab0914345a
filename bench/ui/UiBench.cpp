#include "platform/foundation/RunLoop.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

namespace {

struct Rows : ui::TableViewDataSource {
    int count = 0;
    int numberOfSectionsInTableView(ui::TableView&) override { return 26; }
    int numberOfRowsInSection(ui::TableView&, int) override { return count / 26; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        return std::string(1, static_cast<char>('A' + s));
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t,
                                                             const ui::IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        }
        cell->textLabel()->setText("Person " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("turns 30 in 12 days");
        return cell;
    }
};

// Reloading a long list: the cost of asking every row's height and laying out one screen.
void BM_TableReload(benchmark::State& state) {
    auto rows = std::make_shared<Rows>();
    rows->count = static_cast<int>(state.range(0));
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 460));
    table->setDataSource(rows);
    for (auto _ : state) {
        table->reloadData();
        table->layoutIfNeeded();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableReload)->Arg(260)->Arg(2600)->Arg(26000);

// Scrolling a screen at a time through a long list (cells come from the reuse pool).
void BM_TableScroll(benchmark::State& state) {
    auto rows = std::make_shared<Rows>();
    rows->count = 26000;
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 460));
    table->setDataSource(rows);
    table->reloadData();
    double y = 0;
    for (auto _ : state) {
        y += 460;
        if (y > table->maximumContentOffset().y) {
            y = 0;
        }
        table->setContentOffset(ui::Point(0, y));
        table->layoutIfNeeded();
    }
}
BENCHMARK(BM_TableScroll);

// Rendering a table screen to pixels at scale 2.
void BM_RenderTable(benchmark::State& state) {
    auto rows = std::make_shared<Rows>();
    rows->count = 260;
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 460));
    table->setDataSource(rows);
    table->reloadData();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui::renderImage(*table, 2));
    }
}
BENCHMARK(BM_RenderTable);

} // namespace
