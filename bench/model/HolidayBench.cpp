#include "model/HolidayData.h"
#include "model/HolidayRules.h"
#include "platform/foundation/Environment.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <vector>

namespace {

void fixEnvironment() {
    fnd::Environment env;
    env.clock = [] { return fnd::Date::fromUnixTime(1773576000.0); }; // 2026-03-15 12:00 UTC
    env.timeZone = "Europe/Prague";
    env.locale = "en_US";
    fnd::setEnvironment(env);
}

const std::vector<morvaines::HolidayRecord>& shippedHolidays() {
    static const std::vector<morvaines::HolidayRecord> holidays = [] {
        fnd::Result<morvaines::HolidayData> data = morvaines::loadBundledHolidayData();
        return data ? data->holidays : std::vector<morvaines::HolidayRecord>{};
    }();
    return holidays;
}

constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2100;

} // namespace

// The next date of every shipped holiday from 1 January of each year
// 2000-2100 (the per-thread caches warm after the first pass).
static void BM_NextDateOfEveryHolidayEveryYear(benchmark::State& state) {
    fixEnvironment();
    const std::vector<morvaines::HolidayRecord>& holidays = shippedHolidays();
    if (holidays.empty()) {
        state.SkipWithError("no holiday table in the bundle");
        return;
    }
    for (auto _ : state) {
        for (int year = kFirstYear; year <= kLastYear; ++year) {
            for (const morvaines::HolidayRecord& h : holidays) {
                benchmark::DoNotOptimize(morvaines::nextOccurrenceDay(h.rule, {year, 1, 1}));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(holidays.size()) *
                            (kLastYear - kFirstYear + 1));
}
BENCHMARK(BM_NextDateOfEveryHolidayEveryYear)->Unit(benchmark::kMillisecond);

// The same per date type (argument: the type), to see which rules cost.
static void BM_NextDateByType(benchmark::State& state) {
    fixEnvironment();
    std::vector<morvaines::HolidayRule> rules;
    for (const morvaines::HolidayRecord& h : shippedHolidays()) {
        if (h.rule.dateType == state.range(0)) {
            rules.push_back(h.rule);
        }
    }
    if (rules.empty()) {
        state.SkipWithError("no holiday of that type");
        return;
    }
    for (auto _ : state) {
        for (int year = kFirstYear; year <= kLastYear; ++year) {
            for (const morvaines::HolidayRule& rule : rules) {
                benchmark::DoNotOptimize(morvaines::nextOccurrenceDay(rule, {year, 1, 1}));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rules.size()) *
                            (kLastYear - kFirstYear + 1));
}
BENCHMARK(BM_NextDateByType)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

// The same number of plain ICU Gregorian computations: set year, month and
// day, read back the instant and the day of the week.
static void BM_SameNumberOfIcuGregorianComputations(benchmark::State& state) {
    fixEnvironment();
    const std::size_t count = shippedHolidays().size();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::GregorianCalendar> calendar(
        new icu::GregorianCalendar(icu::TimeZone::createTimeZone("Europe/Prague"), status));
    if (U_FAILURE(status) || count == 0) {
        state.SkipWithError("no ICU calendar or no holiday table");
        return;
    }
    for (auto _ : state) {
        for (int year = kFirstYear; year <= kLastYear; ++year) {
            for (std::size_t i = 0; i < count; ++i) {
                calendar->clear();
                calendar->set(year, static_cast<int32_t>(i % 12), static_cast<int32_t>(1 + i % 28));
                benchmark::DoNotOptimize(calendar->getTime(status));
                benchmark::DoNotOptimize(calendar->get(UCAL_DAY_OF_WEEK, status));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * (kLastYear - kFirstYear + 1));
}
BENCHMARK(BM_SameNumberOfIcuGregorianComputations)->Unit(benchmark::kMillisecond);

// One first-time Chinese conversion per call (the per-thread cache dropped
// by a new environment each time): what the cache saves.
static void BM_ChineseNewYearUncached(benchmark::State& state) {
    int year = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixEnvironment();
        state.ResumeTiming();
        benchmark::DoNotOptimize(morvaines::nextOccurrenceDay(
            {morvaines::HolidayDateTypeChinese, 0, 1, 1, 0, {}}, {2000 + year % 100, 1, 1}));
        ++year;
    }
}
BENCHMARK(BM_ChineseNewYearUncached)->Unit(benchmark::kMicrosecond);
