// Strangers that rotate over many source addresses, more than one /24 holds, against a real
// hvk-service: every address past its rate once (refused requests, keep-alives), or only
// connecting and closing. No address is anyone's for long, so what bounds the service's
// log is the counter every line about a peer goes through, and what bounds its CPU is what
// the flood's handshakes cost. Meanwhile the real console logs in and a pinned computer
// checks in, from an address of their own and from one the flood has used.
//
// Sources 127.0.204.200-201 (served apart) and 127.0.205.1-127.0.209.254 (the floods),
// announcement port 24001: this program's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AddressRate.h"
#include "FrameFormat.h"
#include "NodeMsg.h"
#include "PeerRows.h"
#include "PinnedComputer.h"
#include "RefusalLog.h"
#include "ServedPeers.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"

using namespace budget_e2e;

namespace {

constexpr uint16_t kAnnouncePort = 24001;
constexpr int kApartBlock = 204;
// The threads that send a flood: two, the suite's two cores shared with the service.
constexpr int kSpreadThreads = 2;
// Frames one address sends: past its burst, so that each address is backed off.
constexpr int kFramesPerAddress = static_cast<int>(hvkmc::kAddressBurst) + 56;
// The counters whose lines a flood of strangers may meet, each module counting its own: the
// centre's (its hellos, frames, back-offs, connection ends), the host server's (its
// refusals), the deployment server's (every connection's end), and one more for a module
// the served console's calls reach. Each writes at most its burst and then its rate of
// lines a second.
constexpr size_t kLineCounters = 4;
constexpr size_t kUnrelatedLines = 3;
// The service's CPU over a row besides serving the console and the computer (twice what
// serving them alone cost, and a second more): each address it has never seen costs its
// handshake, its hello and its frames up to its back-off (7-17 ms measured in the sanitized
// build), however fast the flood comes.
constexpr double kRowCpu = 1.0;
constexpr double kCpuPerAddress = 0.03;

enum class Spread { RefusedRequests, KeepAlives, ConnectAndClose };

struct SpreadRow {
    Spread what;
    int firstBlock;  // addresses 127.0.<block>.1-254, block by block
    int lastBlock;
    int addresses;   // the row ends when it has used this many addresses...
    int mostMs;      // ...or after this time
    const char* name;
};

// The first row goes over more addresses than one /24 holds; the others are short.
const SpreadRow kSpreadRows[] = {
    {Spread::RefusedRequests, 205, 206, 300, 15000, "refused requests past each address's rate"},
    {Spread::KeepAlives, 207, 208, 508, 3000, "keep-alives past each address's rate"},
    {Spread::ConnectAndClose, 209, 209, 254, 3000, "connects and closes"},
};

std::string FramesOf(Spread what)
{
    std::string frames;
    for (int i = 0; i < kFramesPerAddress && what != Spread::ConnectAndClose; ++i) {
        if (what == Spread::KeepAlives) {
            frames += hvkmc_test::FrameBytes(hvkmc::FRAME_KEEPALIVE, 0, 0, 0, 0, std::string(), 0);
        } else {
            frames += hvkmc_test::FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096,
                                             JsonRequest(0), static_cast<uint64_t>(i + 1));
        }
    }
    return frames;
}

struct SpreadOutcome {
    std::atomic<int> addresses{0};  // addresses used
    std::atomic<int> connections{0};
    std::atomic<int> refused{0};  // connections refused or ended while saying the hello
};

