// What a stranger can make a real hvk-service spend before anything vouches for it: a peer
// that names itself (a console that has not logged in, an agent-like id nobody pinned) is
// held to the small limits, its refused calls cost no more than their bytes, it cannot
// stay for good, cannot write files, cannot crowd out a console's login and cannot hold a
// lease token. Figures come from /proc, with margins wide enough for a loaded computer.
//
// Sources 127.0.71.x and 127.0.72.x, announcement ports 49761-49769: this program's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

using namespace res_e2e;
using hvkmc_test::FrameBytes;
using hvkmc_test::TlsTestClient;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kBlock = 71;  // 127.0.71.x

// A "CheckUpdates" packet naming pc, with an output record that asks for room bytes.
std::string CheckUpdatesAskingFor(const std::u16string& pc, uint32_t room)
{
    const uint32_t total = CMD_HEADER_SIZE + 2 * CMD_PARAM_HEAD_SIZE + sizeof(NETHOSTID);
    std::string packet(total, '\0');
    auto* p = reinterpret_cast<uint8_t*>(&packet[0]);
    CmdWriteU32(p + CMD_OFF_MAGIC, CMD_MAGIC);
    CmdWriteName(p + CMD_OFF_FUNCTION, u"CheckUpdates");
    CmdWriteU32(p + CMD_OFF_TOTAL, total);
    CmdWriteU32(p + CMD_OFF_COUNT, 2);
    uint8_t* id = p + CMD_HEADER_SIZE;
    CmdWriteName(id + CMD_PARAM_OFF_NAME, u"PCID");
    CmdWriteU32(id + CMD_PARAM_OFF_TYPE, CMD_TYPE_RECORD);
    CmdWriteU32(id + CMD_PARAM_OFF_FLAGS, CMD_FLAG_IN);
    CmdWriteU32(id + CMD_PARAM_OFF_SIZE, sizeof(NETHOSTID));
    for (size_t i = 0; i < pc.size() && i < 39; ++i) {
        id[CMD_PARAM_HEAD_SIZE + 2 * i] = static_cast<uint8_t>(pc[i] & 0xff);
        id[CMD_PARAM_HEAD_SIZE + 2 * i + 1] = static_cast<uint8_t>(pc[i] >> 8);
    }
    uint8_t* out = id + CMD_PARAM_HEAD_SIZE + sizeof(NETHOSTID);
    CmdWriteName(out + CMD_PARAM_OFF_NAME, u"pTaskCheck");
    CmdWriteU32(out + CMD_PARAM_OFF_TYPE, CMD_TYPE_RECORD);
    CmdWriteU32(out + CMD_PARAM_OFF_FLAGS, CMD_FLAG_OUT);
    CmdWriteU32(out + CMD_PARAM_OFF_SIZE, room);
    CmdSealPacket(p, total);
    return packet;
}

// Every file below folder (but the log files) with its size and change time.
void Snapshot(const std::string& folder, std::map<std::string, std::string>& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "Logs" || name == "service.log") {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Snapshot(path, out);
        } else {
            out[path] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
        }
    }
    closedir(dir);
}

// ---------------------------------------------------------------- the table

struct StrangerKind {
    const char* what;
    const char* name;  // the hello's name, numbered per connection
};

const StrangerKind kKinds[] = {
    {"a console that has not logged in", "{manager}NOLOGIN%03d"},
    {"an agent-like id nobody pinned", "UNPINNED%03d"},
};

class StrangerTable : public ::testing::TestWithParam<StrangerKind> {
protected:
    std::string Name(int i) const
    {
        char name[40];
        std::snprintf(name, sizeof name, GetParam().name, i);
        return name;
    }
};

