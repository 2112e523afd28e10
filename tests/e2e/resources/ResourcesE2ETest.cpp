// The message centre's resource table against a real hvk-service on loopback. The attackers
// are TLS clients of this test with a throwaway key of their own, writing the frames by
// hand; the service's memory, threads and descriptors come from /proc before and after.
//
//   - 40 connections that declare 32 MiB payloads and send a little of them;
//   - 200 task-service requests from a console that has not logged in, each packet asking
//     for 64 MiB of output room, all refused;
//   - 200 connections that stop in the middle of a frame, closed by the frame deadline;
//   - 15,000 connect/hello/close cycles: threads within the handler bound, memory back near
//     where it started once the service is idle;
//   - 2,000 strangers holding connections while a console is refused and then logs in.
//
// Under AddressSanitizer the service's allocator holds freed blocks in a quarantine, which
// would count as resident memory that the program itself has given back; the service of
// these cases runs with a small quarantine so that the figures are the program's.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "FrameFormat.h"
#include "IHVKTask.h"
#include "Json.h"
#include "KstString.h"
#include "MsgCenter.h"
#include "NodeMsg.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "cmd/CmdPacket.h"
#include "hvkos/IniFile.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

using namespace res_e2e;
using hvkmc_test::FrameBytes;
using hvkmc_test::HelloBytes;
using hvkmc_test::TlsTestClient;

namespace {

constexpr size_t kMiB = 1024 * 1024;

// The centre's bound on handler threads of peers' connections, and on their posts and
// call-backs (CenterSettings' defaults).
constexpr int kHandlerThreads = 64;
constexpr int kEventThreads = 16;

std::string Mib(size_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
    return text;
}

// A task call packet of a console function whose one output record asks for `room` bytes.
std::string TaskPacketAskingFor(uint32_t room)
{
    std::string packet(CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE, '\0');
    auto* p = reinterpret_cast<uint8_t*>(&packet[0]);
    CmdWriteU32(p + CMD_OFF_MAGIC, CMD_MAGIC);
    CmdWriteName(p + CMD_OFF_FUNCTION, u"GetFirstTasks");
    CmdWriteU32(p + CMD_OFF_TOTAL, static_cast<uint32_t>(packet.size()));
    CmdWriteU32(p + CMD_OFF_COUNT, 1);
    uint8_t* record = p + CMD_HEADER_SIZE;
    CmdWriteName(record + CMD_PARAM_OFF_NAME, u"pTasks");
    CmdWriteU32(record + CMD_PARAM_OFF_TYPE, CMD_TYPE_BYTES);
    CmdWriteU32(record + CMD_PARAM_OFF_FLAGS, CMD_FLAG_OUT);
    CmdWriteU32(record + CMD_PARAM_OFF_SIZE, room);
    CmdSealPacket(p, static_cast<uint32_t>(packet.size()));
    return packet;
}

// Waits until the service holds no more descriptors than it did at `figures` (plus slack)
// and its resident memory has stopped falling; the last figures read.
ProcessFigures IdleFigures(ServiceProcess& service, size_t descriptors)
{
    ProcessFigures now = service.Figures();
    hvktest::WaitUntil(
        [&] {
            now = service.Figures();
            return now.descriptors <= descriptors + 2;
        },
        60000, 100);
    // Closed connections are freed on the service's threads a moment after their sockets:
    // up to 15 s on a loaded machine.
    size_t last = 0;
    for (int i = 0; i < 60 && now.residentBytes != last; ++i) {
        last = now.residentBytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        now = service.Figures();
    }
    return now;
}

// Sets this process's soft limit of descriptors (its children inherit it); the hard limit
// when soft is 0. The limit before.
rlim_t SetDescriptorLimit(rlim_t soft)
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t was = files.rlim_cur;
    files.rlim_cur = soft == 0 ? files.rlim_max : std::min(soft, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    return was;
}

// The soft and hard limits of descriptors of a process ("Max open files" of its limits).
bool DescriptorLimits(pid_t pid, std::string& soft, std::string& hard)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream words(line.substr(14));
            return static_cast<bool>(words >> soft >> hard);
        }
    }
    return false;
}

}  // namespace

