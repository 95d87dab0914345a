#include "platform/data/Predicate.h"
#include "platform/data/SortDescriptor.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An event-list row as the store's resolver would see it.
struct RowResolver : data::KeyPathResolver {
    fnd::Value hidden, sortDate, alertState, section, firstName, lastName, source;
    fnd::Value valueForKeyPath(const std::vector<std::string>& path) const override {
        const std::string& key = path.empty() ? std::string() : path.back();
        if (key == "hidden")
            return hidden;
        if (key == "sortDate")
            return sortDate;
        if (key == "alertState")
            return alertState;
        if (key == "section")
            return section;
        if (key == "firstName")
            return firstName;
        if (key == "lastName")
            return lastName;
        if (key == "source")
            return source;
        return {};
    }
};

std::vector<RowResolver> makeRows(int n) {
    static const char* const first[] = {"Éva", "Jan", "Petr", "Zoë", "Adam", "Ondřej", "Marie", "Jiří"};
    static const char* const last[] = {"Nováková", "Smith", "Dvořák", "Černý", "O'Brien", "Procházka"};
    std::vector<RowResolver> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        RowResolver& r = rows[static_cast<std::size_t>(i)];
        r.hidden = (i % 7 == 0);
        r.sortDate = 20260101 + (i % 365);
        r.alertState = i % 6;
        r.section = (i % 5 == 0) ? fnd::Value() : fnd::Value(-1);
        r.firstName = first[i % 8];
        r.lastName = last[i % 6];
        r.source = i % 3;
    }
    return rows;
}

void BM_ParseTypicalPredicate(benchmark::State& state) {
    for (auto _ : state) {
        auto p = data::Predicate::parse(
                     "(firstName BEGINSWITH[cd] %@ && lastName ==[cd] %@ && source == %d && hidden == NO)",
                     {"ev", "novakova", 0})
                     .value();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ParseTypicalPredicate);

// Evaluates one parsed predicate in memory over 10,000 rows.
void evaluateOver10000(benchmark::State& state, std::string_view format, fnd::Array args) {
    auto rows = makeRows(10000);
    auto p = data::Predicate::parse(format, std::move(args)).value();
    for (auto _ : state) {
        int n = 0;
        for (const auto& r : rows)
            n += p->evaluate(r);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_EvaluateNumericOver10000(benchmark::State& state) {
    evaluateOver10000(state, "hidden == NO && sortDate >= %d && (alertState == %d || section != %d)",
                      {20260315, 2, -1});
}
BENCHMARK(BM_EvaluateNumericOver10000);

void BM_EvaluateFoldedTextOver10000(benchmark::State& state) {
    evaluateOver10000(state,
                      "(firstName BEGINSWITH[cd] %@ && lastName ==[cd] %@ && source == %d && hidden == NO)",
                      {"ev", "novakova", 0});
}
BENCHMARK(BM_EvaluateFoldedTextOver10000);

void BM_SortLocalizedOver10000(benchmark::State& state) {
    auto rows = makeRows(10000);
    std::vector<data::SortDescriptor> sort = {
        {"lastName", true, data::SortDescriptor::Comparison::LocalizedCaseInsensitive},
        {"firstName", true, data::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    for (auto _ : state) {
        std::vector<const RowResolver*> order;
        for (const auto& r : rows)
            order.push_back(&r);
        std::stable_sort(order.begin(), order.end(), [&](const RowResolver* a, const RowResolver* b) {
            return data::compare(*a, *b, sort) < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_SortLocalizedOver10000);

} // namespace
