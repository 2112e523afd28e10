// Whom a managed computer takes for its server and its backup program, with real processes
// on loopback: two console services with keys of their own, a fresh hvk-agent for every
// case, and strangers played by this program (in-process centres, each with its own key).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "AgentSystem.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "FrameFormat.h"
#include "TlsTestClient.h"
#include "TrustPeers.h"
#include "server/LoginThrottle.h"
#include "cmd/CmdRequest.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvkos/IniFile.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IUIRemoteDiskMgr.h"

using namespace trust_e2e;

namespace {

// Addresses 127.0.0.79-.89 and ports from 47300 are this program's: the services on .80
// and .81, one computer per case from .82 (and .79), strangers on .88, consoles on .89. The ports
// move up by 20 when one is held (they lie in the system's ephemeral range).
constexpr uint16_t kFirstPort = 47300;
constexpr int kPortAttempts = 5;
constexpr uint16_t kAnnouncePort = 47398;
constexpr const char* kServiceA = "127.0.0.80";
constexpr const char* kServiceB = "127.0.0.81";
constexpr const char* kStrangerAddress = "127.0.0.88";
constexpr const char* kConsoleAddress = "127.0.0.89";
// Every wait ends on its event; this only bounds a failure, and a loaded machine has been
// seen to take over 30 s to start a service.
constexpr int kWaitMs = 120000;
constexpr const char* kCheckInLine = "CClientNodeMgr::CheckAuth, Host ID";

class TrustSystem : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    std::string missing;
    std::string broken;
    std::unique_ptr<hvktest::TempFolder> root;
    std::string bin;
    std::string namesFile;
    std::u16string consolePassword;
    std::unique_ptr<Service> serviceA;
    std::unique_ptr<Service> serviceB;
    std::unique_ptr<Console> consoleA;
    std::unique_ptr<Console> consoleB;
    uint16_t agentPort = 0;
};

TrustSystem* g_system = nullptr;

void TrustSystem::SetUp()
{
    root = std::make_unique<hvktest::TempFolder>("h9-agent-trust-");
    bin = agente2e::BinFolder();
    for (const char* file : {"hvk-service", "hvk-agent", "hvk-account", "NodeMgr.so", "HVKInit.so", "HVKDB.so",
                             "DeskDB.so", "HVKTaskAgent.so", "NetWire.so", "PushInstall.so"}) {
        if (access((bin + "/" + file).c_str(), R_OK) != 0) {
            missing = std::string(file) + " is not built";
            return;
        }
    }
    const std::string r = root->Path();
    namesFile = r + "/names.ini";
    std::string names = "[names]\nHVK-TRUST-A=127.0.0.80\nHVK-TRUST-B=127.0.0.81\n";
    for (int i = 82; i <= 87; ++i) {
        names += "TRUST" + std::to_string(i) + "=127.0.0." + std::to_string(i) + "\n";
    }
    agente2e::WriteTextFile(namesFile, names);
    consolePassword = hvkos::IniReadString(bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u"");
    // The services keep no tasks: a task service would rightly withdraw the task this
    // program plants on a computer (it never deployed it).
    const std::string modules = r + "/service-modules";
    std::error_code ec;
    bool linked = hvktest::LinkModules(bin, modules);
    std::filesystem::remove(modules + "/HVKTaskSvr.so", ec);
    std::filesystem::create_symlink(bin + "/HVKDB.ini", modules + "/HVKDB.ini", ec);
    if (!linked || ec) {
        broken = "the services' module folder could not be made";
        return;
    }
    serviceA = std::make_unique<Service>(r, "HVK-TRUST-A", kServiceA);
    serviceB = std::make_unique<Service>(r, "HVK-TRUST-B", kServiceB);
    bool up = false;
    for (int attempt = 0; attempt < kPortAttempts && !up; ++attempt) {
        const uint16_t base = static_cast<uint16_t>(kFirstPort + attempt * 20);
        agentPort = static_cast<uint16_t>(base + 2);
        up = serviceA->Start(bin, modules, namesFile, base, agentPort, kAnnouncePort) &&
             serviceB->Start(bin, modules, namesFile, static_cast<uint16_t>(base + 4), agentPort, kAnnouncePort);
        if (!up) {
            serviceA->Stop();
            serviceB->Stop();
        }
    }
    if (!up) {
        broken = "the services did not start: " + serviceA->Log() + serviceB->Log();
        return;
    }
    consoleA = std::make_unique<Console>(*serviceA, kConsoleAddress);
    consoleB = std::make_unique<Console>(*serviceB, kConsoleAddress);
    for (Console* console : {consoleA.get(), consoleB.get()}) {
        const std::string why = console->Login(consolePassword);
        if (!why.empty()) {
            broken = why;
            return;
        }
    }
}

