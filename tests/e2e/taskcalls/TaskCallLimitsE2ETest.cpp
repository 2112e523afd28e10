// A computer whose key is pinned may send frames of 32 MiB; its calls to the task service
// ("CheckUpdates", "NotifyStatusChanged") of 1 MiB are refused on their length before they
// are parsed, at little memory and processor time of a real hvk-service (figures from
// /proc), with a line or so in its logs; calls of the size a real computer sends are served,
// and one check posts back a bounded number of removals. Whichever module a computer's call
// makes write a line (the host server, the task service, the lease-token service), a flood
// of such calls writes a line or so, not one a call.
//
// Sources 127.0.168.10 and 127.0.63.10, announcement ports 16811 and 16363: this program's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ComputerCallLimits.h"
#include "FrameFormat.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "PinnedComputer.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "cmd/CmdPacket.h"
#include "cmd/CmdRequest.h"
#include "interfaces/IHVKTask.h"

using namespace res_e2e;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kBlock = 168;  // 127.0.168.x
const char* const kComputer = "PINNEDTC01";
const char* const kDeployedTask = "TASKKEPT01";

NETHOSTID IdOf(const std::string& text)
{
    NETHOSTID id{};
    for (size_t i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = static_cast<char16_t>(text[i]);
    }
    return id;
}

// The packet of a call as a computer's task module builds it (CCmdRequest); pad adds a
// byte record "pPad" of that length, which the service does not read.
std::string Packet(const char16_t* function, std::vector<CCmdArg> args, size_t pad = 0)
{
    std::vector<uint8_t> padding(pad);
    if (pad) {
        args.push_back(CCmdArg::Bytes(u"pPad", padding.data(), CMD_FLAG_IN, static_cast<uint32_t>(pad)));
    }
    CCmdRequest request(function);
    for (const CCmdArg& a : args) {
        if (!request.AddParam(a.name, a.type, a.size, a.data, a.flags)) {
            return std::string();
        }
    }
    const uint8_t* sealed = request.SealRequest();
    return sealed ? std::string(reinterpret_cast<const char*>(sealed), request.GetLength()) : std::string();
}

// A check that reports count tasks: the first one the deployed task (at its stored version
// 1), the others tasks nobody deployed.
std::string CheckUpdates(size_t count)
{
    const NETHOSTID computer = IdOf(kComputer);
    std::vector<_tagTaskCheckInfo> list(count);
    for (size_t i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "GONE%06zu", i);
        list[i].TaskID = IdOf(i == 0 ? kDeployedTask : name);
        list[i].u64Version = 1;
    }
    const uint32_t number = static_cast<uint32_t>(count);
    return Packet(u"CheckUpdates", {CCmdArg(u"PCID", computer, CMD_FLAG_IN),
                                    CCmdArg::Records(u"pTaskCheck", list.data(), CMD_FLAG_IN,
                                                     static_cast<uint32_t>(count * sizeof(_tagTaskCheckInfo))),
                                    CCmdArg(u"u32TaskNumber", number, CMD_FLAG_IN)});
}

// The deployed task's state as status, as a computer reports it; pad: see Packet.
std::string NotifyStatus(uint32_t status, size_t pad = 0)
{
    _tagHVK_TASK_STATUS record{};
    record.TaskID = IdOf(kDeployedTask);
    record.PCID = IdOf(kComputer);
    record.u64Version = 1;
    record.u32Status = status;
    record.u32Running = 0xFFFFFFFFu;
    record.u64LastExcute = ~0ull;
    record.u32LastResult = 0xFFFFFFFFu;
    return Packet(u"NotifyStatusChanged", {CCmdArg::Records(u"pChanged", &record, CMD_FLAG_IN)}, pad);
}

// The computer's end of the link: its calls to the task service, answered in order, and the
// "RemoveTask" posts the service sends it meanwhile.
class Computer {
public:
    explicit Computer(hvkmc_test::TlsTestClient& client) : m_client(client) {}

    // Sends the packet and reads up to its answer: true with its result in *result.
    bool Call(const std::string& packet, uint64_t* result) { return Ask(CMD_MODE_TASK, 0, 0, packet, result); }

