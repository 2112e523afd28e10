// Run from <build>/bin (tracelog.so and uxmeter.so beside it). Logs and counters go to a
// temporary data folder that is removed afterwards.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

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