void TrustSystem::TearDown()
{
    consoleA.reset();
    consoleB.reset();
    if (serviceA) {
        serviceA->Stop();
    }
    if (serviceB) {
        serviceB->Stop();
    }
    root.reset();
}

NETHOSTID IdOf(const std::string& text)
{
    NETHOSTID id{};
    const std::u16string wide = Utf8ToUtf16(text);
    std::copy(wide.begin(), wide.begin() + std::min<size_t>(wide.size(), 39), id.id);
    return id;
}

// One managed computer of a case.
class Computer {
public:
    explicit Computer(int number)
    {
        const std::string n = std::to_string(number);
        spec = {g_system->root->Path() + "/computer" + n, "127.0.0." + n, "TRUST" + n, "TRUSTLAN", "Windows 10 Pro",
                "13.0", "backup" + n, "Pass-" + n + "-Trust"};
    }
    ~Computer() { process.Stop(); }

    bool Start()
    {
        if (!agente2e::PrepareAgent(spec, kAnnouncePort, g_system->bin)) {
            return false;
        }
        const std::string log = spec.folder + "/agent.log";
        // Every run appends to the log: this one adds a "running;" line.
        auto runs = [&log] {
            const std::string text = hvktest::ReadTextFile(log);
            size_t count = 0;
            for (size_t at = text.find("running;"); at != std::string::npos; at = text.find("running;", at + 1)) {
                ++count;
            }
            return count;
        };
        const size_t before = runs();
        std::map<std::string, std::string> env =
            agente2e::AgentEnvironment(spec, g_system->agentPort, g_system->namesFile, g_system->bin);
        // The cases' guessers come from one address as fast as they can: the agent's rate
        // for an address is lifted, so that what stays behind it (the joins' throttle, the
        // refusal lines) is what the cases see.
        env["HVK_MC_ADDRESS_RATE"] = "1000000";
        env["HVK_MC_ADDRESS_BURST"] = "1000000";
        if (!process.Start({g_system->bin + "/hvk-agent"}, env, log)) {
            return false;
        }
        return agente2e::WaitUntil([&] { return runs() > before || !process.Running(); }, kWaitMs) &&
               process.Running();
    }
    std::string Log() const { return hvktest::ReadTextFile(spec.folder + "/agent.log"); }
    std::string Product() const { return agente2e::ProductFolder(spec.folder); }
    std::string ServerIp() const { return ReadIni(Product() + "/ServerInfo.ini", u"Server", u"ip"); }
    std::string Pin() const { return ReadIni(Product() + "/ServerPin.ini", u"Server", u"Fingerprint"); }
    std::string LocalDb() const { return Product() + "/LOCAL.DB"; }
    size_t CheckIns() const { return CountLogLines(Product(), kCheckInLine); }
    // More check-ins than before reach the server.
    bool KeepsCheckingIn(size_t before) const
    {
        return agente2e::WaitUntil([&] { return CheckIns() >= before + 3; }, kWaitMs);
    }

    // Added by the console of that service; the join's code.
    uint64_t AddTo(Console& console)
    {
        return console.Add(spec.address, g_system->agentPort, spec.account, spec.password, hostId);
    }
    bool ReadyAt(Console& console)
    {
        return agente2e::WaitUntil(
            [&] {
                JsonValue host = console.Host(hostId);
                return host.is_object() && host.value("netstate", -1) == 0;
            },
            kWaitMs);
    }

