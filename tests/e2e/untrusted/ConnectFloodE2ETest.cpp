// Connect floods against a real hvk-service and a real hvk-agent's listener: two threads that
// connect and close at once, never sending a byte, from 10 and from 200 addresses. Beside each
// flood the peers it must not keep out, each timed against what it took alone (while the same
// flood went to a listener that takes everything at once): the real command-line console logging in from a clean address, from an address it
// never used and from a flooding one; a pinned computer checking in on a new link from a
// clean address and from a flooding one; a new computer joining (the console's add of a real
// agent). And the listener's queue of connections not taken yet never stays full: a peer's
// connection waits behind every one queued before it.
//
// Sources 127.0.237.1-10, 127.0.238.1-200 and 127.0.239.1-10 (the floods), 127.0.240.x (the
// served peers and the agents, which listen there on the agents' usual port), announcement
// port 23701: this program's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CommandLineConsole.h"
#include "ConnectFlood.h"
#include "PinnedComputer.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

using namespace res_e2e;
using flood_e2e::ConnectFlood;
using flood_e2e::ListenQueueWatch;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kAnnouncePort = 23701;
constexpr int kServedBlock = 240;
constexpr uint16_t kAgentPort = 4698;  // the agents' usual port, each agent on its own address
// Two threads, 5,000 connections a second in all: far past what the accept refused a second
// when it paused, and the service's listen queue (4,096) full within a second then.
constexpr int kFloodThreads = 2;
constexpr int kFloodPerSecond = 5000;
// The flood goes on this long (or for this many connections) before the peers come: a paused
// accept has filled the listener's queue by then.
constexpr int kLeadConnections = 10000;
constexpr int kLeadMs = 3000;
// What a served peer may take more than it took alone: 2 s, and half as much again as alone
// for a loaded machine (a join's account check alone is seconds of CPU in the sanitized build).
// A queue full of refused connections held them 9-12 s, or for good.
constexpr double kServedSeconds = 2.0;
constexpr double kLoadFactor = 1.5;
constexpr int kPeerWaitMs = 30000;
// The listener's queue may hold a few hundred connections at a moment, never for long.
constexpr size_t kQueueBound = 256;
constexpr int kQueueStayMs = 1000;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A managed computer that a console joins to the service: a real hvk-agent listening on its
// own address.
class Agent {
public:
    Agent(const std::string& root, int index, const std::string& namesFile)
        : m_namesFile(namesFile)
    {
        const std::string n = std::to_string(index);
        m_spec = {root + "/agent" + n, Source(kServedBlock, index), "FLOODPC" + n, "OFFICE", "Windows 10 Pro", "13.0",
                  "backup" + n, "Pass-Flood-" + n};
    }
    ~Agent() { m_process.Stop(SIGTERM, 10000, true); }

    bool Start(std::string& why)
    {
        const std::string bin = hvktest::BinFolder();
        if (!hvktest::PrepareAgent(m_spec, kAnnouncePort, bin)) {
            why = "the agent's folders and account were not prepared";
            return false;
        }
        hvktest::ChildOptions options;
        options.outputFile = m_spec.folder + "/agent.log";
        options.inputPipe = false;
        options.ownProcessGroup = true;
        if (!m_process.Start({bin + "/hvk-agent"}, hvktest::AgentEnvironment(m_spec, kAgentPort, m_namesFile, bin),
                             options) ||
            !hvktest::WaitForText(options.outputFile, "running;", 60000)) {
            why = "the agent did not start: " + hvktest::ReadTextFile(options.outputFile);
            return false;
        }
        return true;
    }
    const std::string& Address() const { return m_spec.address; }
    double CpuSeconds() const
    {
        ProcessFigures figures;
        ReadFigures(m_process.Pid(), figures);
        return figures.cpuSeconds;
    }
    // The console's add: its arguments and input.
    std::vector<std::string> AddArguments() const { return {"add", m_spec.address, m_spec.account}; }
    std::string AddInput() const { return ConsolePassword() + "\n" + m_spec.password + "\n"; }

private:
    std::string m_namesFile;
    hvktest::AgentSpec m_spec;
    hvktest::ChildProcess m_process;
};