// Sends the row's flood from one address after another until the addresses are used up or
// the time is over.
void Flood(const PeerMaker& maker, const SpreadRow& row, SpreadOutcome& out, std::atomic<bool>& stop)
{
    const std::string frames = FramesOf(row.what);
    const int count = std::min(row.addresses, (row.lastBlock - row.firstBlock + 1) * 254);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(row.mostMs);
    std::vector<std::thread> threads;
    std::atomic<int> next{0};
    for (int t = 0; t < kSpreadThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < count && !stop.load() && std::chrono::steady_clock::now() < end; i = next++) {
                const std::string source = res_e2e::Source(row.firstBlock + i / 254, i % 254 + 1);
                ++out.addresses;
                std::unique_ptr<hvkmc_test::TlsTestClient> client = maker.Open(Peer::ConsoleHello, source);
                if (!client) {
                    ++out.refused;
                    continue;
                }
                ++out.connections;
                if (!frames.empty()) {
                    client->Send(frames);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

// The kinds of the lines after the first `from` (digits left out) with their counts, most
// first: what a failing row wrote.
std::string LineKinds(const std::string& folder, size_t from)
{
    const std::vector<std::string> all = res_e2e::LogFileTextLines(folder);
    std::map<std::string, size_t> kinds;
    for (size_t i = from; i < all.size(); ++i) {
        std::string kind;
        for (char c : all[i].substr(std::min<size_t>(all[i].size(), 24), 90)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                kind += c;
            }
        }
        ++kinds[kind];
    }
    std::vector<std::pair<size_t, std::string>> sorted;
    for (const auto& k : kinds) {
        sorted.emplace_back(k.second, k.first);
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::string out;
    for (size_t i = 0; i < sorted.size() && i < 12; ++i) {
        out += std::to_string(sorted[i].first) + " x " + sorted[i].second + "\n";
    }
    return out;
}

TEST(PeerBudgetAcrossAddresses, AFloodRotatingOverManyAddressesCostsBoundedLinesAndCpuAndOthersAreServed)
{
    res_e2e::ServiceProcess service(
        kAnnouncePort, res_e2e::Quiet({{"HVK_MC_ADDRESS_RATE", std::to_string(hvkmc::kAddressRatePerSecond)},
                                       {"HVK_MC_ADDRESS_BURST", std::to_string(hvkmc::kAddressBurst)}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::string why;
    ASSERT_TRUE(res_e2e::StoreComputer(service.Folder(), "APARTPC", why)) << why;
    ASSERT_TRUE(res_e2e::StoreComputer(service.Folder(), "NEARPC", why)) << why;
    PeerMaker maker(service.Port(), "APARTPC", res_e2e::ConsolePassword());
    const std::string apartSource = res_e2e::Source(kApartBlock, 200);
    Served apart(service.Folder(), service.Port(), "APARTPC", apartSource, res_e2e::Source(kApartBlock, 201), "apart");
    Served near(service.Folder(), service.Port(), "NEARPC", apartSource, apartSource, "near");

    // Warm up, then what serving both pairs costs alone.
    double consoleSeconds = 0, computerSeconds = 0;
    ASSERT_TRUE(apart.Serve(consoleSeconds, computerSeconds, why)) << why;
    ASSERT_TRUE(near.Serve(consoleSeconds, computerSeconds, why)) << why;
    size_t lines = res_e2e::LogFileLines(service.Folder());
    double cpu = service.Figures().cpuSeconds;
    ASSERT_TRUE(apart.Serve(consoleSeconds, computerSeconds, why)) << why;
    near.From(apartSource);
    ASSERT_TRUE(near.Serve(consoleSeconds, computerSeconds, why)) << why;
    const double servedCpu = service.Figures().cpuSeconds - cpu;
    const size_t servedLines = res_e2e::LogFileLines(service.Folder()) - lines;
    std::printf("serving both pairs alone: %.2f CPU-s, %zu log lines\n", servedCpu, servedLines);

    for (const SpreadRow& row : kSpreadRows) {
        SCOPED_TRACE(row.name);
        lines = res_e2e::LogFileLines(service.Folder());
        cpu = service.Figures().cpuSeconds;
        const auto start = std::chrono::steady_clock::now();
        SpreadOutcome out;
        std::atomic<bool> stop{false};
        std::thread flood([&] { Flood(maker, row, out, stop); });
        // The near pair from the flood's first address, once the flood has used it.
        const std::string nearSource = res_e2e::Source(row.firstBlock, 1);
        while (out.addresses.load() < kSpreadThreads + 1 &&
               std::chrono::steady_clock::now() < start + std::chrono::milliseconds(row.mostMs)) {
            std::this_thread::yield();
        }
        near.From(nearSource);
        double nearConsoleSeconds = 0, nearComputerSeconds = 0;
        std::string nearWhy;
        auto nearServed = std::async(std::launch::async, [&] {
            return near.Serve(nearConsoleSeconds, nearComputerSeconds, nearWhy);
        });
        const bool apartOk = apart.Serve(consoleSeconds, computerSeconds, why);
        const bool nearOk = nearServed.get();
        flood.join();
        const double rowSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t added = res_e2e::LogFileLines(service.Folder()) - lines;
        const double rowCpu = service.Figures().cpuSeconds - cpu;
        std::printf("strangers from many addresses, %-45s %d addresses (127.0.%d.1-127.0.%d.254), %d connections "
                    "(%d refused) in %.1f s: %zu log lines, %.2f CPU-s; console %.2f s, computer %.2f s; from the "
                    "flood's address %.2f s, %.2f s\n",
                    row.name, out.addresses.load(), row.firstBlock, row.lastBlock, out.connections.load(),
                    out.refused.load(), rowSeconds, added, rowCpu, consoleSeconds, computerSeconds,
                    nearConsoleSeconds, nearComputerSeconds);
        std::fflush(stdout);
        EXPECT_TRUE(apartOk) << "the real console or computer was not served during the flood: " << why;
        EXPECT_TRUE(nearOk) << "the real console or computer at " << nearSource
                            << ", an address of the flood, was not served during it: " << nearWhy;
        EXPECT_LE(consoleSeconds, kServedSeconds);
        EXPECT_LE(nearConsoleSeconds, kServedSeconds);
        const size_t lineBound =
            kLineCounters * (kRefusalLinesBurst + static_cast<size_t>(kRefusalLinesPerSecond * rowSeconds + 1)) +
            2 * servedLines + kUnrelatedLines;
        EXPECT_LE(added, lineBound) << "log lines over " << out.addresses.load() << " addresses:\n"
                                    << LineKinds(service.Folder(), lines);
        EXPECT_LE(rowCpu, 2 * servedCpu + kRowCpu + out.addresses.load() * kCpuPerAddress)
            << "the service's CPU over " << out.addresses.load() << " addresses";
        ASSERT_TRUE(service.Running()) << "the service ended";
    }
}

}  // namespace