    agente2e::AgentSpec spec;
    agente2e::Process process;
    std::string hostId;
};

// What a stranger sends to a bound computer: a task removal, an account check and a
// forget. None of them may be served; the results of the calls are returned for the log.
void SendStrangersRequests(TestPeer& peer, uint64_t connection, Computer& computer)
{
    const NETHOSTID agent = IdOf(computer.hostId);
    const NETHOSTID task = IdOf("TRUST-TASK-1");
    const bool removeImages = false;
    CCmdTarget tasks(peer.Centre(), CMD_MODE_TASK, &agent, &agent, true);
    EXPECT_NE(tasks.Call(u"RemoveTask", CCmdArg(u"TaskID", task, CMD_FLAG_IN),
                         CCmdArg(u"bRemoveImages", removeImages, CMD_FLAG_IN)),
              0u);
    JsonValue probe = JsonValue::object();
    probe["HostId"] = computer.hostId;
    probe["UserName"] = computer.spec.account;
    probe["Password"] = computer.spec.password;
    JsonValue answer;
    const RESULT64 r = peer.Send(connection, 30, probe, answer);
    EXPECT_FALSE(r == 0 && answer.is_object() && answer.value("ErrorCode", uint64_t{1}) == 0)
        << "the account check answered a stranger";
    EXPECT_EQ(peer.Centre()->PostMsg(5, 26, &agent, &agent, nullptr, 0), 0u);
}

// The computer is still bound to service A as it was.
void ExpectStillBoundToA(Computer& computer, const std::string& pinA)
{
    EXPECT_EQ(computer.ServerIp(), kServiceA);
    EXPECT_EQ(ReadIni(computer.Product() + "/ServerInfo.ini", u"Server", u"status"), "0");
    EXPECT_EQ(computer.Pin(), pinA);
    EXPECT_TRUE(computer.ReadyAt(*g_system->consoleA));
}

// ---- the cases ---------------------------------------------------------------------------