// Payload memory grows with the bytes that arrive: 40 trusted peers (consoles that have
// logged in) each declare 32 MiB and send 64 KiB of it.
TEST(MsgCenterResources, FortyDeclaredPayloadsOf32MiBCostWhatArrived)
{
    ServiceProcess service(49711, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    ASSERT_TRUE(strangers.Ready());
    const ProcessFigures before = service.Figures();

    hvkmc::FrameHeader h;
    h.kind = hvkmc::FRAME_POST;
    h.module = 8;
    h.type = 1;
    h.length = 32 * kMiB;
    uint8_t raw[hvkmc::kHeaderBytes];
    hvkmc::EncodeHeader(h, raw);
    const std::string start = std::string(reinterpret_cast<char*>(raw), sizeof raw) + std::string(64 * 1024, 'p');
    const std::string password = ConsolePassword();
    std::vector<std::unique_ptr<TlsTestClient>> clients;
    std::string why;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(strangers.Make());
        char name[24];
        std::snprintf(name, sizeof name, "{manager}BIGFRAME%02d", i);
        ASSERT_TRUE(Hello(*clients.back(), service.Port(), name, Source(5, 1 + i % 4).c_str(), &why))
            << i << ": " << why;
        ASSERT_TRUE(LogIn(*clients.back(), password, 1, &why)) << i << ": " << why;
    }
    for (auto& client : clients) {
        ASSERT_TRUE(client->Send(start));
    }
    // The frames are taken, not refused: the connections stay open.
    EXPECT_FALSE(clients.front()->WaitClosedByPeer(1));
    EXPECT_FALSE(clients.back()->WaitClosedByPeer(1));
    const ProcessFigures during = service.Figures();
    EXPECT_LT(during.residentBytes, before.residentBytes + 64 * kMiB)
        << "before " << Mib(before.residentBytes) << ", with 40 frames of 32 MiB declared "
        << Mib(during.residentBytes);
    std::printf("40 declared 32 MiB payloads: %s -> %s (peak %s)\n", Mib(before.residentBytes).c_str(),
                Mib(during.residentBytes).c_str(), Mib(during.peakBytes).c_str());
}

