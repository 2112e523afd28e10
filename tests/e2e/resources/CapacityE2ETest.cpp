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
#include <gtest/gtest.h>

#include <atomic>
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

// One check-in of computer i on its connection: the service's ErrorCode, or 0xdeadbeef
// when no answer came.
uint64_t CheckIn(TlsTestClient& client, int i, uint64_t sequence)
{
    JsonValue request = JsonValue::object();
    request["hostId"] = ComputerId(i);
    request["KVRv"] = 7;
    request["KVVersion"] = "13.0";
    request["KVHDID"] = "HD-1";
    request["GetIp"] = true;
    request["ComputerName"] = "CAPPC" + std::to_string(i);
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
    {
        // The computers as a service stored them before keys were pinned.
        dbtest::RawDb raw(service.Folder() + "/Orvane/HVK/HVK.DB");
        ASSERT_TRUE(raw.Exec("begin"));
        for (int i = 0; i < kComputers; ++i) {
            ASSERT_TRUE(raw.Exec("insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, "
                                 "UserName, UserKey, NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) values('" +
                                 ComputerId(i) + "', 11, 0, 'CAPPC" + std::to_string(i) +
                                 "', 0, 0, '', '', '', 7, '13.0', 'HD-1', 0)"));
        }
        ASSERT_TRUE(raw.Exec("commit"));
    }

    Strangers strangers;
    std::atomic<int> pinned{0};
    std::vector<std::thread> firstCheckIns;
    for (int t = 0; t < kThreads; ++t) {
        firstCheckIns.emplace_back([&, t] {
            for (int i = t; i < kComputers; i += kThreads) {
                auto client = strangers.Make();
                if (Hello(*client, service.Port(), ComputerId(i), Source(kSourceBlock, 10 + i % 200).c_str()) &&
                    CheckIn(*client, i, 1) == 0) {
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
            const uint64_t code = CheckIn(*clients[i], i, 2);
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
            const uint64_t code = CheckIn(*clients[i], i, 3);
            EXPECT_EQ(code, 0u) << ComputerId(i);
            served += code == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(served, holding);
    if (row.consoleRoom) {
        auto console = strangers.Make();
        ASSERT_TRUE(Hello(*console, service.Port(), "{manager}CAPACITY", Source(kSourceBlock, 250).c_str()));
        EXPECT_TRUE(LogIn(*console, ConsolePassword()));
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
