// Run from <build>/bin (tracelog.so and uxmeter.so beside it). Logs and counters go to a
// temporary data folder that is removed afterwards.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "WinFormat.h"
#include "WriteLog.h"

namespace {

void WinFormatWide(benchmark::State& state)
{
    std::u16string out;
    for (auto _ : state) {
        WinFormat(out, u"file: %S, line: %d, error = 0x%I64x, lasterror = %d \n", "Utility/x.cpp",
                  128, 0x800006ULL, 2);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(WinFormatWide);

// The C library's narrow printf on the same line, as the yardstick.
void SnprintfNarrow(benchmark::State& state)
{
    char out[128];
    for (auto _ : state) {
        std::snprintf(out, sizeof out, "file: %s, line: %d, error = 0x%llx, lasterror = %d \n",
                      "Utility/x.cpp", 128, 0x800006ULL, 2);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(SnprintfNarrow);

void Utf16ToUtf8Kilobyte(benchmark::State& state)
{
    const std::u16string text(1024, u'\u00e9');
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utf16ToUtf8(text));
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(Utf16ToUtf8Kilobyte);

void LoadProcOfALoadedModule(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadProc("tracelog.dll", "log_write"));
    }
}
BENCHMARK(LoadProcOfALoadedModule);

void WriteLogLine(benchmark::State& state)
{
    for (auto _ : state) {
        WriteLog(u"bench line %d of %s\n", 42, u"the benchmark");
    }
}
BENCHMARK(WriteLogLine)->Threads(1)->Threads(4);

void UsageIncrementCounter(benchmark::State& state)
{
    for (auto _ : state) {
        UsageIncrement(4095, 1);
    }
}
BENCHMARK(UsageIncrementCounter);

// An array of n small objects, as a list answer carries them.
std::string ObjectsInAnArray(size_t n)
{
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
        text += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"PC-" + std::to_string(i) + "\"}";
    }
    return text + "]";
}

// The thread's processor time so far: a loaded machine's other work does not count.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The parse of 40,000 and of 80,000 objects in an array, each round, in the thread's processor
// time: "ratio" is the second's over the first's. Linear: 2 (goal <= 2.5); a builder that looks
// through the array again at each object's end (the library's, given a call-back) makes it
// about 4, and more the longer the array.
void JsonParseTwiceTheObjects(benchmark::State& state)
{
    const std::string texts[2] = {ObjectsInAnArray(40000), ObjectsInAnArray(80000)};
    double seconds[2] = {};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            JsonValue v;
            const double start = ThreadSeconds();
            if (!JsonParseUtf8(v, texts[i])) {
                state.SkipWithError("the parse failed");
                return;
            }
            seconds[i] += ThreadSeconds() - start;
            benchmark::DoNotOptimize(v);
        }
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ms_40000"] = seconds[0] / rounds * 1000;
    state.counters["ms_80000"] = seconds[1] / rounds * 1000;
    state.counters["ratio"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
}
BENCHMARK(JsonParseTwiceTheObjects)->Unit(benchmark::kMillisecond);

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

int main(int argc, char** argv)
{
    char folder[] = "/tmp/hvk-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    setenv("HVK_COMMON_APPDATA", folder, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
