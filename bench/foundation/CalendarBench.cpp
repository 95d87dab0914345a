#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"

#include <benchmark/benchmark.h>

namespace {

void fixEnvironment() {
    fnd::Environment env;
    env.clock = [] { return fnd::Date::fromUnixTime(1773576000.0); };
    env.timeZone = "Europe/Prague";
    env.locale = "en_US";
    fnd::setEnvironment(env);
}

const fnd::Date kStart = fnd::Date::fromUnixTime(1773576000.0);

} // namespace

// The per-thread Gregorian calendar: a day (and time) to an instant.
static void BM_GregorianDateFromFields(benchmark::State& state) {
    fixEnvironment();
    int i = 0;
    for (auto _ : state) {
        fnd::Calendar& cal = fnd::Calendar::currentGregorian();
        benchmark::DoNotOptimize(cal.date(2026, 1 + i % 12, 1 + i % 28, 0, 0, 0));
        ++i;
    }
}
BENCHMARK(BM_GregorianDateFromFields);

static void BM_GregorianDateFromComponents(benchmark::State& state) {
    fixEnvironment();
    int i = 0;
    for (auto _ : state) {
        fnd::Calendar& cal = fnd::Calendar::currentGregorian();
        benchmark::DoNotOptimize(
            cal.dateFromComponents(fnd::DateComponents::date(2026, 1 + i % 12, 1 + i % 28)));
        ++i;
    }
}
BENCHMARK(BM_GregorianDateFromComponents);

// An instant to its year, month and day.
static void BM_GregorianYearMonthDay(benchmark::State& state) {
    fixEnvironment();
    const double start = kStart.timeIntervalSinceReferenceDate();
    int i = 0;
    for (auto _ : state) {
        // Instants over two years, as the events of a list are.
        benchmark::DoNotOptimize(
            fnd::Calendar::currentGregorian().yearMonthDay(fnd::Date(start + (i++ % 730) * 86399.0)));
    }
}
BENCHMARK(BM_GregorianYearMonthDay);

static void BM_GregorianComponentsFromDate(benchmark::State& state) {
    fixEnvironment();
    const double start = kStart.timeIntervalSinceReferenceDate();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fnd::Calendar::currentGregorian().components(
            fnd::kYearMonthDayTime, fnd::Date(start + (i++ % 730) * 86399.0)));
    }
}
BENCHMARK(BM_GregorianComponentsFromDate);

// The update loop's shape: the next occurrence of N dated events (a month and
// day each) from today, as days left.
static void BM_NextOccurrences(benchmark::State& state) {
    fixEnvironment();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        fnd::Calendar& cal = fnd::Calendar::currentGregorian();
        fnd::YearMonthDay today = cal.yearMonthDay(fnd::now());
        fnd::Date todayStart = cal.date(today.year, today.month, today.day);
        long total = 0;
        for (int i = 0; i < n; ++i) {
            int month = 1 + i % 12, day = 1 + i % 28;
            fnd::Date next = cal.date(today.year, month, day);
            if (next < todayStart)
                next = cal.date(today.year + 1, month, day);
            total += cal.daysBetween(todayStart, next);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NextOccurrences)->Arg(10000)->Unit(benchmark::kMillisecond);

// Chinese New Year of successive years (ICU caches new moons process-wide, so
// this is the steady cost; the first conversion of a year costs more).
static void BM_ChineseNewYear(benchmark::State& state) {
    fixEnvironment();
    fnd::Calendar& chinese = fnd::Calendar::current(fnd::CalendarIdentifier::Chinese);
    fnd::Calendar& gregorian = fnd::Calendar::currentGregorian();
    int i = 0;
    for (auto _ : state) {
        fnd::DateComponents c;
        c.era = 78;
        c.year = 1 + i % 60;
        c.month = 1;
        c.day = 1;
        benchmark::DoNotOptimize(gregorian.yearMonthDay(*chinese.dateFromComponents(c)));
        ++i;
    }
}
BENCHMARK(BM_ChineseNewYear);

static void BM_ChineseComponentsFromDate(benchmark::State& state) {
    fixEnvironment();
    fnd::Calendar& chinese = fnd::Calendar::current(fnd::CalendarIdentifier::Chinese);
    double t = kStart.timeIntervalSinceReferenceDate();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            chinese.components(fnd::kYearMonthDay | fnd::CalendarUnit::LeapMonth, fnd::Date(t)));
        t += 86399.0 * 7;
    }
}
BENCHMARK(BM_ChineseComponentsFromDate);

// Building a Calendar: what the per-thread cache saves.
static void BM_CalendarConstruction(benchmark::State& state) {
    fixEnvironment();
    auto id = static_cast<fnd::CalendarIdentifier>(state.range(0));
    fnd::TimeZone zone = fnd::TimeZone::current();
    for (auto _ : state) {
        fnd::Calendar cal(id, zone);
        benchmark::DoNotOptimize(cal);
    }
}
BENCHMARK(BM_CalendarConstruction)
    ->Arg(static_cast<int>(fnd::CalendarIdentifier::Gregorian))
    ->Arg(static_cast<int>(fnd::CalendarIdentifier::Chinese));

// Formatting with this thread's cached formatter, and with a fresh one.
static void BM_FormatterCached(benchmark::State& state) {
    fixEnvironment();
    const double start = kStart.timeIntervalSinceReferenceDate();
    int i = 0;
    for (auto _ : state) {
        // The days of ten years in turn: how far the dates go does not
        // depend on how many iterations run.
        benchmark::DoNotOptimize(
            fnd::DateFormatter::cached("yyyy-MM-dd")->string(fnd::Date(start + (i++ % 3650) * 86399.0)));
    }
}
BENCHMARK(BM_FormatterCached);

static void BM_FormatterFresh(benchmark::State& state) {
    fixEnvironment();
    for (auto _ : state) {
        fnd::DateFormatter f(fnd::DateFormatterStyle::Long, fnd::DateFormatterStyle::None);
        benchmark::DoNotOptimize(f.string(kStart));
    }
}
BENCHMARK(BM_FormatterFresh);

static void BM_DateFormatFromTemplate(benchmark::State& state) {
    fixEnvironment();
    for (auto _ : state)
        benchmark::DoNotOptimize(fnd::DateFormatter::dateFormatFromTemplate("MMMMd", "cs_CZ"));
}
BENCHMARK(BM_DateFormatFromTemplate);