void OtherKeyServerChangesNothing(Computer& computer)
{
    ASSERT_EQ(computer.AddTo(*g_system->consoleA), 0u) << computer.Log();
    const std::string pinA = g_system->serviceA->Fingerprint();
    ASSERT_EQ(computer.Pin(), pinA);
    ASSERT_TRUE(InsertTask(computer.LocalDb(), "TRUST-TASK-1"));

    // A "{server}" peer with its own key is a join candidate only: nothing else reaches
    // the agent. A LAN peer under another name is not refused at the hello, but the agent
    // serves it nothing either.
    CountingHandler* strangersNode = new CountingHandler(5);
    TestPeer stranger(hvkmc::CenterRole::Server, kStrangerAddress, "", strangersNode);
    ASSERT_TRUE(stranger.Ready());
    uint64_t link = 0;
    ASSERT_EQ(stranger.Connect(computer.spec.address, g_system->agentPort, link), 0u);
    const size_t before = computer.CheckIns();
    SendStrangersRequests(stranger, link, computer);
    TestPeer lan(hvkmc::CenterRole::Console, kStrangerAddress, "", nullptr);
    uint64_t lanLink = 0;
    if (lan.Ready() && lan.Connect(computer.spec.address, g_system->agentPort, lanLink) == 0) {
        SendStrangersRequests(lan, lanLink, computer);
    }

    // Refused over and over, a stranger's requests add a line for the first refusal of each
    // kind from its address and one per thousand after it, not one each.
    if (lanLink != 0) {
        const NETHOSTID agent = IdOf(computer.hostId);
        CCmdTarget tasks(lan.Centre(), CMD_MODE_TASK, &agent, &agent, true);
        JsonValue probe = JsonValue::object();
        probe["HostId"] = computer.hostId;
        JsonValue answer;
        ASSERT_EQ(lan.Send(lanLink, 30, probe, answer), 0u);
        const bool removeImages = false;
        const RESULT64 taskRefusal = tasks.Call(u"RemoveTask", CCmdArg(u"TaskID", IdOf("TRUST-TASK-1"), CMD_FLAG_IN),
                                                CCmdArg(u"bRemoveImages", removeImages, CMD_FLAG_IN));
        const uint64_t joinRefusal = answer.value("ErrorCode", uint64_t{0});
        const auto listDisks = [&] {
            const std::u16string body = u"{}";
            char16_t reply[256] = {};
            uint32_t replyBytes = sizeof reply;
            lan.Centre()->SendSyncMsgTo(REMOTEDISK_MODULE, REMOTEDISK_FIND_FIRST, lanLink, body.data(),
                                        static_cast<uint32_t>(body.size() * 2), reply, &replyBytes, 30);
            JsonValue doc;
            uint64_t code = 0;
            if (JsonParseBytes(doc, reply, replyBytes)) {
                JsonMemberUInt64(doc, u"ErrorCode", code);
            }
            return code;
        };
        const uint64_t diskRefusal = listDisks();
        ASSERT_NE(taskRefusal, 0u);
        ASSERT_NE(joinRefusal, 0u);
        ASSERT_NE(diskRefusal, 0u);
        const auto lines = [&](uint64_t code) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(code));
            return CountLogLines(computer.Product(), text);
        };
        const size_t tasksBefore = lines(taskRefusal), checksBefore = lines(joinRefusal);
        const size_t disksBefore = lines(diskRefusal);
        for (int i = 0; i < 1100; ++i) {
            tasks.Call(u"RemoveTask", CCmdArg(u"TaskID", IdOf("TRUST-TASK-1"), CMD_FLAG_IN),
                       CCmdArg(u"bRemoveImages", removeImages, CMD_FLAG_IN));
            lan.Send(lanLink, 30, probe, answer);
            listDisks();
        }
        EXPECT_LE(lines(taskRefusal), tasksBefore + 2) << "1,100 refused task calls";
        EXPECT_LE(lines(joinRefusal), checksBefore + 2) << "1,100 refused account checks";
        EXPECT_LE(lines(diskRefusal), disksBefore + 2) << "1,100 refused disk listings";
    }

    EXPECT_TRUE(computer.KeepsCheckingIn(before)) << "the agent no longer checks in";
    EXPECT_EQ(strangersNode->Calls(), 0) << "the stranger was taken for the server";
    EXPECT_TRUE(HasTask(computer.LocalDb(), "TRUST-TASK-1")) << "a stranger's RemoveTask was served";
    ExpectStillBoundToA(computer, pinA);
    strangersNode->Release();
}

void JoinPinForgetJoinAnother(Computer& computer)
{
    ASSERT_EQ(computer.AddTo(*g_system->consoleA), 0u) << computer.Log();
    EXPECT_EQ(computer.Pin(), g_system->serviceA->Fingerprint());
    EXPECT_EQ(computer.ServerIp(), kServiceA);
    ASSERT_TRUE(computer.ReadyAt(*g_system->consoleA));

    ASSERT_EQ(g_system->consoleA->Delete(computer.hostId), 0u);
    EXPECT_TRUE(agente2e::WaitUntil([&] { return computer.ServerIp() == "<none>" && computer.Pin() == "<no file>"; },
                                    kWaitMs))
        << "the forget left " << computer.ServerIp() << " / " << computer.Pin();

    ASSERT_EQ(computer.AddTo(*g_system->consoleB), 0u) << computer.Log();
    EXPECT_EQ(computer.Pin(), g_system->serviceB->Fingerprint());
    EXPECT_EQ(computer.ServerIp(), kServiceB);
    EXPECT_TRUE(computer.ReadyAt(*g_system->consoleB));
}