    // The same for a request to any module, with room for a reply of replyBytes.
    bool Ask(uint32_t module, uint32_t type, uint32_t replyBytes, const std::string& packet, uint64_t* result)
    {
        if (packet.empty() || !m_client.Send(hvkmc_test::FrameBytes(hvkmc::FRAME_REQUEST, 0, module, type, replyBytes,
                                                                    packet, m_sequence++))) {
            return false;
        }
        hvkmc::FrameHeader h;
        std::string payload;
        for (;;) {
            if (!ReadAnswer(m_client, h, payload, 120)) {
                return false;
            }
            if (h.kind == hvkmc::FRAME_REPLY) {
                *result = h.result;
                return true;
            }
            if (payload.size() >= CMD_HEADER_SIZE &&
                CmdNameEquals(reinterpret_cast<const uint8_t*>(payload.data()) + CMD_OFF_FUNCTION, u"RemoveTask")) {
                ++m_removals;
            }
        }
    }
    // "RemoveTask" posts read so far; counting starts over.
    size_t TakeRemovals() { return std::exchange(m_removals, 0); }

private:
    hvkmc_test::TlsTestClient& m_client;
    uint64_t m_sequence = 2;  // after the check-in that pinned the key
    size_t m_removals = 0;
};

// The computer stored in the service's database, with one task deployed to it at version 1.
bool StoreComputerWithTask(const std::string& folder, std::string& why)
{
    return StoreComputer(folder, kComputer, why) &&
           ExecInDatabase(folder,
                          std::string("insert into task(task_id, type, name, version, name2) values('") + kDeployedTask +
                              "', 1, 'kept', 1, 'kept'); insert into task_deploy(task_id, comupter_id, version, "
                              "status) values('" + kDeployedTask + "', '" + kComputer + "', 1, 0)",
                          why);
}

struct LargeCall {
    const char* what;
    std::string packet;
};

// The calls of a pinned computer to the task service: eight of 1 MiB of each are refused
// before they are parsed (little memory and processor time, a line in the logs), one of
// the size a computer of 1,024 tasks sends is served and sends back at most the bound of
// removals, and a status of the real size is stored.
TEST(PinnedComputerTaskCalls, CallsOfOneMebibyteAreRefusedBeforeParsingAndRealOnesAreServed)
{
    ServiceProcess service(16811, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::string why;
    ASSERT_TRUE(StoreComputerWithTask(service.Folder(), why)) << why;
    Strangers keys;
    auto client = keys.Make();
    ASSERT_TRUE(Hello(*client, service.Port(), kComputer, Source(kBlock, 10).c_str()));
    ASSERT_TRUE(PinByCheckIn(*client, kComputer, 1));
    Computer computer(*client);

    const size_t entries = (kMiB - tasksvr::kCheckUpdatesOverhead) / sizeof(_tagTaskCheckInfo) + 1;
    const LargeCall calls[] = {
        {"CheckUpdates", CheckUpdates(entries)},
        {"NotifyStatusChanged", NotifyStatus(7, kMiB)},
    };
    for (const LargeCall& call : calls) {
        ASSERT_GE(call.packet.size(), kMiB) << call.what;
        // The peak is counted from here.
        std::ofstream(std::string("/proc/") + std::to_string(service.Pid()) + "/clear_refs") << "5";
        const ProcessFigures before = service.Figures();
        for (int i = 0; i < 8; ++i) {
            uint64_t result = 0;
            ASSERT_TRUE(computer.Call(call.packet, &result)) << call.what << " " << i;
            EXPECT_EQ(result, tasksvr::TASK_E_CALL_TOO_LARGE) << call.what;
        }
        const ProcessFigures after = service.Figures();
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        std::printf("8 %s of 1 MiB: RSS %zu -> %zu MiB (peak %zu -> %zu), CPU %.2f s, %zu removals\n", call.what,
                    before.residentBytes / kMiB, after.residentBytes / kMiB, before.peakBytes / kMiB,
                    after.peakBytes / kMiB, cpu, computer.TakeRemovals());
        EXPECT_LT(after.peakBytes, before.residentBytes + 16 * kMiB) << call.what;
        EXPECT_LT(cpu, 1.0) << call.what;
    }
    // Sixteen refusals of one code from one address: the first one's line only.
    EXPECT_EQ(LogFileLines(service.Folder(), "0x6680002"), 1u);

    // A computer holding 1,024 tasks, all but one withdrawn: served, at most the bound of
    // removals posted back; the status call that follows shows the posts before it arrived.
    const std::string real = CheckUpdates(tasksvr::kComputerTasksSized);
    // The sizes the limits were sized from (91,052 and 788 bytes).
    EXPECT_EQ(real.size(), tasksvr::kCheckUpdatesOverhead + tasksvr::kComputerTasksSized * sizeof(_tagTaskCheckInfo));
    uint64_t result = ~0ull;
    ASSERT_TRUE(computer.Call(real, &result));
    EXPECT_EQ(result, 0u);
    const std::string status = NotifyStatus(5);
    EXPECT_EQ(status.size(), CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + sizeof(_tagHVK_TASK_STATUS));
    ASSERT_TRUE(computer.Call(status, &result));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(computer.TakeRemovals(), tasksvr::kMaxRemovalsPerCheck);
    EXPECT_EQ(LogFileLines(service.Folder(), "256 removed, 767 left for its next check"), 1u);
    EXPECT_EQ(ValueInDatabase(service.Folder(), std::string("select status from task_deploy where task_id = '") +
                                             kDeployedTask + "'"),
              "5");
    EXPECT_TRUE(service.Running());
}

// A check-in of the computer whose memory text is longer than the host server takes.
std::string CheckInWithLongMemoryText()
{
    const std::string text = std::string(R"({"hostId":")") + kComputer +
                             R"(","KVRv":7,"KVVersion":"13.0","KVHDID":"HD","netstate":0,"MemorySize":")" +
                             std::string(40, '8') + R"("})";
    const std::u16string wide = Utf8ToUtf16(text.c_str());
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// The lease-token service's "keep alive" of a token nobody holds, as the computer's agent
// forwards it: command 1, the computer's id, the name's length in bytes, the name (UTF-16,
// terminated), little-endian.
std::string KeepUnknownTokenAlive()
{
    const uint32_t command = 1;
    const NETHOSTID caller = IdOf(kComputer);
    const std::u16string name = u"NOSUCHTOKEN";
    const uint32_t nameBytes = static_cast<uint32_t>((name.size() + 1) * sizeof(char16_t));
    std::string packet(reinterpret_cast<const char*>(&command), 4);
    packet.append(reinterpret_cast<const char*>(&caller), sizeof caller);
    packet.append(reinterpret_cast<const char*>(&nameBytes), 4);
    packet.append(reinterpret_cast<const char*>(name.c_str()), nameBytes);
    return packet;
}

