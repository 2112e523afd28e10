// What peers the service does not trust (yet) can make a real hvk-service write and spend:
// their refused requests leave a few log lines per address however many they send, so
// that an earlier line (the trace of an attack's start) stays in the rotated logs; and a
// computer whose key is pinned has its oversized requests refused before they are parsed.
// Figures come from /proc and from the service's own log folder.
//
// Sources 127.0.162.x and 127.0.93.x, announcement ports 49971-49973 and 49977: this program's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameFormat.h"
#include "IHVKLog.h"
#include "Json.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "PinnedComputer.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "cmd/CmdPacket.h"
#include "hvktest/Waiting.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUIDeployMgr.h"
#include "interfaces/IUIRemoteDiskMgr.h"
#include "server/ReportLimits.h"

using namespace res_e2e;
using hvkmc_test::FrameBytes;
using hvkmc_test::TlsTestClient;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kBlock = 162;  // 127.0.162.x

std::string Utf16Bytes(const std::u16string& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::string JsonPayload(const char* utf8) { return Utf16Bytes(Utf8ToUtf16(utf8)); }

// A task call of the computer pc: the one record "PCID" naming it.
std::string TaskCallNaming(const char16_t* function, const std::u16string& pc)
{
    const uint32_t total = CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + sizeof(NETHOSTID);
    std::string packet(total, '\0');
    auto* p = reinterpret_cast<uint8_t*>(&packet[0]);
    CmdWriteU32(p + CMD_OFF_MAGIC, CMD_MAGIC);
    CmdWriteName(p + CMD_OFF_FUNCTION, function);
    CmdWriteU32(p + CMD_OFF_TOTAL, total);
    CmdWriteU32(p + CMD_OFF_COUNT, 1);
    uint8_t* id = p + CMD_HEADER_SIZE;
    CmdWriteName(id + CMD_PARAM_OFF_NAME, u"PCID");
    CmdWriteU32(id + CMD_PARAM_OFF_TYPE, CMD_TYPE_RECORD);
    CmdWriteU32(id + CMD_PARAM_OFF_FLAGS, CMD_FLAG_IN);
    CmdWriteU32(id + CMD_PARAM_OFF_SIZE, sizeof(NETHOSTID));
    const std::string name = Utf16Bytes(pc.substr(0, 39));
    std::copy(name.begin(), name.end(), id + CMD_PARAM_HEAD_SIZE);
    CmdSealPacket(p, total);
    return packet;
}

// A lease-token request (module 50) of caller for the token "backup-share".
std::string TokenRequestOf(const std::u16string& caller)
{
    // command | caller (80 bytes) | name length | name with its terminator
    const std::u16string token = u"backup-share";
    std::string request(4 + 80 + 4, '\0');
    const std::string name = Utf16Bytes(caller.substr(0, 39));
    std::copy(name.begin(), name.end(), request.begin() + 4);
    const uint32_t length = static_cast<uint32_t>((token.size() + 1) * 2);
    std::memcpy(&request[84], &length, 4);
    request.append(reinterpret_cast<const char*>(token.c_str()), length);
    return request;
}

uint64_t ErrorCodeOf(const std::string& payload)
{
    JsonValue doc;
    uint64_t code = ~0ull;
    if (JsonParseBytes(doc, payload.data(), static_cast<uint32_t>(payload.size()))) {
        JsonMemberUInt64(doc, u"ErrorCode", code);
    }
    return code;
}

// Sends count copies of the frame (numbered from 1), reading each batch's answers before
// the next batch goes: the number of answers read.
int SendAndAnswer(TlsTestClient& client, uint32_t module, uint32_t type, uint32_t room, const std::string& payload,
                  int count)
{
    constexpr int kBatch = 250;
    int answered = 0;
    for (int sent = 0; sent < count;) {
        const int n = std::min(kBatch, count - sent);
        std::string frames;
        for (int k = 0; k < n; ++k) {
            frames += FrameBytes(hvkmc::FRAME_REQUEST, 0, module, type, room, payload,
                                 static_cast<uint64_t>(sent + k + 1));
        }
        if (!client.Send(frames)) {
            return answered;
        }
        sent += n;
        for (int k = 0; k < n; ++k) {
            hvkmc::FrameHeader h;
            std::string answer;
            if (!ReadAnswer(client, h, answer, 60)) {
                return answered;
            }
            answered += h.kind == hvkmc::FRAME_REPLY ? 1 : 0;
        }
    }
    return answered;
}

// ---------------------------------------------------------------- refused requests

struct RefusedCall {
    const char* what;
    const char* name;  // the hello's name
    uint32_t module;
    uint32_t type;
    uint32_t room;
    std::string payload;
    int count;
};

std::vector<RefusedCall> RefusedCalls()
{
    const std::string empty;
    return {
        {"a console call without login", "{manager}FLOOD01", NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096,
         JsonPayload("{}"), 10000},
        {"a console call without login or text", "{manager}FLOOD02", NODE_MODULE_ID, NODEMSG_QUERY_HOST_INFO, 4096,
         empty, 1100},
        {"a malformed login", "{manager}FLOOD03", NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096,
         JsonPayload(R"({"user":"admin"})"), 1100},
        {"a state post of an id nobody stored", "STRANGER04", NODE_MODULE_ID, NODEMSG_HOST_STATE, 0,
         JsonPayload(R"({"hostId":"STRANGER04","netstate":1})"), 1100},
        {"a check-in of an id nobody stored", "STRANGER05", NODE_MODULE_ID, NODEMSG_CHECK_AUTH, 4096,
         JsonPayload(R"({"hostId":"STRANGER05"})"), 1100},
        {"a registration outside an add", "STRANGER06", NODE_MODULE_ID, NODEMSG_CLIENT_ADD_HOSTS, 4096,
         JsonPayload(R"({"HOSTID":"STRANGER06"})"), 1100},
        {"a type the host server does not serve", "STRANGER07", NODE_MODULE_ID, 999, 4096, JsonPayload("{}"), 1100},
        {"a module nobody serves", "STRANGER08", 77, 1, 4096, JsonPayload("{}"), 1100},
        {"a share check without login", "{manager}FLOOD09", VERIFY_MODULE_ID, 1, 4096,
         JsonPayload(R"({"path":"x"})"), 1100},
        {"a log call without login", "{manager}FLOOD10", HVK_LOG_MODULE_ID, 0, 4096, JsonPayload("{}"), 1100},
        {"a deployment call without login", "{manager}FLOOD11", SETUP_MODULE, GET_SETUP_OPTION, 4096,
         JsonPayload("{}"), 1100},
        {"a remote disk call without login", "{manager}FLOOD12", REMOTEDISK_MODULE, REMOTEDISK_FIND_FIRST, 4096,
         JsonPayload("{}"), 1100},
        {"a remote file call without login", "{manager}FLOOD13", FIO_MODULE, 1, 4096, JsonPayload("{}"), 1100},
        {"a task check of another computer", "STRANGER14", CMD_MODE_TASK, 0, 4096,
         TaskCallNaming(u"CheckUpdates", u"SOMEONEELSE"), 1100},
        {"a lease token for another name", "STRANGER15", 50, 0, 4, TokenRequestOf(u"SOMEONEELSE"), 1100},
        {"a lease token of an id nobody stored", "STRANGER16", 50, 0, 4, TokenRequestOf(u"STRANGER16"), 1100},
    };
}

// Each kind of refused request, sent by one stranger from its own address over and over:
// the service's logs gain the first refusal's line and one per thousand after it (10 for
// 10,000), and a line written before all of them is still there. The logs rotate at
// 256 KiB here, so the lines of one refusal each would rotate it away.
TEST(UntrustedPeers, RefusedRequestsOfAStrangerWriteAFewLinesAndEarlierLinesStay)
{
    ServiceProcess service(49971, Quiet({{"HVK_LOG_MAX_BYTES", "262144"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    const std::string earlier = "[MsgCenter] started as";
    ASSERT_EQ(LogFileLines(service.Folder(), earlier), 1u) << "no start line in " << service.Folder();
    Strangers strangers;
    const auto calls = RefusedCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const RefusedCall& c = calls[i];
        auto client = strangers.Make();
        ASSERT_TRUE(Hello(*client, service.Port(), c.name, Source(kBlock, 10 + static_cast<int>(i)).c_str()))
            << c.what;
        const size_t before = LogFileLines(service.Folder());
        EXPECT_EQ(SendAndAnswer(*client, c.module, c.type, c.room, c.payload, c.count), c.count) << c.what;
        const size_t after = LogFileLines(service.Folder());
        // The first refusal's line and one for each further thousand, and a few of the
        // service's own that may land in the same window (the previous stranger's connection
        // ending is logged while this one sends): one line per refusal would be a thousand.
        constexpr size_t kUnrelatedLines = 3;
        const size_t allowed = static_cast<size_t>(c.count) / 1000 + 1 + kUnrelatedLines;
        EXPECT_LE(after, before + allowed) << c.what << ": " << c.count << " refusals wrote " << after - before
                                           << " lines";
        std::printf("%s: %d refusals, %zd log lines\n", c.what, c.count,
                    static_cast<ptrdiff_t>(after) - static_cast<ptrdiff_t>(before));
    }
    EXPECT_EQ(LogFileLines(service.Folder(), earlier), 1u) << "the line written before the refusals is gone";
    EXPECT_TRUE(service.Running());
}

// The largest count N of the service's lines that hold prefix + N + suffix; 0 when none.
uint64_t LargestCount(const ServiceProcess& service, const std::string& prefix, const std::string& suffix)
{
    uint64_t largest = 0;
    for (const std::string& line : LogFileTextLines(service.Folder(), prefix)) {
        for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at + 1)) {
            const size_t digits = at + prefix.size();
            size_t end = digits;
            while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
                ++end;
            }
            if (end != digits && line.compare(end, suffix.size(), suffix) == 0) {
                largest = std::max<uint64_t>(largest, std::stoull(line.substr(digits, end - digits)));
            }
        }
    }
    return largest;
}

// Waits (a few seconds at most) until a line of the service's logs tells a count of at
// least count in prefix + N + suffix.
bool WaitForCountAtLeast(const ServiceProcess& service, const std::string& prefix, uint64_t count,
                         const std::string& suffix = " from there so far)")
{
    return hvktest::WaitUntil([&] { return LargestCount(service, prefix, suffix) >= count; }, 5000);
}

// Strangers that go at once. One sends a burst of refused requests without reading an answer
// and goes: the service reads to the end of the stream and closes, and the requests it had
// not handled yet are refused after the connection has gone, each asking for the gone
// connection's address. Another only connects, says hello and closes, and every
// connection's end reaches the service's modules. Both are counted per address as refusals
// are: thirty bursts and a thousand comings and goings leave a few lines, and the service's
// start line stays in the rotated logs. Each count's line names how many came from the
// address, so the line of the last one shows that all of them were handled.
TEST(UntrustedPeers, StrangersThatGoAtOnceWriteAFewLinesAndEarlierLinesStay)
{
    ServiceProcess service(49977, Quiet({{"HVK_LOG_MAX_BYTES", "262144"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    const std::string earlier = "[MsgCenter] started as";
    ASSERT_EQ(LogFileLines(service.Folder(), earlier), 1u) << "no start line in " << service.Folder();
    Strangers strangers;
    // A few lines of the service's own may land among those counted.
    constexpr size_t kUnrelatedLines = 3;

    // The last burst has one request more: the count of the refusals, 30,001, then has a line.
    constexpr int kBursts = 30;
    constexpr int kBurst = 1000;
    const std::string source = Source(kBlock, 200);
    const std::string payload = JsonPayload("{}");
    size_t before = LogFileLines(service.Folder());
    for (int i = 0; i < kBursts; ++i) {
        const int count = kBurst + (i + 1 == kBursts ? 1 : 0);
        std::string burst;
        for (int k = 0; k < count; ++k) {
            burst += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096, payload,
                                static_cast<uint64_t>(k + 1));
        }
        auto client = strangers.Make();
        ASSERT_TRUE(Hello(*client, service.Port(), "{manager}BURST", source.c_str())) << i;
        ASSERT_TRUE(client->Send(burst)) << i;
        client->ShutdownWrite();
        EXPECT_TRUE(client->WaitClosedByPeer(120)) << i;
    }
    // A count's line comes at most once a second: more bursts until one tells a count past
    // all the refusals above, so that all of them were handled (and counted for the address).
    int extraBursts = 0;
    while (!WaitForCountAtLeast(service, "refused to " + source + " (", kBursts * kBurst + 1) && extraBursts < 10) {
        std::string burst;
        for (int k = 0; k < kBurst; ++k) {
            burst += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096, payload,
                                static_cast<uint64_t>(k + 1));
        }
        auto client = strangers.Make();
        ASSERT_TRUE(Hello(*client, service.Port(), "{manager}BURST", source.c_str()));
        ASSERT_TRUE(client->Send(burst));
        client->ShutdownWrite();
        EXPECT_TRUE(client->WaitClosedByPeer(120));
        ++extraBursts;
    }
    EXPECT_TRUE(WaitForCountAtLeast(service, "refused to " + source + " (", kBursts * kBurst + 1))
        << "not every refusal was counted for its address";
    size_t after = LogFileLines(service.Folder());
    // The refusals' lines (the first and one per thousand) and the first of the connections'
    // ends; a line for each refusal after a connection went would be hundreds.
    const size_t burstLines =
        static_cast<size_t>(kBursts + extraBursts) * kBurst / 1000 + 1 + 1 + kUnrelatedLines;
    EXPECT_LE(after, before + burstLines) << kBursts << " bursts wrote " << after - before << " lines";
    std::printf("%d bursts of %d refused requests, each connection ended at once: %zd log lines\n", kBursts, kBurst,
                static_cast<ptrdiff_t>(after) - static_cast<ptrdiff_t>(before));

    // From an address of their own, so that the count of their ends is theirs alone.
    constexpr int kCycles = 1001;
    const std::string cycleSource = Source(kBlock, 201);
    before = after;
    int refusedAtHello = 0;
    for (int i = 0; i < kCycles; ++i) {
        auto client = strangers.Make();
        // A hello refused (the address's earlier connections not closed yet at the service)
        // is tried again: each of the cycles is a connection the service took.
        while (!Hello(*client, service.Port(), "{manager}CYCLE", cycleSource.c_str()) && refusedAtHello < kCycles) {
            ++refusedAtHello;
            client = strangers.Make();
        }
        client->Close();
    }
    EXPECT_LT(refusedAtHello, kCycles);
    // The line of the 1,001st end comes when a second has passed since the first one's:
    // more cycles until a line tells a count of at least kCycles.
    const std::string endCount = "not trusted (";
    const std::string endFrom = " from " + cycleSource + " so far)";
    int extraCycles = 0;
    while (!WaitForCountAtLeast(service, endCount, kCycles, endFrom) && extraCycles < 2000) {
        for (int i = 0; i < 100; ++i, ++extraCycles) {
            auto client = strangers.Make();
            if (Hello(*client, service.Port(), "{manager}CYCLE", cycleSource.c_str())) {
                client->Close();
            } else {
                ++refusedAtHello;
            }
        }
    }
    EXPECT_TRUE(WaitForCountAtLeast(service, endCount, kCycles, endFrom))
        << "not every end was counted for its address";
    after = LogFileLines(service.Folder());
    // The first and the thousandth end's lines, and one per refused hello at most.
    EXPECT_LE(after, before + 2 + kUnrelatedLines + static_cast<size_t>(refusedAtHello))
        << kCycles << " connections that came and went wrote " << after - before << " lines";
    std::printf("%d connect, hello and close from one address (%d hellos refused): %zd log lines\n", kCycles,
                refusedAtHello, static_cast<ptrdiff_t>(after) - static_cast<ptrdiff_t>(before));
    EXPECT_EQ(LogFileLines(service.Folder(), earlier), 1u) << "the line written before the strangers is gone";
    EXPECT_TRUE(service.Running());
}

// Strangers' wrong logins whose answers the login slow-down holds back (20 s here): 1,000
// connections from one address, each pipelining 20 wrong logins and closing. Each passes the
// bound of held answers of its connection or its address and is closed; that close is
// counted under the address with the others and written at most once per connection, so
// the service's logs gain a few lines, not one or more per connection.
TEST(UntrustedPeers, HeldBackLoginsOfAThousandConnectionsWriteAFewLines)
{
    ServiceProcess service(49973, Quiet({{"HVK_LOGIN_WAIT_MS", "20000,20000"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    const std::string source = Source(93, 1);
    const std::string wrong = LoginPayload("not the password");
    std::string logins;
    for (int k = 1; k <= 20; ++k) {
        logins += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096, wrong,
                             static_cast<uint64_t>(k));
    }
    const size_t before = LogFileLines(service.Folder());

    constexpr int kThreads = 4;
    constexpr int kConnections = 1000;
    std::mutex lock;
    int next = 0;
    int done = 0;
    int refusedAtHello = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                std::unique_ptr<TlsTestClient> client;
                int n = 0;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (next == kConnections || refusedAtHello > kConnections) {
                        return;
                    }
                    n = next++;
                    client = strangers.Make();
                }
                // A hello refused (the address's earlier connections not yet closed at the
                // service) is tried again: each of the thousand is a connection taken.
                if (!Hello(*client, service.Port(), "{manager}DELAY" + std::to_string(n), source.c_str())) {
                    std::lock_guard<std::mutex> guard(lock);
                    ++refusedAtHello;
                    --next;
                    continue;
                }
                const bool sent = client->Send(logins);
                client->ShutdownWrite();
                const bool closed = client->WaitClosedByPeer(60);
                std::lock_guard<std::mutex> guard(lock);
                done += sent && closed ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(done, kConnections);
    EXPECT_LT(refusedAtHello, kConnections);
    EXPECT_GE(LogFileLines(service.Folder(), "delayed answers; closed"), 1u) << "no connection passed the bound";
    // The service still serves: a console from another address logs in (its answer comes
    // after the handlers of the closed connections have had their turn).
    auto console = strangers.Make();
    ASSERT_TRUE(Hello(*console, service.Port(), "{manager}AFTER", Source(93, 2).c_str()));
    std::string why;
    EXPECT_TRUE(LogIn(*console, ConsolePassword(), 1, &why)) << why;
    const size_t after = LogFileLines(service.Folder());
    // The first close for held answers, the first slowed-down login, the first end of a
    // connection that nothing vouched for, and a few of the service's own.
    std::string added;
    const std::vector<std::string> lines = LogFileTextLines(service.Folder());
    for (size_t i = before; i < lines.size() && i < before + 40; ++i) {
        added += lines[i] + "\n";
    }
    EXPECT_LE(after, before + 8) << kConnections << " connections wrote " << after - before
                                 << " lines, the first of them:\n"
                                 << added;
    std::printf("%d connections from one address, each 20 wrong logins pipelined (%d hellos refused): %zd log "
                "lines, %zu of them for held answers\n",
                kConnections, refusedAtHello, static_cast<ptrdiff_t>(after) - static_cast<ptrdiff_t>(before),
                LogFileLines(service.Folder(), "delayed answers; closed"));
    EXPECT_TRUE(service.Running());
}

// ---------------------------------------------------------------- a pinned computer

struct LargeRequest {
    const char* what;
    uint32_t type;
    uint32_t room;
};

// The computer's own reports, and the routes open to any peer (a login parses its text
// before the login throttle is asked).
const LargeRequest kLargeRequests[] = {
    {"check-in", NODEMSG_CHECK_AUTH, 4096},
    {"state post", NODEMSG_HOST_STATE, 0},
    {"console login", NODEMSG_CONSOLE_LOGIN, 4096},
    {"console logout", NODEMSG_CONSOLE_LOGOUT, 0},
};

// A computer whose key is pinned may send frames of 32 MiB, but its requests of 1 MiB,
// on its own calls and on the open ones, are refused before they are parsed: eight of each
// cost the service little memory and processor time, and a report of the usual size still
// passes.
TEST(UntrustedPeers, APinnedComputersRequestsOfOneMebibyteAreRefusedBeforeTheyAreParsed)
{
    ServiceProcess service(49972, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    const std::string name = "PINNEDPC01";
    std::string why;
    ASSERT_TRUE(StoreComputer(service.Folder(), name, why)) << why;
    Strangers keys;
    auto computer = keys.Make();
    ASSERT_TRUE(Hello(*computer, service.Port(), name, Source(kBlock, 100).c_str()));
    // Its first check-in pins its key: the connection is trusted from then on.
    uint64_t sequence = 1;
    hvkmc::FrameHeader h;
    std::string answer;
    const auto call = [&](const std::string& payload, uint32_t type, uint32_t room) {
        EXPECT_TRUE(computer->Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, type, room, payload,
                                              sequence++)));
        return ReadAnswer(*computer, h, answer, 120) && h.kind == hvkmc::FRAME_REPLY;
    };
    const std::string usual = ReportOfSize(name, 2048);
    ASSERT_TRUE(call(usual, NODEMSG_CHECK_AUTH, 4096));
    ASSERT_EQ(ErrorCodeOf(answer), 0u) << answer.size();

    // Its members and a padding array of zeros: what costs a parser most per byte.
    const std::string large = ReportOfSize(name, kMiB);
    for (const LargeRequest& request : kLargeRequests) {
        // The peak is counted from here.
        std::ofstream(std::string("/proc/") + std::to_string(service.Pid()) + "/clear_refs") << "5";
        const ProcessFigures before = service.Figures();
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(call(large, request.type, request.room)) << request.what << " " << i;
            const uint64_t code = request.room ? ErrorCodeOf(answer) : h.result;
            EXPECT_EQ(code, nodesrv::REPORT_E_TOO_LARGE) << request.what;
        }
        const ProcessFigures after = service.Figures();
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        std::printf("8 %ss of 1 MiB: RSS %zu -> %zu MiB (peak %zu -> %zu), CPU %.2f s\n", request.what,
                    before.residentBytes / kMiB, after.residentBytes / kMiB, before.peakBytes / kMiB,
                    after.peakBytes / kMiB, cpu);
        EXPECT_LT(after.peakBytes, before.residentBytes + 16 * kMiB) << request.what;
        EXPECT_LT(cpu, 1.0) << request.what;
    }
    // Still its computer: a report of the usual size passes.
    ASSERT_TRUE(call(usual, NODEMSG_CHECK_AUTH, 4096));
    EXPECT_EQ(ErrorCodeOf(answer), 0u);
}

}  // namespace
