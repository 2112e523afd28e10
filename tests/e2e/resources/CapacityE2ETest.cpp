// A real hvk-service at its descriptor limit. A shell sets the limit (soft and hard) before
// it starts the service, so the service cannot raise it. The computers are stored without
// keys, as before keys were pinned. They connect from addresses of this test (127.0.164.x)
// with a throwaway key.
//
// First, each computer checks in once on a connection of its own, a few at a time. That
// first check-in pins its key, within the time a connection has to be vouched for.
// Then all of them connect again, more than the limit allows. Each is trusted from its
// hello, as after a restart of the service.
//
// The computers the service holds must check in again and again. The rest must be refused
// at once. No database read may fail for want of a descriptor.
//
// In the storm the refused computers try again in a loop while a console logs in: it must
// get in each time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "FrameFormat.h"
#include "Json.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "hvktest/Waiting.h"

using namespace res_e2e;
using hvkmc_test::FrameBytes;
using hvkmc_test::TlsTestClient;

namespace {

constexpr uint16_t kAnnouncePort = 49164;
constexpr int kSourceBlock = 164;
constexpr int kLimit = 200;
constexpr int kComputers = 204;  // more than the limit: without a reserve nothing is left for files
constexpr int kThreads = 4;
// The time a connection has to be vouched for: the first check-ins must come within it.
constexpr int kDeadlineMs = 10000;

std::string ComputerId(int i)
{
    char id[32];
    std::snprintf(id, sizeof id, "CAPACITY%04d", i);
    return id;
}

// One check-in of the computer id on its connection: the service's ErrorCode, or 0xdeadbeef
// when no answer came.
uint64_t CheckIn(TlsTestClient& client, const std::string& id, const std::string& computerName, uint64_t sequence)
{
    JsonValue request = JsonValue::object();
    request["hostId"] = id;
    request["KVRv"] = 7;
    request["KVVersion"] = "13.0";
    request["KVHDID"] = "HD-1";
    request["GetIp"] = true;
    request["ComputerName"] = computerName;
    request["MemorySize"] = "3.50G";
    const std::u16string text = JsonDump(request);
    const std::string body(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    if (!client.Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CHECK_AUTH, 65536, body, sequence))) {
        return 0xdeadbeef;
    }
    hvkmc::FrameHeader h;
    std::string payload;
    do {
        if (!client.ReadFrame(h, payload, 60)) {
            return 0xdeadbeef;
        }
    } while (h.kind != hvkmc::FRAME_REPLY);
    JsonValue doc;
    uint64_t code = 0xdeadbeef;
    if (h.result == 0 && JsonParseBytes(doc, payload.data(), payload.size())) {
        JsonMemberUInt64(doc, u"ErrorCode", code);
    }
    return code;
}

// Stores the computers ids[i], named prefix + i, as a service stored them before keys were
// pinned.
bool StoreComputers(const std::string& serviceFolder, const std::vector<std::string>& ids, const std::string& prefix)
{
    dbtest::RawDb raw(serviceFolder + "/Orvane/HVK/HVK.DB");
    if (!raw.Exec("begin")) {
        return false;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!raw.Exec("insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, UserName, "
                      "UserKey, NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) values('" +
                      ids[i] + "', 11, 0, '" + prefix + std::to_string(i) +
                      "', 0, 0, '', '', '', 7, '13.0', 'HD-1', 0)")) {
            return false;
        }
    }
    return raw.Exec("commit");
}

struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    int most;           // connections the service may hold at most (the limit less the reserve)
    bool consoleRoom;   // a console still logs in beside the computers
};

class CapacityTable : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(CapacityTable, TheComputersItHoldsCheckInAndTheRestAreRefused)
{
    const Row& row = GetParam();
    std::map<std::string, std::string> env = row.env;
    env["HVK_MC_LOGIN_MS"] = std::to_string(kDeadlineMs);
    ServiceProcess service(kAnnouncePort, env, {"/bin/sh", "-c", "ulimit -n " + std::to_string(kLimit) + " && exec \"$0\""});
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::vector<std::string> ids;
    for (int i = 0; i < kComputers; ++i) {
        ids.push_back(ComputerId(i));
    }
    ASSERT_TRUE(StoreComputers(service.Folder(), ids, "CAPPC"));