void JoinByAnotherServiceReplacesThePin(Computer& computer)
{
    ASSERT_EQ(computer.AddTo(*g_system->consoleA), 0u) << computer.Log();
    ASSERT_EQ(computer.Pin(), g_system->serviceA->Fingerprint());
    ASSERT_TRUE(computer.ReadyAt(*g_system->consoleA));
    const std::string idAtA = computer.hostId;

    ASSERT_EQ(computer.AddTo(*g_system->consoleB), 0u) << computer.Log();
    EXPECT_EQ(computer.Pin(), g_system->serviceB->Fingerprint());
    EXPECT_NE(computer.Pin(), g_system->serviceA->Fingerprint());
    EXPECT_EQ(computer.ServerIp(), kServiceB);
    EXPECT_TRUE(computer.ReadyAt(*g_system->consoleB));
    // The replaced service lost the computer's link and gets no new one.
    EXPECT_TRUE(agente2e::WaitUntil(
        [&] {
            JsonValue host = g_system->consoleA->Host(idAtA);
            return host.is_object() && host.value("netstate", 0) == static_cast<int>(HOSTSTATE_OFFLINE);
        },
        kWaitMs));
    const size_t before = computer.CheckIns();
    EXPECT_TRUE(computer.KeepsCheckingIn(before));
    EXPECT_EQ(computer.ServerIp(), kServiceB);
}

// A join (module 5 type 7) of the computer's account with a wrong password, from a
// server of that name.
JsonValue WrongJoin(const Computer& computer, const std::string& server)
{
    JsonValue join = JsonValue::object();
    join["ip"] = computer.spec.address;
    join["user"] = computer.spec.account;
    join["password"] = "Not-The-Password";
    join["serverPort"] = 47399;
    join["serverName"] = server;
    join["serverID"] = "{server}" + server;
    return join;
}

void StrangersWrongAccountLeavesTheBinding(Computer& computer)
{
    ASSERT_EQ(computer.AddTo(*g_system->consoleA), 0u) << computer.Log();
    const std::string pinA = g_system->serviceA->Fingerprint();
    ASSERT_EQ(computer.Pin(), pinA);
    ASSERT_TRUE(computer.ReadyAt(*g_system->consoleA));

    TestPeer stranger(hvkmc::CenterRole::Server, kStrangerAddress, "", nullptr);
    ASSERT_TRUE(stranger.Ready());
    uint64_t link = 0;
    ASSERT_EQ(stranger.Connect(computer.spec.address, g_system->agentPort, link), 0u);
    const JsonValue join = WrongJoin(computer, "STRANGER");
    JsonValue answer;
    const size_t before = computer.CheckIns();
    ASSERT_EQ(stranger.Send(link, 7, join, answer), 0u);
    EXPECT_EQ(answer.value("ErrorCode", uint64_t{0}), 0x17f001cu) << JsonDumpUtf8(answer);
    EXPECT_TRUE(agente2e::WaitUntil([&] { return !stranger.Usable(link); }, kWaitMs))
        << "the refused stranger's connection stays open";

    EXPECT_TRUE(computer.KeepsCheckingIn(before)) << "the agent no longer checks in";
    ExpectStillBoundToA(computer, pinA);
}

