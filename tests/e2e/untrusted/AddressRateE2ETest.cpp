// One address that floods a real hvk-service with refused requests, from four connections
// that come back at once whenever they are closed, and the service's rate of each source
// address: what it handles from there stays within the rate, the strangers' work stays on
// its share of the handler threads, and a pinned computer's check-ins and a console's logins
// from other addresses are answered all the while. Figures come from /proc and from the
// service's own log folder.
//
// Sources 127.0.92.x, announcement port 49923, and 127.0.201.x, announcement port 21001 (the
// peers behind a backed-off address): this program's own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AddressRate.h"
#include "CommandLineConsole.h"
#include "ElasticPool.h"
#include "FrameFormat.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "PinnedComputer.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "hvktest/Waiting.h"

using namespace res_e2e;
using hvkmc_test::FrameBytes;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBlock = 92;  // 127.0.92.x
constexpr int kFloodSeconds = 6;
constexpr int kFloodConnections = 4;
// The service's handler threads (its default) and the strangers' share of them: requests,
// and their posts and call-backs on a quarter as many.
constexpr size_t kHandlerThreads = 64;
constexpr size_t kStrangerThreads = kHandlerThreads / hvkmc::ElasticPool::kStrangerShareDivisor +
                                    std::max<size_t>(1, kHandlerThreads / 4 / hvkmc::ElasticPool::kStrangerShareDivisor);

std::string ListGroups(uint64_t sequence)
{
    const std::u16string empty = u"{}";
    const std::string payload(reinterpret_cast<const char*>(empty.data()), empty.size() * 2);
    return FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096, payload, sequence);
}

// The lines of the service's log files that hold text.
std::vector<std::string> LogLines(const ServiceProcess& service, const std::string& text)
{
    std::vector<std::string> lines;
    const std::string logs = service.Folder() + "/Orvane/HVK/Logs";
    if (DIR* dir = opendir(logs.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream in(logs + "/" + e->d_name);
            for (std::string line; std::getline(in, line);) {
                if (line.find(text) != std::string::npos) {
                    lines.push_back(line);
                }
            }
        }
        closedir(dir);
    }
    return lines;
}

// The largest "(N from there so far)" count of the service's refusal lines for source.
uint64_t LargestRefusalCount(const ServiceProcess& service, const std::string& source)
{
    uint64_t largest = 0;
    const std::regex count("refused to " + std::regex_replace(source, std::regex("\\."), "\\.") +
                           " \\(([0-9]+) from there so far\\)");
    for (const std::string& line : LogLines(service, "refused to " + source + " (")) {
        std::smatch m;
        if (std::regex_search(line, m, count)) {
            largest = std::max<uint64_t>(largest, std::stoull(m[1].str()));
        }
    }
    return largest;
}

// A stranger that sends refused requests and reads nothing, and connects again at once
// whenever it is closed or refused, until stop.
void Flood(const Strangers& keys, uint16_t port, const std::string& source, const std::atomic<bool>& stop,
           std::atomic<uint64_t>& connections, const std::string& name = "{manager}RATEFLOOD")
{
    std::string batch;
    for (int i = 0; i < 64; ++i) {
        batch += ListGroups(static_cast<uint64_t>(i + 1));
    }
    while (!stop.load()) {
        auto client = keys.Make();
        if (!Hello(*client, port, name, source.c_str())) {
            continue;
        }
        ++connections;
        while (!stop.load() && client->Send(batch)) {
        }
        client->Reset();
    }
}

// Flooding threads that are stopped and joined however the test ends.
class FloodThreads {
public:
    ~FloodThreads() { Stop(); }
    void Start(int threads, std::function<void(const std::atomic<bool>& stop)> flood)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this, flood] { flood(m_stop); });
        }
    }
    void Stop()
    {
        m_stop = true;
        for (auto& t : m_threads) {
            t.join();
        }
        m_threads.clear();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// A stranger from source is refused: its hello, or its first request is closed unanswered.
bool StrangerRefused(const Strangers& keys, uint16_t port, const std::string& source, std::string& what)
{
    auto client = keys.Make();
    if (!Hello(*client, port, "RATESTRANGER", source.c_str(), &what)) {
        return true;
    }
    if (!client->Send(ListGroups(1))) {
        what = "closed at its request";
        return true;
    }
    hvkmc::FrameHeader h;
    std::string payload;
    if (!ReadAnswer(*client, h, payload, 30)) {
        what = "closed unanswered";
        return true;
    }
    what = "answered, result " + std::to_string(h.result);
    return false;
}

}  // namespace