    Strangers strangers;
    std::atomic<int> pinned{0};
    std::vector<std::thread> firstCheckIns;
    for (int t = 0; t < kThreads; ++t) {
        firstCheckIns.emplace_back([&, t] {
            for (int i = t; i < kComputers; i += kThreads) {
                auto client = strangers.Make();
                if (Hello(*client, service.Port(), ComputerId(i), Source(kSourceBlock, 10 + i % 200).c_str()) &&
                    CheckIn(*client, ComputerId(i), "CAPPC" + std::to_string(i), 1) == 0) {
                    ++pinned;
                }
            }
        });
    }
    for (auto& t : firstCheckIns) {
        t.join();
    }
    ASSERT_EQ(pinned.load(), kComputers);

    // One after the other, as a service's computers come back after its restart.
    std::vector<std::unique_ptr<TlsTestClient>> clients(kComputers);
    std::vector<char> held(kComputers, 0);
    for (int i = 0; i < kComputers; ++i) {
        clients[i] = strangers.Make();
        if (Hello(*clients[i], service.Port(), ComputerId(i), Source(kSourceBlock, 10 + i % 200).c_str())) {
            held[i] = 1;
        } else {
            clients[i].reset();  // refused: its descriptor goes back to this process
        }
    }
    // Every computer connected checks in.
    for (int i = 0; i < kComputers; ++i) {
        if (held[i]) {
            const uint64_t code = CheckIn(*clients[i], ComputerId(i), "CAPPC" + std::to_string(i), 2);
            EXPECT_EQ(code, 0u) << ComputerId(i);
            held[i] = code == 0 ? 1 : 0;
        }
    }
    int holding = 0;
    for (char h : held) {
        holding += h;
    }
    // It holds what its limit less the reserve allows, and refuses the rest.
    EXPECT_LE(holding, row.most);
    EXPECT_GE(holding, row.most - 40);
    const ProcessFigures figures = service.Figures();
    EXPECT_LE(figures.descriptors, static_cast<size_t>(kLimit - 16)) << "descriptors in use";

