#include "analytics/Tallyo.h"
#include "analytics/TallyoReport.h"
#include "analytics/TallyoSession.h"
#include "tests/support/analytics/TallyoTestApi.h"

#include <benchmark/benchmark.h>

namespace {

using analytics::Tallyo;
using analytics::TallyoSession;
using analytics::TallyoTestApi;

fnd::Dictionary tenParameters() {
    fnd::Dictionary parameters;
    for (int i = 0; i < 10; ++i)
        parameters.set("Parameter" + std::to_string(i), i % 2 ? fnd::Value(i * 7) : fnd::Value("value"));
    return parameters;
}

// A session of `events` events named like the screens' (with one parameter).
std::shared_ptr<TallyoSession> sessionWithEvents(int events) {
    auto session = std::make_shared<TallyoSession>("ABCDEFGHIJKLMNOPQRST", "1.0");
    for (int i = 0; i < events; ++i)
        session->recordEvent("SettingsHolidaysViewController_" + std::to_string(i % 40), {{"Filter", i % 5}});
    session->endSessionAndSend(false, false);
    return session;
}

// Logging as the screens do: the cost on the calling thread, with the
// session's log kept below its limit so every call appends.
void BM_LogEventWithTenParameters(benchmark::State& state) {
    TallyoTestApi::reset();
    TallyoTestApi::startNewSession();
    const fnd::Dictionary parameters = tenParameters();
    const std::string name = "EventListViewController_Load";
    int logged = 0;
    for (auto _ : state) {
        Tallyo::logEvent(name, parameters);
        if (++logged == 1000) {
            state.PauseTiming();
            TallyoTestApi::startNewSession();
            logged = 0;
            state.ResumeTiming();
        }
    }
    TallyoTestApi::reset();
}
BENCHMARK(BM_LogEventWithTenParameters);

// The upload's report: 50 saved sessions of 1 000 events each.
void BM_ReportOf50SessionsWith1000Events(benchmark::State& state) {
    TallyoTestApi::reset();
    TallyoSession::setCurrentSession(sessionWithEvents(10));
    std::vector<fnd::Data> records;
    for (int i = 0; i < 50; ++i)
        records.push_back(sessionWithEvents(1000)->data());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const fnd::Data report = analytics::TallyoReport::dataForSessions(records);
        bytes = report.size();
        benchmark::DoNotOptimize(report.data());
    }
    state.counters["report_bytes"] = static_cast<double>(bytes);
    TallyoTestApi::reset();
}
BENCHMARK(BM_ReportOf50SessionsWith1000Events)->Unit(benchmark::kMillisecond);

// The current session's record, encoded at send time.
void BM_SessionRecordOf1000Events(benchmark::State& state) {
    const auto session = sessionWithEvents(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(session->data().data());
}
BENCHMARK(BM_SessionRecordOf1000Events)->Unit(benchmark::kMicrosecond);

} // namespace
