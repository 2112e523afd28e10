// Prints, for connect floods against a server centre in this process (two threads that
// connect and close at once, never a byte, at a steady rate, from 10 and from 200 addresses):
// the centre's CPU as a share of one core (the process's CPU less the flood threads' own, in
// which the kernel also does the listener's side of each TCP handshake on loopback), the
// connections made, and the listener's queue (largest, median); each row three times, a new
// centre each time, and the median of the three.
// Usage: bench_connect_flood [seconds per run, default 10] [connects a second, default 5000]
// Addresses: the centre listens on 127.0.242.1; the floods come from 127.0.243.1-10 and
// 127.0.244.1-200.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConnectFlood.h"
#include "MsgCenter.h"

namespace {

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run {
    double centreShare = 0;  // of one core
    double connectsPerSecond = 0;
    size_t queueLargest = 0;
    size_t queueMedian = 0;
};

Run Flood(const std::string& folder, int block, int addresses, int seconds, int perSecond)
{
    auto* centre = new hvkmc::MsgCenter();
    hvkmc::CenterSettings s;
    s.role = hvkmc::CenterRole::Server;
    s.listen = true;
    s.listenAddress = "127.0.242.1";
    s.listenPort = 0;
    s.dataFolder = folder;
    if (centre->InitWithSettings(s) != 0) {
        std::fprintf(stderr, "the centre did not start\n");
        std::exit(1);
    }
    const uint16_t port = centre->ListeningPort();
    Run run;
    {
        flood_e2e::ListenQueueWatch queue("127.0.242.1", port);
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        double floodCpu = 0;
        uint64_t connections = 0;
        {
            flood_e2e::ConnectFlood flood("127.0.242.1", port, block, addresses, 2, perSecond);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            flood.Stop();
            floodCpu = flood.ThreadCpuSeconds();
            connections = flood.Connections();
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        queue.Stop();
        // The queue watch's thread is counted with the centre: a few reads of a short file.
        run.centreShare = (ProcessCpuSeconds() - cpuBefore - floodCpu) / elapsed;
        run.connectsPerSecond = static_cast<double>(connections) / elapsed;
        run.queueLargest = queue.Largest();
        run.queueMedian = queue.Median();
    }
    centre->Stop();
    centre->Release();
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 5000;
    char tmpl[] = "/tmp/hvk-flood-bench-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    struct Row {
        int block;
        int addresses;
    };
    for (const Row row : {Row{243, 10}, Row{244, 200}}) {
        std::vector<double> shares;
        for (int r = 0; r < 3; ++r) {
            const Run run = Flood(folder + "/run" + std::to_string(row.addresses) + "-" + std::to_string(r), row.block,
                                  row.addresses, seconds, perSecond);
            shares.push_back(run.centreShare);
            std::printf("connect flood from %3d addresses, run %d: %.0f connects a second, the centre %.1f %% of a "
                        "core, listen queue largest %zu, median %zu\n",
                        row.addresses, r + 1, run.connectsPerSecond, 100 * run.centreShare, run.queueLargest,
                        run.queueMedian);
            std::fflush(stdout);
        }
        std::printf("connect flood from %3d addresses: the centre %.1f %% of a core (median of 3)\n", row.addresses,
                    100 * Median(shares));
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