// A stranger floods from address A until A is backed off, and goes on. Meanwhile a pinned
// computer connects again from A and checks in, and the real command-line console logs in from
// A, while a stranger from A is still refused; the same computer and console from another
// address are served too.
TEST(AddressRate, ABackoffRefusesOnlyWhatStaysUntrustedBehindTheAddress)
{
    constexpr int kOwnBlock = 201;  // 127.0.201.x
    ServiceProcess service(21001, Quiet({{"HVK_MC_ADDRESS_RATE", "20"},
                                         {"HVK_MC_ADDRESS_BURST", "40"},
                                         {"HVK_MC_HANDLER_THREADS", std::to_string(kHandlerThreads)}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    Strangers computerKeys;
    ASSERT_TRUE(strangers.Ready() && computerKeys.Ready());
    const std::string a = Source(kOwnBlock, 5);
    const std::string b = Source(kOwnBlock, 6);

    // The computer's key pinned by its first check-in, from the other address.
    const std::string pc = "RATEPC02";
    std::string why;
    ASSERT_TRUE(StoreComputer(service.Folder(), pc, why)) << why;
    uint64_t sequence = 1;
    {
        auto first = computerKeys.Make();
        ASSERT_TRUE(Hello(*first, service.Port(), pc, b.c_str(), &why)) << why;
        ASSERT_TRUE(PinByCheckIn(*first, pc, sequence++));
    }
    CommandLineConsole console(service.Folder(), service.Port(), "cliA");
    CommandLineConsole other(service.Folder(), service.Port(), "cliB");
    const ProcessFigures before = service.Figures();

    std::atomic<uint64_t> connections{0};
    FloodThreads flood;
    flood.Start(kFloodConnections, [&](const std::atomic<bool>& stop) {
        Flood(strangers, service.Port(), a, stop, connections, "RATEFLOOD");
    });
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !LogLines(service, a + " passed its rate").empty(); }, 60000))
        << "the flood from " << a << " was never backed off";
    const Clock::time_point start = Clock::now();

    // From the backed-off address: the pinned computer's new connection checks in, and the
    // console logs in; a stranger is still refused.
    std::string stranger;
    EXPECT_TRUE(StrangerRefused(strangers, service.Port(), a, stranger)) << "a stranger from " << a << ": " << stranger;
    for (int round = 0; round < 3; ++round) {  // its link drops and it comes back, again and again
        auto again = computerKeys.Make();
        const bool hello = Hello(*again, service.Port(), pc, a.c_str(), &why);
        EXPECT_TRUE(hello) << "the pinned computer from " << a << ", connection " << round << ": " << why;
        EXPECT_TRUE(hello && PinByCheckIn(*again, pc, sequence++)) << "its check-in from " << a << ", " << round;
    }
    // The console's connection waits its turn among the flood's for one of the address's few
    // handshakes a second; on a loaded machine one try may pass its connect time-out, and the
    // administrator tries again: it must get in within a few tries, never be locked out.
    std::string output;
    bool loggedIn = false;
    for (int attempt = 0; attempt < 3 && !loggedIn; ++attempt) {
        loggedIn = console.LogIn(a, output);
        if (!loggedIn)
            std::cerr << "the console from " << a << ", try " << attempt + 1 << ": " << output << "\n";
    }
    EXPECT_TRUE(loggedIn) << "the console from " << a << ": " << output;
    EXPECT_TRUE(StrangerRefused(strangers, service.Port(), a, stranger)) << "a stranger from " << a << ": " << stranger;
    // From another address: the same.
    {
        auto elsewhere = computerKeys.Make();
        const bool hello = Hello(*elsewhere, service.Port(), pc, b.c_str(), &why);
        EXPECT_TRUE(hello) << "the pinned computer from " << b << ": " << why;
        EXPECT_TRUE(hello && PinByCheckIn(*elsewhere, pc, sequence++)) << "its check-in from " << b;
    }
    EXPECT_TRUE(other.LogIn(b, output)) << "the console from " << b << ": " << output;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const ProcessFigures after = service.Figures();
    flood.Stop();
    EXPECT_TRUE(LogLines(service, a + " stopped: its back-off ended").empty())
        << "the flood went on: " << a << " stayed backed off while the others were served";
    std::printf("while %s was backed off (%.1f s, %llu flood connections): the pinned computer and the console "
                "served from it and from %s; service CPU %.2f s\n",
                a.c_str(), seconds, static_cast<unsigned long long>(connections.load()), b.c_str(),
                after.cpuSeconds - before.cpuSeconds);
    EXPECT_TRUE(service.Running());
}