// The times of the agent's log lines that hold text, in seconds of the log's clock, in order.
std::vector<double> LogLineTimes(const std::string& productFolder, const std::string& text)
{
    std::vector<double> times;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(productFolder + "/Logs", ec)) {
        if (entry.path().filename().string().rfind("hvk-agent.", 0) != 0) {
            continue;
        }
        std::istringstream lines(hvktest::ReadTextFile(entry.path().string()));
        for (std::string line; std::getline(lines, line);) {
            std::tm at{};
            int millis = 0;
            if (line.find(text) != std::string::npos &&
                std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &at.tm_year, &at.tm_mon, &at.tm_mday, &at.tm_hour,
                            &at.tm_min, &at.tm_sec, &millis) == 7) {
                at.tm_year -= 1900;
                at.tm_mon -= 1;
                times.push_back(static_cast<double>(timegm(&at)) + millis / 1000.0);
            }
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Guessers from one address join with a wrong password for the whole first minute: eight
// connections pipeline 100 wrong joins each at once, and two more guessers send one every
// 200 ms whatever the answers, connecting again whenever the agent has closed them. However
// many joins came and whenever they came, the account is checked at most ten times in that
// minute: the five free tries at once, then one check as each slot of the joins' schedule
// opens, 0, 3, 9, 21 and 45 s after them (the next at 75 s).
void WrongJoinsForAMinuteAreCheckedOnTheThrottlesSchedule(Computer& computer)
{
    constexpr const char* kCheckLine = "gave an account that does not log on here";
    constexpr size_t kChecksInAMinute = 10;
    constexpr auto kMinute = std::chrono::seconds(60);
    // Each guesser's pace: light traffic, yet a join in every slot of the throttle.
    constexpr auto kPace = std::chrono::milliseconds(200);
    hvktest::TempFolder keys;
    hvkmc_test::TlsTestClient first(keys.Path());
    ASSERT_TRUE(first.Ready());
    const std::u16string text = JsonDump(WrongJoin(computer, "GUESSER"));
    const std::string body(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    const auto join = [&body](uint64_t sequence) {
        return hvkmc_test::FrameBytes(hvkmc::FRAME_REQUEST, 0, 5, 7, 4096, body, sequence);
    };
    int named = 0;
    const auto guesser = [&] {
        std::unique_ptr<hvkmc_test::TlsTestClient> g = first.SameKey();
        const std::u16string name = u"{server}GUESSER" + Utf8ToUtf16(std::to_string(named++));
        if (!g->Connect(g_system->agentPort, computer.spec.address.c_str(), kStrangerAddress) ||
            !g->Send(hvkmc_test::HelloBytes(name))) {
            g->Close();
        }
        return g;
    };
    const size_t before = LogLineTimes(computer.Product(), kCheckLine).size();

    std::string burst;
    for (uint64_t k = 1; k <= 100; ++k) {
        burst += join(k);
    }
    std::vector<std::unique_ptr<hvkmc_test::TlsTestClient>> pipelines;
    for (int i = 0; i < 8; ++i) {
        pipelines.push_back(guesser());
        ASSERT_TRUE(pipelines.back()->Send(burst));
    }
    std::vector<std::unique_ptr<hvkmc_test::TlsTestClient>> guessers;
    for (int i = 0; i < 2; ++i) {
        guessers.push_back(guesser());
    }
    // The guessers go on until a minute has passed since this program saw the first check's
    // line, so at least that long after the check itself.
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point firstSeen{};
    uint64_t sequence = 100;
    size_t sent = 0;
    size_t sentLate = 0;  // in the minute's last quarter
    for (auto tick = started;; tick += kPace) {
        const auto now = std::chrono::steady_clock::now();
        if (firstSeen == std::chrono::steady_clock::time_point{} &&
            LogLineTimes(computer.Product(), kCheckLine).size() > before) {
            firstSeen = now;
        }
        const bool checked = firstSeen != std::chrono::steady_clock::time_point{};
        if ((checked && now > firstSeen + kMinute) ||
            (!checked && now > started + std::chrono::milliseconds(kWaitMs))) {
            break;
        }
        for (auto& g : guessers) {
            if (!g->Send(join(++sequence))) {
                g = guesser();  // closed by the agent: a new connection
                if (!g->Send(join(++sequence))) {
                    continue;
                }
            }
            ++sent;
            sentLate += checked && now > firstSeen + kMinute * 3 / 4 ? 1 : 0;
        }
        std::this_thread::sleep_until(tick + kPace);
    }

    const std::vector<double> times = LogLineTimes(computer.Product(), kCheckLine);
    ASSERT_GT(times.size(), before) << "no wrong join was checked";
    const double firstCheck = times[before];
    const size_t checks = static_cast<size_t>(
        std::count_if(times.begin() + static_cast<std::ptrdiff_t>(before), times.end(),
                      [firstCheck](double t) { return t < firstCheck + 60; }));
    std::string offsets;
    for (size_t i = before; i < times.size(); ++i) {
        char offset[32];
        std::snprintf(offset, sizeof offset, " %.1f", times[i] - firstCheck);
        offsets += offset;
    }
    std::printf("%zu wrong joins besides 800 pipelined ones, %d connections: %zu account checks in the first "
                "minute, %zu in all, at (s):%s\n",
                sent, named, checks, times.size() - before, offsets.c_str());
    EXPECT_GT(sentLate, 0u) << "the guessers did not keep joining until the minute's end";
    EXPECT_LE(checks, kChecksInAMinute) << "account checks in the first minute of wrong joins";
}

void PipeNameFromTheLanIsRefused(Computer& computer)
{
    // A LAN peer with a key of its own claims the backup program's name: it must never
    // answer the agent's version query.
    CountingHandler* impostorsPipe = new CountingHandler(6);
    TestPeer impostor(hvkmc::CenterRole::Agent, kStrangerAddress, "ORVANE_HVK_PIPE_MSG", impostorsPipe);
    ASSERT_TRUE(impostor.Ready());
    uint64_t link = 0;
    if (impostor.Connect(computer.spec.address, g_system->agentPort, link) == 0) {
        EXPECT_TRUE(agente2e::WaitUntil([&] { return !impostor.Usable(link); }, kWaitMs))
            << "the impostor was admitted";
    }

    // The registration asks the backup program: the stand-in answers, with the agent's key.
    ASSERT_EQ(computer.AddTo(*g_system->consoleA), 0u) << computer.Log();
    JsonValue host = g_system->consoleA->Host(computer.hostId);
    EXPECT_EQ(host.value("KVVersion", std::string()), "13.0");
    EXPECT_EQ(host.value("KVReleaseVersion", 0), 7);
    EXPECT_EQ(impostorsPipe->Calls(), 0);
    impostorsPipe->Release();
}

void BindingKeptBeforePinsIsPinnedOnItsFirstLink(Computer& computer)
{
    ASSERT_EQ(computer.AddTo(*g_system->consoleA), 0u) << computer.Log();
    ASSERT_TRUE(computer.ReadyAt(*g_system->consoleA));
    // The computer as an agent that joined before servers were pinned left it.
    computer.process.Stop();
    ASSERT_EQ(std::remove((computer.Product() + "/ServerPin.ini").c_str()), 0);
    ASSERT_TRUE(computer.Start()) << computer.Log();
    EXPECT_TRUE(agente2e::WaitUntil([&] { return computer.Pin() == g_system->serviceA->Fingerprint(); }, kWaitMs))
        << computer.Pin();
    EXPECT_TRUE(computer.ReadyAt(*g_system->consoleA));
    EXPECT_EQ(computer.ServerIp(), kServiceA);
}

struct TrustCase {
    const char* name;
    int computer;  // its address 127.0.0.<computer>
    void (*run)(Computer&);
};

const TrustCase kCases[] = {
    {"OtherKeyServersRemoveTaskForgetAndAccountCheckChangeNothing", 82, OtherKeyServerChangesNothing},
    {"JoinPinForgetThenAnotherServiceJoins", 83, JoinPinForgetJoinAnother},
    {"JoinByAnotherServiceWithoutForgetReplacesThePin", 84, JoinByAnotherServiceReplacesThePin},
    {"StrangersJoinWithAWrongAccountLeavesTheAgentCheckingIn", 85, StrangersWrongAccountLeavesTheBinding},
    {"LanPeerNamedLikeTheBackupProgramIsRefused", 86, PipeNameFromTheLanIsRefused},
    {"BindingKeptBeforePinsIsPinnedOnItsFirstLink", 87, BindingKeptBeforePinsIsPinnedOnItsFirstLink},
    {"WrongJoinsForAMinuteAreCheckedOnTheThrottlesSchedule", 79, WrongJoinsForAMinuteAreCheckedOnTheThrottlesSchedule},
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

class AgentTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(AgentTrust, Holds)
{
    if (!g_system->missing.empty()) {
        GTEST_SKIP() << g_system->missing;
    }
    ASSERT_TRUE(g_system->broken.empty()) << g_system->broken;
    Computer computer(GetParam().computer);
    ASSERT_TRUE(computer.Start()) << computer.Log();
    GetParam().run(computer);
}

INSTANTIATE_TEST_SUITE_P(Cases, AgentTrust, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    g_system = new TrustSystem();
    ::testing::AddGlobalTestEnvironment(g_system);
    return RUN_ALL_TESTS();
}