struct LineFlood {
    const char* module;  // the module that writes the line
    uint32_t frameModule;
    uint32_t type;
    uint32_t replyBytes;
    std::string packet;
    const char* line;  // text of the line in the service's log
};

// While the service handles a computer's call, every line written on that thread is about
// what the computer did and is counted for its address, whichever module writes it: a flood
// of calls that each make the host server, the task service or the lease-token service write
// a line leaves a line or so in the logs, not one a call, and the computer is still served.
TEST(PinnedComputerTaskCalls, AFloodOfCallsThatEachMakeAModuleWriteALineWritesAFew)
{
    ServiceProcess service(16363, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::string why;
    // A task deployed to the computer whose document is missing: each check that reports
    // another version of it makes the task service read the document to send it again, and
    // fail with a line (the document damaged).
    ASSERT_TRUE(StoreComputerWithTask(service.Folder(), why)) << why;
    Strangers keys;
    auto client = keys.Make();
    ASSERT_TRUE(Hello(*client, service.Port(), kComputer, Source(63, 10).c_str()));
    ASSERT_TRUE(PinByCheckIn(*client, kComputer, 1));
    Computer computer(*client);

    const NETHOSTID pc = IdOf(kComputer);
    _tagTaskCheckInfo otherVersion{};
    otherVersion.TaskID = IdOf(kDeployedTask);
    otherVersion.u64Version = 2;
    const uint32_t one = 1;
    const LineFlood floods[] = {
        {"the host server", NODE_MODULE_ID, NODEMSG_CHECK_AUTH, 4096, CheckInWithLongMemoryText(),
         "hardware beyond its limits"},
        {"the task service", CMD_MODE_TASK, 0, 0,
         Packet(u"CheckUpdates", {CCmdArg(u"PCID", pc, CMD_FLAG_IN),
                                  CCmdArg::Records(u"pTaskCheck", &otherVersion, CMD_FLAG_IN, sizeof otherVersion),
                                  CCmdArg(u"u32TaskNumber", one, CMD_FLAG_IN)}),
         "error = 0x2310054"},
        {"the lease-token service", 50, 1, 4, KeepUnknownTokenAlive(), "Can not find specified token named NOSUCHTOKEN"},
    };
    for (const LineFlood& flood : floods) {
        SCOPED_TRACE(flood.module);
        ASSERT_FALSE(flood.packet.empty());
        for (int i = 0; i < 200; ++i) {
            uint64_t result = ~0ull;
            ASSERT_TRUE(computer.Ask(flood.frameModule, flood.type, flood.replyBytes, flood.packet, &result)) << i;
        }
        // The first call's line; the 200 calls came within the counter's second.
        EXPECT_GE(LogFileLines(service.Folder(), flood.line), 1u);
        EXPECT_LE(LogFileLines(service.Folder(), flood.line), 2u);
    }
    // Still served: a check of the right version answers 0.
    uint64_t result = ~0ull;
    ASSERT_TRUE(computer.Call(CheckUpdates(1), &result));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(service.Running());
}

}  // namespace