// A stranger's frame of 1 MiB closes its connection: the small limit holds whatever name
// it gave.
TEST_P(StrangerTable, AOneMebibyteFrameClosesItsConnection)
{
    ServiceProcess service(49761, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    auto client = strangers.Make();
    std::string why;
    ASSERT_TRUE(Hello(*client, service.Port(), Name(1), Source(kBlock, 1).c_str(), &why)) << why;
    const std::string post = FrameBytes(hvkmc::FRAME_POST, 0, NODE_MODULE_ID, 24, 0, std::string(kMiB, '['));
    client->Send(post);
    EXPECT_TRUE(client->WaitClosedByPeer(30)) << GetParam().what << " may send 1 MiB in one frame";
}

// 200 "CheckUpdates" that declare 64 MiB of output, 1 KiB each on the wire, from 20
// connections: all refused, for less than 64 MiB of memory and 2 seconds of the service's
// processor time.
TEST_P(StrangerTable, TwoHundredCheckUpdatesDeclaring64MiBCostLittle)
{
    ServiceProcess service(49762, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    constexpr int kConnections = 20;
    constexpr int kEach = 10;
    std::vector<std::unique_ptr<TlsTestClient>> clients;
    std::string why;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(strangers.Make());
        ASSERT_TRUE(Hello(*clients.back(), service.Port(), Name(i), Source(kBlock, 10 + i % 4).c_str(), &why))
            << i << ": " << why;
    }
    const ProcessFigures before = service.Figures();
    for (int i = 0; i < kConnections; ++i) {
        const std::string packet =
            CheckUpdatesAskingFor(Utf8ToUtf16(Name(i)), 64 * kMiB - 4096 - CMD_HEADER_SIZE);
        std::string frames;
        for (int k = 1; k <= kEach; ++k) {
            frames += FrameBytes(hvkmc::FRAME_REQUEST, 0, CMD_MODE_TASK, 0, hvkmc::kDefaultMaxPayload, packet,
                                 static_cast<uint64_t>(k));
        }
        ASSERT_TRUE(clients[i]->Send(frames));
    }
    int refused = 0;
    for (auto& client : clients) {
        for (int k = 0; k < kEach; ++k) {
            hvkmc::FrameHeader h;
            std::string payload;
            if (!ReadAnswer(*client, h, payload, 120)) {
                break;
            }
            refused += h.kind == hvkmc::FRAME_REPLY && h.result != 0 ? 1 : 0;
        }
    }
    const ProcessFigures after = service.Figures();
    EXPECT_EQ(refused, kConnections * kEach);
    EXPECT_LT(after.peakBytes, before.residentBytes + 64 * kMiB)
        << GetParam().what << ": " << before.residentBytes / kMiB << " MiB before, peak " << after.peakBytes / kMiB
        << " MiB";
    EXPECT_LT(after.cpuSeconds - before.cpuSeconds, 2.0) << GetParam().what;
    std::printf("%s: 200 CheckUpdates of 64 MiB declared: RSS %zu -> %zu MiB (peak %zu), CPU %.2f s\n",
                GetParam().what, before.residentBytes / kMiB, after.residentBytes / kMiB, after.peakBytes / kMiB,
                after.cpuSeconds - before.cpuSeconds);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StrangerTable, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<StrangerKind>& info) {
                             return std::string(info.param.name[0] == '{' ? "Console" : "AgentLikeId");
                         });

// ---------------------------------------------------------------- one behaviour each