TEST(AddressRate, AFloodingAddressIsHeldToItsRateAndOthersAreServedThroughout)
{
    ServiceProcess service(49923, Quiet({{"HVK_MC_ADDRESS_RATE", std::to_string(hvkmc::kAddressRatePerSecond)},
                                         {"HVK_MC_ADDRESS_BURST", std::to_string(hvkmc::kAddressBurst)},
                                         {"HVK_MC_HANDLER_THREADS", std::to_string(kHandlerThreads)}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers keys;
    ASSERT_TRUE(keys.Ready());

    // A computer whose key is pinned by its first check-in, and a logged-in console.
    const std::string pc = "RATEPC01";
    std::string why;
    ASSERT_TRUE(StoreComputer(service.Folder(), pc, why)) << why;
    auto computer = keys.Make();
    ASSERT_TRUE(Hello(*computer, service.Port(), pc, Source(kBlock, 10).c_str()));
    uint64_t sequence = 1;
    ASSERT_TRUE(PinByCheckIn(*computer, pc, sequence++));
    const auto consoleLogsIn = [&](int index, std::string* failure) {
        auto console = keys.Make();
        return Hello(*console, service.Port(), "{manager}RATECONSOLE" + std::to_string(index),
                     Source(kBlock, 20).c_str(), failure) &&
               LogIn(*console, ConsolePassword(), 1, failure);
    };
    ASSERT_TRUE(consoleLogsIn(0, &why)) << why;
    const int threadsBefore = service.Figures().threads;

    const std::string flooder = Source(kBlock, 5);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> connections{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> flood;
    for (int i = 0; i < kFloodConnections; ++i) {
        flood.emplace_back([&] { Flood(keys, service.Port(), flooder, stop, connections); });
    }

    // Throughout the flood: the computer checks in and a console logs in on a new connection,
    // one after the other, and the service's threads are counted after each.
    int rounds = 0;
    int mostThreads = threadsBefore;
    bool served = true;
    while (Clock::now() - start < std::chrono::seconds(kFloodSeconds)) {
        if (!PinByCheckIn(*computer, pc, sequence++)) {
            ADD_FAILURE() << "check-in " << rounds << " not answered";
            served = false;
            break;
        }
        if (!consoleLogsIn(rounds + 1, &why)) {
            ADD_FAILURE() << "login " << rounds << ": " << why;
            served = false;
            break;
        }
        mostThreads = std::max(mostThreads, service.Figures().threads);
        ++rounds;
    }
    stop = true;
    for (auto& t : flood) {
        t.join();
    }
    EXPECT_TRUE(served);
    EXPECT_GT(connections.load(), 1u) << "the flood never came back after a close";
    EXPECT_LE(static_cast<size_t>(mostThreads), threadsBefore + kStrangerThreads + 4)
        << "threads " << threadsBefore << " before the flood";
    // The requests the service handled from there: every one of them is refused (not logged
    // in), and the refusal lines carry their count (the first, then one per thousand).
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t handled = LargestRefusalCount(service, flooder);
    EXPECT_GE(handled, 1u);
    EXPECT_LE(static_cast<double>(handled), hvkmc::kAddressBurst + hvkmc::kAddressRatePerSecond * floodSeconds)
        << "requests handled from the flooding address in " << floodSeconds << " s";

    // One line when the address's back-off began, one when it ended, with what was refused
    // meanwhile and what was counted from there.
    const std::string ended = flooder + " stopped: its back-off ended";
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !LogLines(service, ended).empty(); }, 120000))
        << "no end of the back-off of " << flooder;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(LogLines(service, flooder + " passed its rate").size(), 1u);
    const std::vector<std::string> endLines = LogLines(service, ended);
    ASSERT_EQ(endLines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(endLines[0], m,
                                  std::regex("; ([0-9]+) connections and frames refused meanwhile \\(([0-9]+) "
                                             "handshakes and frames counted from there\\)")))
        << endLines[0];
    const uint64_t refused = std::stoull(m[1].str());
    const uint64_t counted = std::stoull(m[2].str());
    const double bound = hvkmc::kAddressBurst + hvkmc::kAddressRatePerSecond * seconds;
    EXPECT_LE(static_cast<double>(counted), bound);
    EXPECT_GT(refused, 0u);
    std::printf("%.1f s: %llu flood connections, %llu counted from the flooder (bound %.0f), %llu refused; "
                "%d check-ins and logins answered meanwhile; threads %d before, %d at most\n",
                seconds, static_cast<unsigned long long>(connections.load()),
                static_cast<unsigned long long>(counted), bound, static_cast<unsigned long long>(refused), rounds,
                threadsBefore, mostThreads);
    EXPECT_TRUE(service.Running());
}