    // Every computer it holds is served again.
    int served = 0;
    for (int i = 0; i < kComputers; ++i) {
        if (held[i]) {
            const uint64_t code = CheckIn(*clients[i], ComputerId(i), "CAPPC" + std::to_string(i), 3);
            EXPECT_EQ(code, 0u) << ComputerId(i);
            served += code == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(served, holding);
    if (row.consoleRoom) {
        auto console = strangers.Make();
        std::string why;
        ASSERT_TRUE(Hello(*console, service.Port(), "{manager}CAPACITY", Source(kSourceBlock, 250).c_str(), &why))
            << why;
        EXPECT_TRUE(LogIn(*console, ConsolePassword(), 1, &why)) << why;
    }
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(service.LogLinesWith("unable to open"), 0u) << service.Folder();
    std::printf("%s: limit %d, %d of %d computers held and served, %zu descriptors in use\n", row.name, kLimit,
                holding, kComputers, figures.descriptors);
}

INSTANTIATE_TEST_SUITE_P(
    Reserves, CapacityTable,
    ::testing::Values(
        // Computers stop at the limit less 128, leaving room for consoles and files.
        Row{"Defaults", {}, kLimit - 128, true},
        // No room kept for consoles: computers stop at the limit less the files' 64.
        Row{"FilesOnly", {{"HVK_MC_DESCRIPTOR_RESERVE", "64"}}, kLimit - 64, false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

namespace {

// The reconnect storm: more computers than the limit holds come back at once and the
// surplus ones try again and again, from 127.0.165.x.
constexpr uint16_t kStormAnnouncePort = 49165;
constexpr int kStormBlock = 165;
constexpr int kStormLimit = 400;
constexpr int kStormComputers = 1000;
constexpr int kStormThreads = 8;
constexpr int kConsoleLogins = 10;

std::string StormId(int i)
{
    char id[32];
    std::snprintf(id, sizeof id, "STORM%04d", i);
    return id;
}

std::string StormSource(int i) { return Source(kStormBlock, 10 + i % 200); }

}  // namespace

// A site's computers reconnect at once, more than the descriptor limit holds, and those
// refused try again in a loop: meanwhile the administrator's console connects and logs in,
// ten times in a row. The surplus computers are refused at their hello; a console that
// has said its hello is not closed to make room for them.
TEST(CapacityStorm, AConsoleLogsInWhileSurplusComputersReconnectInALoop)
{
    // The service's own login time: a console logging in while the storm takes the service's
    // CPU (on a loaded machine, sanitized) has the minute an administrator's console has.
    ServiceProcess service(kStormAnnouncePort, {},
                           {"/bin/sh", "-c", "ulimit -n " + std::to_string(kStormLimit) + " && exec \"$0\""});
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::vector<std::string> ids;
    for (int i = 0; i < kStormComputers; ++i) {
        ids.push_back(StormId(i));
    }
    ASSERT_TRUE(StoreComputers(service.Folder(), ids, "STORMPC"));

    // Each computer's first check-in pins its key, a few at a time.
    Strangers strangers;
    std::atomic<int> pinned{0};
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kStormThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = t; i < kStormComputers; i += kStormThreads) {
                    auto client = strangers.Make();
                    if (Hello(*client, service.Port(), StormId(i), StormSource(i).c_str()) &&
                        CheckIn(*client, StormId(i), "STORMPC" + std::to_string(i), 1) == 0) {
                        ++pinned;
                    }
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
    }
    ASSERT_EQ(pinned.load(), kStormComputers);

    // The storm: every computer connects again; one the service refuses tries again at
    // once, until the console is done (or the time is up).
    std::atomic<bool> done{false};
    std::atomic<int> held{0};
    std::atomic<long> attempts{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    std::vector<std::thread> storm;
    for (int t = 0; t < kStormThreads; ++t) {
        storm.emplace_back([&, t] {
            std::vector<std::unique_ptr<TlsTestClient>> mine;
            for (int i = t; i < kStormComputers; i += kStormThreads) {
                mine.emplace_back();
            }
            while (!done.load() && std::chrono::steady_clock::now() < deadline) {
                for (size_t k = 0; k < mine.size() && !done.load(); ++k) {
                    if (mine[k]) {
                        continue;
                    }
                    const int i = t + static_cast<int>(k) * kStormThreads;
                    auto client = strangers.Make();
                    ++attempts;
                    if (Hello(*client, service.Port(), StormId(i), StormSource(i).c_str())) {
                        mine[k] = std::move(client);
                        ++held;
                    }
                }
            }
        });
    }
    // The service is at its bound once the computers it may hold are in.
    const bool full = hvktest::WaitUntil([&] { return held.load() >= kStormLimit - 128 - 40; }, 240000);
    const long before = attempts.load();
    int loggedIn = 0;
    for (int k = 0; full && k < kConsoleLogins; ++k) {
        auto console = strangers.Make();
        std::string why;
        const bool ok =
            Hello(*console, service.Port(), "{manager}STORM", Source(kStormBlock, 250).c_str(), &why) &&
            LogIn(*console, ConsolePassword(), 1, &why);
        if (!ok) {
            std::string said;
            for (const std::string& line : service.LinesWith(Source(kStormBlock, 250))) {
                said += line + "\n";
            }
            ADD_FAILURE() << "login " << k + 1 << " of " << kConsoleLogins << ": " << why
                          << "\nthe service's lines about the console's address:\n"
                          << said;
        }
        loggedIn += ok ? 1 : 0;
    }
    const long during = attempts.load() - before;
    const ProcessFigures figures = service.Figures();
    done = true;
    for (auto& t : storm) {
        t.join();
    }
    ASSERT_TRUE(full) << held.load() << " computers held";
    // The storm went on while the console logged in.
    EXPECT_GE(during, kConsoleLogins);
    EXPECT_LE(figures.descriptors, static_cast<size_t>(kStormLimit - 16)) << "descriptors in use";
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(service.LogLinesWith("unable to open"), 0u) << service.Folder();
    std::printf("limit %d: %d of %d computers held, %ld computer attempts while the console logged in %d of %d "
                "times, %zu descriptors in use\n",
                kStormLimit, held.load(), kStormComputers, during, loggedIn, kConsoleLogins, figures.descriptors);
}