// Consoles that say hello and then only send their own keep-alives are closed at the login
// deadline (15 s here; each sends a keep-alive every 500 ms, so many of them come before it),
// while a console that logged in stays. The service's keep-alive period is 5 s:
// a peer is silent only after 15 s without a frame, so that a loaded machine, which may
// leave this program or the service's io thread unscheduled for seconds, does not close the
// console that logged in (it sends every 300 ms) before its second login.
TEST(Strangers, KeepAliveOnlyConsolesAreClosedAtTheLoginDeadline)
{
    ServiceProcess service(49763, Quiet({{"HVK_MC_LOGIN_MS", "15000"}, {"HVK_MC_KEEPALIVE_MS", "5000"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    std::string why;
    std::vector<std::unique_ptr<TlsTestClient>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(strangers.Make());
        ASSERT_TRUE(Hello(*idle.back(), service.Port(), "{manager}IDLE" + std::to_string(i),
                          Source(kBlock, 20).c_str(), &why))
            << i << ": " << why;
    }
    auto console = strangers.Make();
    ASSERT_TRUE(Hello(*console, service.Port(), "{manager}REAL", Source(kBlock, 21).c_str(), &why)) << why;
    ASSERT_TRUE(LogIn(*console, ConsolePassword(), 1, &why)) << why;

    // Each TLS session is used by one thread only: every idle console, in a thread of its own,
    // sends a keep-alive every 500 ms until a send fails (the service closed it: its reset
    // has come back); the console that logged in sends every 300 ms, in another.
    const std::string frame = FrameBytes(hvkmc::FRAME_KEEPALIVE, 0, 0, 0, 0, std::string());
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> closedAfter(idle.size(), -1.0);
    std::vector<std::thread> idleThreads;
    for (size_t i = 0; i < idle.size(); ++i) {
        idleThreads.emplace_back([&, i] {
            while (seconds() < 90) {
                if (!idle[i]->Send(frame)) {
                    closedAfter[i] = seconds();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
    }
    std::atomic<bool> keeping{true};
    std::thread consoleKeepAlive([&] {
        while (keeping.load()) {
            console->Send(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    for (auto& t : idleThreads) {
        t.join();
    }
    keeping = false;
    consoleKeepAlive.join();
    for (size_t i = 0; i < idle.size(); ++i) {
        EXPECT_GE(closedAfter[i], 0.0) << "the idle console " << i << " was still open after 90 s";
    }
    // The console that logged in is still served, past the deadline.
    EXPECT_TRUE(LogIn(*console, ConsolePassword(), 2, &why))
        << why << " (" << seconds() << " s after the first login, the idle consoles closed by then)";
}

// 100 consoles' hellos (new names, no login) change no file of the service, in its data
// folder or beside its program.
TEST(Strangers, HundredConsoleHellosChangeNoFile)
{
    ServiceProcess service(49764, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    // One console's hello first: what any connection sets up once is not counted.
    std::string why;
    {
        auto first = strangers.Make();
        ASSERT_TRUE(Hello(*first, service.Port(), "{manager}WARMUP", Source(kBlock, 30).c_str(), &why)) << why;
    }
    std::map<std::string, std::string> before, after;
    Snapshot(service.Folder(), before);
    Snapshot(hvktest::BinFolder() + "/uxmeter", before);
    for (int i = 0; i < 100; ++i) {
        auto client = strangers.Make();
        ASSERT_TRUE(Hello(*client, service.Port(), "{manager}HELLO" + std::to_string(::getpid()) + "X" +
                                                       std::to_string(i),
                          Source(kBlock, 31 + i % 8).c_str(), &why))
            << i << ": " << why;
    }
    Snapshot(service.Folder(), after);
    Snapshot(hvktest::BinFolder() + "/uxmeter", after);
    for (const auto& file : after) {
        auto was = before.find(file.first);
        EXPECT_TRUE(was != before.end() && was->second == file.second) << file.first << " changed";
    }
    EXPECT_EQ(after.size(), before.size());
}

// One source address holds at most 64 connections that said hello and are not trusted.
TEST(Strangers, AnAddressHoldsAtMostSixtyFourUntrustedConnections)
{
    ServiceProcess service(49765, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    std::vector<std::unique_ptr<TlsTestClient>> clients;
    int admitted = 0;
    std::string why;
    std::string firstRefusal;
    for (int i = 0; i < 70; ++i) {
        clients.push_back(strangers.Make());
        if (Hello(*clients.back(), service.Port(), "CROWD" + std::to_string(i), Source(kBlock, 40).c_str(), &why)) {
            ++admitted;
        } else if (firstRefusal.empty()) {
            firstRefusal = "connection " + std::to_string(i) + ": " + why;
        }
    }
    EXPECT_EQ(admitted, 64) << "the first refused: " << firstRefusal;
    // Another address is not held up by it.
    auto other = strangers.Make();
    EXPECT_TRUE(Hello(*other, service.Port(), "{manager}OTHER", Source(kBlock, 41).c_str(), &why)) << why;
}

// Wrong logins whose answers the throttle holds back: a connection past a few held answers,
// and an address past a few more, is closed rather than held in memory.
TEST(Strangers, HeldBackLoginAnswersAreBoundedPerConnectionAndAddress)
{
    ServiceProcess service(49766, Quiet({{"HVK_LOGIN_WAIT_MS", "20000,20000"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    const std::string wrong = LoginPayload("not the password");
    std::vector<std::unique_ptr<TlsTestClient>> clients;
    std::string why;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(strangers.Make());
        ASSERT_TRUE(Hello(*clients.back(), service.Port(), "{manager}GUESS" + std::to_string(i),
                          Source(kBlock, 50).c_str(), &why))
            << i << ": " << why;
        std::string burst;
        for (int k = 1; k <= 12; ++k) {
            burst += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096, wrong,
                                static_cast<uint64_t>(k));
        }
        ASSERT_TRUE(clients.back()->Send(burst));
    }
    // Each would otherwise wait 20 s for every held answer, and stay.
    int closed = 0;
    for (auto& c : clients) {
        closed += c->WaitClosedByPeer(15) ? 1 : 0;
    }
    EXPECT_EQ(closed, 10);
}

// A frame that trickles in, a byte at a time but never stopping long enough for the stall
// rule (2 s here), is closed once it falls below the minimum rate (2,000 bytes a second
// here: 20,000 bytes are due within 10 s).
TEST(Strangers, ATricklingFrameIsClosedAtTheMinimumRate)
{
    ServiceProcess service(49767, Quiet({{"HVK_MC_FRAME_STALL_MS", "2000"}, {"HVK_MC_FRAME_MIN_RATE", "2000"},
                                         {"HVK_MC_KEEPALIVE_MS", "600000"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    auto client = strangers.Make();
    std::string why;
    ASSERT_TRUE(Hello(*client, service.Port(), "TRICKLE01", Source(kBlock, 60).c_str(), &why)) << why;
    const std::string frame = FrameBytes(hvkmc::FRAME_POST, 0, 8, 1, 0, std::string(20000, 't'));
    // A byte every 250 ms until the service has closed the connection (a write fails).
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    bool closed = false;
    for (size_t i = 0; i < frame.size() && elapsed() < std::chrono::seconds(60); ++i) {
        if (!client->Send(frame.substr(i, 1))) {
            closed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
    EXPECT_TRUE(closed) << "a frame trickling for " << seconds << " s stays open";
    EXPECT_LT(seconds, 45) << "closed only after " << seconds << " s";
}

// Under a descriptor limit of 300, 290 strangers from many addresses fill what they can;
// a console still connects and logs in (the oldest stranger makes room).
TEST(Strangers, AConsoleLogsInWhileStrangersFillTheDescriptors)
{
    ServiceProcess service(49768, Quiet({{"HVK_MC_KEEPALIVE_MS", "600000"}}),
                           {"/bin/sh", "-c", "ulimit -n 300 && exec \"$0\""});
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    std::vector<std::unique_ptr<TlsTestClient>> held;
    for (int i = 0; i < 290; ++i) {
        held.push_back(strangers.Make());
        Hello(*held.back(), service.Port(), i % 2 ? "{manager}FILL" + std::to_string(i) : "FILL" + std::to_string(i),
              Source(72, 1 + i % 20).c_str());
    }
    hvktest::TempFolder consoleFolder;
    auto* console = new hvkmc::MsgCenter();
    hvkmc::CenterSettings settings;
    settings.role = hvkmc::CenterRole::Console;
    settings.dataFolder = consoleFolder.Path();
    settings.sourceAddress = Source(72, 100);
    ASSERT_EQ(console->InitWithSettings(settings), 0u);
    NETHOSTID peer{};
    uint64_t conn = 0;
    RESULT64 connected = console->Connect(u"127.0.0.1", service.Port(), &peer, &conn);
    EXPECT_EQ(connected, 0u);
    uint64_t code = 1;
    if (connected == 0) {
        const std::string body = LoginPayload(ConsolePassword());
        char16_t reply[2048] = {};
        uint32_t replyBytes = sizeof reply;
        EXPECT_EQ(console->SendSyncMsgTo(NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, conn, body.data(),
                                         static_cast<uint32_t>(body.size()), reply, &replyBytes, 60),
                  0u);
        JsonValue doc;
        if (JsonParseBytes(doc, reply, replyBytes)) {
            JsonMemberUInt64(doc, u"ErrorCode", code);
        }
    }
    EXPECT_EQ(code, 0u);
    console->Stop();
    console->Release();
}

// A peer that only named itself takes no lease token (module 50): the service answers 0.
TEST(Strangers, ANameNobodyPinnedTakesNoLeaseToken)
{
    ServiceProcess service(49769, Quiet({}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    auto client = strangers.Make();
    const std::u16string name = u"TOKENTAKER01";
    std::string why;
    ASSERT_TRUE(Hello(*client, service.Port(), Utf16ToUtf8(name), Source(kBlock, 70).c_str(), &why)) << why;
    // command | caller (80 bytes) | name length | name with its terminator
    const std::u16string token = u"backup-share";
    std::string request(4 + 80 + 4, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        request[4 + 2 * i] = static_cast<char>(name[i]);
    }
    const uint32_t length = static_cast<uint32_t>((token.size() + 1) * 2);
    std::memcpy(&request[84], &length, 4);
    request.append(reinterpret_cast<const char*>(token.c_str()), length);
    ASSERT_TRUE(client->Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, 50, 0, 4, request, 1)));
    hvkmc::FrameHeader h;
    std::string payload;
    ASSERT_TRUE(ReadAnswer(*client, h, payload, 30));
    ASSERT_EQ(payload.size(), 4u);
    int32_t answer = -1;
    std::memcpy(&answer, payload.data(), 4);
    EXPECT_EQ(answer, 0);
}

}  // namespace