// One peer that must be served beside a flood: what it does (true when served, why not).
struct Served {
    std::string name;
    std::function<bool(std::string& why)> serve;
    double alone = 0;  // seconds, before the flood
};

// Serves peer once, timed: true when it was served.
bool ServeTimed(Served& peer, double& seconds, std::string& why)
{
    const Clock::time_point start = Clock::now();
    why.clear();
    const bool served = peer.serve(why);
    seconds = Since(start);
    return served;
}

enum class Target { Service, Agent };

struct FloodRow {
    const char* name;
    Target target;
    int block;      // the flood's sources 127.0.<block>.1-<addresses>
    int addresses;
    int agent;      // the computer joined during the flood: 127.0.240.<agent>
};

const FloodRow kRows[] = {
    {"from 10 addresses at the service", Target::Service, 237, 10, 22},
    {"from 200 addresses at the service", Target::Service, 238, 200, 24},
    {"from 10 addresses at an agent's listener", Target::Agent, 239, 10, 23},
};

}  // namespace

TEST(ConnectFlood, NoConnectFloodKeepsAConsoleOrAComputerOutAndTheListenQueueIsDrained)
{
    ServiceProcess service(kAnnouncePort, Quiet({{"HVK_MC_ADDRESS_RATE", "50"},
                                                 {"HVK_MC_ADDRESS_BURST", "200"},
                                                 {"HVK_MC_STRANGER_HANDSHAKES", "200"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    const std::string namesFile = service.Folder() + "/names.ini";
    Strangers computerKeys;
    ASSERT_TRUE(computerKeys.Ready());
    const std::string pc = "FLOODPC";
    std::string why;
    ASSERT_TRUE(StoreComputer(service.Folder(), pc, why)) << why;
    uint64_t sequence = 1;
    const std::string clean = Source(kServedBlock, 10);
    const auto checkIn = [&](const std::string& source, std::string& failure) {
        auto link = computerKeys.Make();
        return Hello(*link, service.Port(), pc, source.c_str(), &failure) && PinByCheckIn(*link, pc, sequence++);
    };
    CommandLineConsole console(service.Folder(), service.Port(), "cli");
    CommandLineConsole newcomer(service.Folder(), service.Port(), "cli-new");

    // First the computer's key is pinned by its first check-in and the console pins the
    // service. Then each peer is timed alone while the same flood goes to a listener of the
    // test's own that takes everything: what the flood's connects cost the machine's cores,
    // not the service, is in that time.
    Served consoleClean{"the console from a clean address", [&](std::string& w) {
                            return console.LogIn(clean, w, kPeerWaitMs);
                        }};
    Served computerClean{"the pinned computer from a clean address",
                         [&](std::string& w) { return checkIn(Source(kServedBlock, 11), w); }};
    double seconds = 0;
    ASSERT_TRUE(ServeTimed(consoleClean, seconds, why)) << why;
    ASSERT_TRUE(ServeTimed(computerClean, seconds, why)) << why;
    double joinAlone = 0;
    {
        Agent first(service.Folder(), 21, namesFile);
        ASSERT_TRUE(first.Start(why)) << why;
        Served join{"a computer joining", [&](std::string& w) {
                        return console.Run(first.AddArguments(), first.AddInput(), clean, w, kPeerWaitMs);
                    }};
        flood_e2e::Sink sink;
        ASSERT_NE(sink.Port(), 0) << "the test's own listener";
        ConnectFlood elsewhere("127.0.0.1", sink.Port(), kRows[0].block, kRows[0].addresses, kFloodThreads,
                               kFloodPerSecond);
        ASSERT_TRUE(ServeTimed(consoleClean, consoleClean.alone, why)) << why;
        ASSERT_TRUE(ServeTimed(computerClean, computerClean.alone, why)) << why;
        ASSERT_TRUE(ServeTimed(join, joinAlone, why)) << why;
    }
    std::printf("alone (the flood at a listener of the test's own): the console %.2f s, the pinned computer "
                "%.2f s, a join %.2f s\n",
                consoleClean.alone, computerClean.alone, joinAlone);

    for (const FloodRow& row : kRows) {
        SCOPED_TRACE(row.name);
        Agent joining(service.Folder(), row.agent, namesFile);
        ASSERT_TRUE(joining.Start(why)) << why;
        const bool atService = row.target == Target::Service;
        const std::string target = atService ? "127.0.0.1" : joining.Address();
        const uint16_t port = atService ? service.Port() : kAgentPort;
        const std::string flooding = Source(row.block, 1);

        std::vector<Served> peers;
        if (atService) {
            peers.push_back(consoleClean);
            peers.push_back({"the console from an address it never used", [&](std::string& w) {
                                 return newcomer.LogIn(Source(kServedBlock, 12 + row.block % 10), w, kPeerWaitMs);
                             }, consoleClean.alone});
            peers.push_back({"the console from a flooding address", [&](std::string& w) {
                                 return console.LogIn(flooding, w, kPeerWaitMs);
                             }, consoleClean.alone});
            peers.push_back(computerClean);
            peers.push_back({"the pinned computer from a flooding address",
                             [&](std::string& w) { return checkIn(Source(row.block, 2), w); }, computerClean.alone});
        }
        peers.push_back({"a new computer joining", [&](std::string& w) {
                             return console.Run(joining.AddArguments(), joining.AddInput(), clean, w, kPeerWaitMs);
                         }, joinAlone});

        // The CPU of the process whose listener is flooded.
        const auto cpuOf = [&] { return atService ? service.Figures().cpuSeconds : joining.CpuSeconds(); };
        const double cpuBefore = cpuOf();
        const Clock::time_point start = Clock::now();
        ListenQueueWatch queue(target, port);
        ConnectFlood flood(target, port, row.block, row.addresses, kFloodThreads, kFloodPerSecond);
        hvktest::WaitUntil([&] { return flood.Connections() >= kLeadConnections; }, kLeadMs);
        std::vector<double> took(peers.size(), 0);
        std::vector<bool> served(peers.size(), false);
        std::vector<std::string> failures(peers.size());
        for (size_t i = 0; i < peers.size(); ++i) {
            served[i] = ServeTimed(peers[i], took[i], failures[i]);
        }
        flood.Stop();
        const double floodSeconds = Since(start);
        queue.Stop();
        const double cpu = cpuOf() - cpuBefore;

        std::printf("connect flood %s: %llu connections (%llu failed) in %.1f s; queue largest %zu, median %zu, "
                    "longest above %zu %d ms; the %s's CPU %.2f s\n",
                    row.name, static_cast<unsigned long long>(flood.Connections()),
                    static_cast<unsigned long long>(flood.Failures()), floodSeconds, queue.Largest(),
                    queue.Median(), kQueueBound, queue.LongestAboveMs(kQueueBound), atService ? "service" : "agent", cpu);
        for (size_t i = 0; i < peers.size(); ++i) {
            std::printf("  %s: %s in %.2f s (alone %.2f s)\n", peers[i].name.c_str(),
                        served[i] ? "served" : "NOT served", took[i], peers[i].alone);
            EXPECT_TRUE(served[i]) << peers[i].name << " during the flood: " << failures[i];
            EXPECT_LE(took[i], kLoadFactor * peers[i].alone + kServedSeconds)
                << peers[i].name << " took " << took[i] << " s during the flood, " << peers[i].alone << " s alone";
        }
        std::fflush(stdout);
        EXPECT_GT(queue.Samples(), 0u) << "the listener's queue was never read";
        EXPECT_LE(queue.LongestAboveMs(kQueueBound), kQueueStayMs)
            << "the listener's queue held more than " << kQueueBound << " connections for that long (largest "
            << queue.Largest() << ", median " << queue.Median() << ")";
        ASSERT_TRUE(service.Running()) << "the service ended";
    }
}
