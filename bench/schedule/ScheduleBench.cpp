// The next run of a worst-case scheme (a weekly entry every 999 weeks, the fifth Friday of
// February, which comes once in 28 years, and a daily window every minute) against parsing
// the same text, in the same run and the same time zone. Goal: the calculation costs at
// most ten times the parse.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Json.h"
#include "KstString.h"
#include "NextRun.h"

namespace {

const std::u16string& WorstCase()
{
    static const std::u16string text = Utf8ToUtf16(
        R"({"backuptype":1,"prevent2sleeporhibernate":true,"runmissedbackup ":true,"wakepcforbackup":true,"scheme":[)"
        R"({"backupmode":0,"scheduletype":3,"weeklyperiod":999,"weeklyday":64,"timestart":"2026/05/17",)"
        R"("dailyinterval":1,"dailyintervalunit":0,"dailystart":0,"dailyend":1439},)"
        R"({"backupmode":1,"scheduletype":4,"monthlyMONTHS ":2,"monthlyweeknumber":16,"monthlyweekday":32,)"
        R"("timestart":"2000/01/01","dailyinterval":1,"dailyintervalunit":0,"dailystart":0,"dailyend":1439},)"
        R"({"backupmode":2,"scheduletype":2,"dailyperiod":999,"timestart":"2026/05/14","timeexpire":"2099/12/31",)"
        R"("dailyinterval":1,"dailyintervalunit":0,"dailystart":0,"dailyend":1439}]})");
    return text;
}

void SetZone()
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
}

// 2026-05-13 10:00 UTC: the weekly entry's next run lies 999 weeks ahead, the monthly one
// in 2036 (the next February 29th on a Friday), the daily one tomorrow.
constexpr int64_t kNow = 1778666400;

void ParseSchemeText(benchmark::State& state)
{
    SetZone();
    const std::u16string& text = WorstCase();
    for (auto _ : state) {
        JsonValue document;
        benchmark::DoNotOptimize(JsonParse(document, text.data(), text.size()));
    }
}
BENCHMARK(ParseSchemeText);

void NextRunOfParsedScheme(benchmark::State& state)
{
    SetZone();
    JsonValue document;
    if (!JsonParse(document, WorstCase().data(), WorstCase().size())) {
        state.SkipWithError("the scheme does not parse");
        return;
    }
    schedulecalc::NextRun run;
    for (auto _ : state) {
        benchmark::DoNotOptimize(schedulecalc::ComputeNextRun(document, kNow, run));
    }
    if (run.kind != HVK_NEXTRUN_TIME) {
        state.SkipWithError("the scheme has no next run");
    }
}
BENCHMARK(NextRunOfParsedScheme);

// What the export does: the parse and the calculation together.
void ParseAndNextRun(benchmark::State& state)
{
    SetZone();
    const std::u16string& text = WorstCase();
    schedulecalc::NextRun run;
    for (auto _ : state) {
        JsonValue document;
        JsonParse(document, text.data(), text.size());
        benchmark::DoNotOptimize(schedulecalc::ComputeNextRun(document, kNow, run));
    }
}
BENCHMARK(ParseAndNextRun);

}  // namespace

BENCHMARK_MAIN();