// A console that has not logged in asks the task service for calls whose packets want
// 64 MiB of output each; every one is refused, and the service's memory stays.
TEST(MsgCenterResources, TwoHundredRefusedRequestsFor64MiBOutputsCostLittle)
{
    ServiceProcess service(49712, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    auto console = strangers.Make();
    std::string why;
    ASSERT_TRUE(Hello(*console, service.Port(), "{manager}NOLOGIN", Source(5, 10).c_str(), &why)) << why;
    const ProcessFigures before = service.Figures();

    // The most a packet may ask for, less its own header and record head.
    const std::string packet = TaskPacketAskingFor(64 * kMiB - CMD_HEADER_SIZE - CMD_PARAM_HEAD_SIZE);
    std::string requests;
    constexpr int kRequests = 200;
    for (int i = 1; i <= kRequests; ++i) {
        // The reply room a console's centre would ask for: its limit.
        requests += FrameBytes(hvkmc::FRAME_REQUEST, 0, CMD_MODE_TASK, 0, hvkmc::kDefaultMaxPayload, packet,
                               static_cast<uint64_t>(i));
    }
    ASSERT_TRUE(console->Send(requests));
    int refused = 0;
    for (int i = 0; i < kRequests; ++i) {
        hvkmc::FrameHeader h;
        std::string payload;
        do {
            ASSERT_TRUE(console->ReadFrame(h, payload, 120)) << i;
        } while (h.kind == hvkmc::FRAME_KEEPALIVE);
        ASSERT_EQ(h.kind, hvkmc::FRAME_REPLY);
        if (IsKind(h.result, KIND_TASK_NOT_PERMITTED)) {
            ++refused;
        }
    }
    EXPECT_EQ(refused, kRequests);
    const ProcessFigures after = service.Figures();
    EXPECT_LT(after.residentBytes, before.residentBytes + 64 * kMiB)
        << "before " << Mib(before.residentBytes) << ", after " << Mib(after.residentBytes);
    std::printf("200 refused 64 MiB requests: %s -> %s (peak %s before, %s after)\n",
                Mib(before.residentBytes).c_str(), Mib(after.residentBytes).c_str(), Mib(before.peakBytes).c_str(),
                Mib(after.peakBytes).c_str());
}

// 200 connections stop in the middle of a frame; the frame deadline (shortened to 3 s here)
// closes every one of them and the service's descriptors come back.
TEST(MsgCenterResources, TwoHundredStalledFramesAreClosedWithinTheLimit)
{
    ServiceProcess service(49713, Quiet({{"HVK_MC_FRAME_STALL_MS", "3000"},
                                                      {"HVK_MC_KEEPALIVE_MS", "600000"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    const ProcessFigures before = service.Figures();
    const std::string post = FrameBytes(hvkmc::FRAME_POST, 0, 8, 1, 0, std::string(4096, 's'));
    std::vector<std::unique_ptr<TlsTestClient>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(strangers.Make());
        // Consoles and agents' names, stopping in the header or in the payload.
        char name[24];
        std::snprintf(name, sizeof name, i % 2 ? "{manager}STALL%03d" : "STALLED%03d", i);
        std::string why;
        ASSERT_TRUE(Hello(*clients.back(), service.Port(), name, Source(5, 20 + i % 8).c_str(), &why))
            << i << ": " << why;
        ASSERT_TRUE(clients.back()->Send(post.substr(0, i % 3 ? hvkmc::kHeaderBytes + 100 : 20))) << i;
    }
    int closed = 0;
    for (auto& c : clients) {
        // Three seconds after its last byte, and some slack for a loaded computer.
        closed += c->WaitClosedByPeer(30) ? 1 : 0;
    }
    EXPECT_EQ(closed, 200);
    const ProcessFigures after = IdleFigures(service, before.descriptors);
    EXPECT_LE(after.descriptors, before.descriptors + 2);
}

// Connections that come and go by the thousand: the handler threads stay within their
// bound, and once the service is idle its memory is back within 32 MiB of where it started.
// "Where it started" is after a first round of 1,000 cycles, which starts the centre's
// threads and brings the allocator to the blocks that many connections at once take.
TEST(MsgCenterResources, FifteenThousandConnectionsComeAndGo)
{
    // The hello's time is the service's own concern elsewhere: here a handshake the loaded
    // machine makes slow must not count as a cycle lost.
    ServiceProcess service(49714, Quiet({{"HVK_MC_HELLO_MS", "60000"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    const ProcessFigures started = service.Figures();

    // Cycles from kClients clients at once, each from a source address of its own, in
    // batches: a client opens kBatch connections one after the other and then closes them
    // all, so that many connects and disconnects are announced at the same time. Mostly
    // agents' names, some consoles, and some that leave right after the handshake; the
    // names come round again, as those of real peers do.
    constexpr int kClients = 8;
    constexpr int kBatch = 25;
    std::mutex failureLock;
    std::string firstFailure;
    auto cycle = [&](int cycles) {
        std::atomic<int> good{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < kClients; ++t) {
            clients.emplace_back([&, t] {
                const std::string source = Source(5, 40 + t);
                std::vector<std::unique_ptr<TlsTestClient>> open;
                for (int i = t; i < cycles; i += kClients) {
                    const int n = i / kClients;
                    char name[24];
                    std::snprintf(name, sizeof name, n % 10 == 0 ? "{manager}C%dM%d" : "C%dA%d", t, n % kBatch);
                    open.push_back(strangers.Make());
                    std::string why;
                    bool ok = false;
                    if (n % 10 >= 7) {
                        ok = open.back()->Connect(service.Port(), "127.0.0.1", source.c_str());
                        why = open.back()->Failure();
                    } else {
                        ok = Hello(*open.back(), service.Port(), name, source.c_str(), &why);
                    }
                    good += ok ? 1 : 0;
                    if (!ok) {
                        std::lock_guard<std::mutex> hold(failureLock);
                        firstFailure = firstFailure.empty() ? name + std::string(": ") + why : firstFailure;
                    }
                    if (open.size() == kBatch || i + kClients >= cycles) {
                        open.clear();
                    }
                }
            });
        }
        for (auto& c : clients) {
            c.join();
        }
        return good.load();
    };
    ASSERT_EQ(cycle(1000), 1000);
    const ProcessFigures before = IdleFigures(service, started.descriptors);

    std::atomic<bool> cycling{true};
    std::atomic<int> mostThreads{before.threads};
    std::thread sampler([&] {
        while (cycling.load()) {
            ProcessFigures f;
            if (ReadFigures(service.Pid(), f)) {
                mostThreads = std::max(mostThreads.load(), f.threads);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    constexpr int kCycles = 15000;
    const int good = cycle(kCycles);
    cycling = false;
    sampler.join();
    EXPECT_EQ(good, kCycles) << "the first that failed: " << firstFailure;
    const ProcessFigures after = IdleFigures(service, started.descriptors);
    EXPECT_LE(mostThreads.load(), started.threads + kHandlerThreads + kEventThreads);
    EXPECT_LE(after.threads, started.threads + kHandlerThreads + kEventThreads);
    EXPECT_LT(after.residentBytes, before.residentBytes + 32 * kMiB)
        << "before " << Mib(before.residentBytes) << ", idle after " << Mib(after.residentBytes);
    std::printf("15000 cycles: %s at the start, %s after 1000, %s idle after 15000 more; threads %d -> at most %d, %d "
                "idle\n",
                Mib(started.residentBytes).c_str(), Mib(before.residentBytes).c_str(),
                Mib(after.residentBytes).c_str(), started.threads, mostThreads.load(), after.threads);
}

// 2,000 strangers hold connections (some of them trying wrong console logins) while a
// console's wrong login is refused and its right one succeeds. The strangers stay silent;
// the keep-alive period and the time a console may stay without logging in are long here so
// that neither rule closes them first (on a busy machine the 2,000 handshakes can take longer
// than the 60 s a console has, and the first consoles among them were closed before the count).
TEST(MsgCenterResources, AConsoleLogsInWhileTwoThousandStrangersHoldConnections)
{
    // The service starts with a soft limit below what the strangers need and raises it to
    // its hard limit itself; this process takes its hard limit for its side of them.
    const rlim_t was = SetDescriptorLimit(1024);
    ServiceProcess service(49715, Quiet({{"HVK_MC_KEEPALIVE_MS", "600000"}, {"HVK_MC_LOGIN_MS", "600000"}}));
    SetDescriptorLimit(0);
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::string soft, hard;
    ASSERT_TRUE(DescriptorLimits(service.Pid(), soft, hard));
    EXPECT_EQ(soft, hard);
    Strangers strangers;
    const ProcessFigures before = service.Figures();

    auto loginRequest = [](const std::string& password) {
        JsonValue login = JsonValue::object();
        login["user"] = "admin";
        login["password"] = password;
        login["consoleId"] = "RESOURCES";
        login["ppp"] = 1;
        return JsonDump(login);
    };
    const std::u16string wrong = loginRequest("not the password");
    constexpr int kStrangers = 2000;
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<TlsTestClient>> held(kStrangers);
    std::atomic<int> holding{0};
    std::vector<std::thread> connecting;
    for (int t = 0; t < kThreads; ++t) {
        connecting.emplace_back([&, t] {
            for (int i = t; i < kStrangers; i += kThreads) {
                held[i] = strangers.Make();
                char name[24];
                std::snprintf(name, sizeof name, i % 10 ? "HOLD%04d" : "{manager}HOLD%04d", i);
                // Spread over sources, so that no source has many connections before its hello.
                if (!Hello(*held[i], service.Port(), name, Source(6, 1 + i % 50).c_str())) {
                    continue;
                }
                ++holding;
                if (i % 100 == 10) {
                    const std::string body(reinterpret_cast<const char*>(wrong.data()), wrong.size() * 2);
                    held[i]->Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096,
                                             body, 1));
                }
            }
        });
    }
    for (auto& t : connecting) {
        t.join();
    }
    ASSERT_EQ(holding.load(), kStrangers);
    const ProcessFigures held2000 = service.Figures();
    EXPECT_GE(held2000.descriptors, before.descriptors + kStrangers);

    hvktest::TempFolder consoleFolder;
    auto* console = new hvkmc::MsgCenter();
    hvkmc::CenterSettings settings;
    settings.role = hvkmc::CenterRole::Console;
    settings.dataFolder = consoleFolder.Path();
    ASSERT_EQ(console->InitWithSettings(settings), 0u);
    NETHOSTID peer{};
    uint64_t conn = 0;
    ASSERT_EQ(console->Connect(u"127.0.0.1", service.Port(), &peer, &conn), 0u);
    auto login = [&](const std::u16string& text, uint64_t& code) {
        char16_t reply[2048] = {};
        uint32_t replyBytes = sizeof reply;
        RESULT64 r = console->SendSyncMsgTo(NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, conn, text.c_str(),
                                            static_cast<uint32_t>(text.size() * 2), reply, &replyBytes, 120);
        JsonValue doc;
        code = 0xdeadbeef;
        if (r == 0 && JsonParseBytes(doc, reply, replyBytes)) {
            JsonMemberUInt64(doc, u"ErrorCode", code);
        }
        return r;
    };
    uint64_t code = 0;
    EXPECT_EQ(login(wrong, code), 0u);
    EXPECT_NE(code, 0u);
    const std::string password = Utf16ToUtf8(hvkos::IniReadString(hvktest::BinFolder() + "/HVKDB.ini",
                                                                   u"ConsoleAccount", u"DefaultPassword", u""));
    EXPECT_EQ(login(loginRequest(password), code), 0u);
    EXPECT_EQ(code, 0u);
    std::printf("2000 strangers: %s -> %s, %zu -> %zu descriptors, %d threads\n",
                Mib(before.residentBytes).c_str(), Mib(held2000.residentBytes).c_str(), before.descriptors,
                held2000.descriptors, held2000.threads);
    console->Stop();
    console->Release();
    SetDescriptorLimit(was);
}
