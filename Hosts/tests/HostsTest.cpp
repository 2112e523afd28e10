// The host programs as real processes: they start, take connections and stop cleanly on
// SIGTERM or SIGINT. They run against a module folder that holds only the message centre,
// so that they show how they pass over modules that are not there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "KstString.h"
#include "McTestSupport.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

using namespace hvkmc_test;
using hvkmc::CenterRole;

namespace {

// Counts the connection reports a centre makes. The counts are atomic so that a test can poll them
// while the centre may be reporting from another of its threads; which connection was meant is
// ignored.
class Recorder : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN) override { connects++; }
    void OnDisconnect(NETHOSTCONN) override { disconnects++; }
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
};

// One host program with its own data and module folders. The process is declared last, so it is
// destroyed first, while the folders it runs on still exist.
struct Host {
    TempFolder data;
    TempFolder modules;
    std::unique_ptr<PeerProcess> process;

    Host(const std::string& program, const std::string& address)
    {
        // The link makes the message centre the one module in the folder, so the program finds
        // that and must pass over the rest of its list.
        EXPECT_EQ(symlink(ProgramPath("HVKInit.so").c_str(), (modules.Path() + "/HVKInit.so").c_str()), 0);
        Start(program, address);
    }
    // Can be called again to restart on the same two folders. The new process is created before
    // the old one is destroyed, so the old one must have been waited for first, or both would run
    // on one data folder.
    void Start(const std::string& program, const std::string& address)
    {
        process = std::make_unique<PeerProcess>(program, std::vector<std::string>{},
                                                std::map<std::string, std::string>{
                                                    {"HVK_MODULE_DIR", modules.Path()},
                                                    {"HVK_MC_LISTEN_ADDRESS", address},
                                                    {"HVK_MC_LISTEN_PORT", "0"},
                                                    {"HVK_MC_DATA_FOLDER", data.Path()},
                                                    {"HVK_COMMON_APPDATA", data.Path()},
                                                });
    }
    unsigned short Port(const std::string& role)
    {
        std::ifstream in(data.Path() + "/listen-" + role + ".txt");
        std::string text;
        std::getline(in, text);
        size_t colon = text.rfind(':');
        return colon == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
    }
    // Counts whole lines equal to the text among those read so far, without waiting. Wait for a
    // later line of the program first, or a line still to come is missed.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const auto& line : process->Seen()) {
            if (line == text) n++;
        }
        return n;
    }
};

}  // namespace

TEST(Hosts, ServiceStartsTakesConnectionsAndStopsOnSigterm)
{
    Host service("hvk-service", "127.0.0.1");
    ASSERT_FALSE(service.process->WaitFor("hvk-service: running").empty());
    // The log names modules with ".dll" although the files end in ".so". Exactly one line for each
    // is expected, so a module tried twice fails as well as one passed over silently.
    for (const char* lib :
         {"HVKDB.dll", "HVKLogSvr.dll", "NodeMgr.dll", "DeployMgr.dll", "HVKTaskSvr.dll", "HVKNetToken.dll",
          "DiskIO.dll", "RemoteDiskMgr.dll"}) {
        EXPECT_EQ(service.Count(std::string("hvk-service: ") + lib + " is not there; skipped"), 1) << lib;
    }
    const unsigned short port = service.Port("server");
    ASSERT_NE(port, 0);
    struct stat listenFile {};
    ASSERT_EQ(stat((service.data.Path() + "/listen-server.txt").c_str(), &listenFile), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(listenFile.st_mode & 0777, 0600u) << "what the service creates is its own";

    LocalCentre console;
    auto* states = new Recorder();
    console.centre->RegisterHostStateCallBack(states);
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", port, &peer, &conn), 0u);
    // A server's id starts with this tag; the agent test checks that an agent's id holds no brace.
    EXPECT_EQ(std::u16string(peer.id).rfind(u"{server}", 0), 0u);
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    // Nothing serves module 5 in this folder: the service answers so, at once.
    EXPECT_TRUE(IsKind(console.centre->SendSyncMsg(5, 19, nullptr, nullptr, "{}", 2, reply, &replyBytes, 30),
                       KIND_MC_NO_HANDLER));

    // The console is still connected here on purpose: the service has to end with an open
    // connection, and the console has to notice the loss.
    service.process->Kill(SIGTERM);
    int status = service.process->Wait(30000);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(service.process->WaitFor("hvk-service: stopped", 2000).empty());
    // The loss is reported some time after the process has ended, so it is waited for; the exact
    // comparison that follows then also catches a second report for the one connection.
    hvktest::WaitUntil([&] { return states->disconnects.load() != 0; }, 30000, 10);
    EXPECT_EQ(states->disconnects.load(), 1);
    // Unregistered before its reference is given up, so that the centre no longer calls it when it
    // goes.
    console.centre->UnregisterHostStateCallBack(states);
    states->Release();
}

TEST(Hosts, AgentListensOnItsOwnAddressKeepsItsIdAndStopsOnSigint)
{
    Host agent("hvk-agent", "127.0.0.17");
    std::string up = agent.process->WaitFor("hvk-agent: message centre up as ");
    ASSERT_FALSE(up.empty());
    // What follows the fixed prefix is the id the agent goes by; it is compared below with the id
    // a connecting peer is given.
    const std::string name = up.substr(std::string("hvk-agent: message centre up as ").size());
    EXPECT_LE(name.size(), 30u);
    EXPECT_EQ(name.find('{'), std::string::npos);
    ASSERT_FALSE(agent.process->WaitFor("hvk-agent: running").empty());
    EXPECT_EQ(agent.Count("hvk-agent: NodeMgr.dll is not there; skipped"), 1);
    const unsigned short port = agent.Port("agent");
    ASSERT_NE(port, 0);

    // The server reaches the agent as it does when it adds a computer.
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(server.centre->Connect(u"127.0.0.17", port, &peer, &conn), 0u);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(peer.id)), name);
    EXPECT_EQ(server.centre->Disconnect(conn), 0u);

    agent.process->Kill(SIGINT);
    int status = agent.process->Wait(30000);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Started again on the same data folder it is the same computer.
    agent.Start("hvk-agent", "127.0.0.17");
    // The whole line is compared, id included. The id can only have come through the data folder
    // or the machine, since the first process has ended.
    EXPECT_EQ(agent.process->WaitFor("hvk-agent: message centre up as "), up);
    agent.process->Kill(SIGTERM);
    EXPECT_NE(agent.process->Wait(30000), -1);
}

// The same reading as Host::Port, for processes started without a Host; 0 when the file or the
// colon is missing.
unsigned short ListenPort(const std::string& folder, const std::string& role)
{
    std::ifstream in(folder + "/listen-" + role + ".txt");
    std::string text;
    std::getline(in, text);
    size_t colon = text.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
}

// With every module of the build folder: whatever is built gets bound, serves calls and is
// taken down again without a crash, and the programs end with no thread left and no leak
// (leak checking on: a thread still running at exit used to crash the leak check).
TEST(Hosts, ServiceAndAgentWithTheirModulesServeAndEndWithoutThreadsOrLeaks)
{
    TempFolder serviceData;
    TempFolder agentData;
    // With the address sanitizer built in, a leak found at exit makes the exit status non-zero,
    // which the status check at the end catches. Not aborting on an error keeps that an ordinary
    // exit instead of a signal. Without the sanitizer the variable has no effect.
    const std::string asan = "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
    PeerProcess service("hvk-service", {},
                        {{"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                         {"HVK_MC_LISTEN_PORT", "0"},
                         {"HVK_MC_DATA_FOLDER", serviceData.Path()},
                         {"HVK_COMMON_APPDATA", serviceData.Path()},
                         {"ASAN_OPTIONS", asan}});
    PeerProcess agent("hvk-agent", {},
                      {{"HVK_MC_LISTEN_ADDRESS", "127.0.0.18"},
                       {"HVK_MC_LISTEN_PORT", "0"},
                       {"HVK_MC_DATA_FOLDER", agentData.Path()},
                       {"HVK_COMMON_APPDATA", agentData.Path()},
                       {"ASAN_OPTIONS", asan}});
    ASSERT_FALSE(service.WaitFor("hvk-service: running", 60000).empty());
    ASSERT_FALSE(agent.WaitFor("hvk-agent: running", 60000).empty());

    // Calls that every module answers (a type none of them knows) put the centres' handler
    // threads to work in both programs.
    struct Target {
        CenterRole role;
        const char16_t* address;
        unsigned short port;
        std::vector<uint32_t> modules;
    };
    // Built only after both programs said they were running, because the ports are read from their
    // listen files right here.
    const Target targets[] = {
        {CenterRole::Console, u"127.0.0.1", ListenPort(serviceData.Path(), "server"), {5, 10, 50, 99, 100, 102, 103, 104}},
        {CenterRole::Server, u"127.0.0.18", ListenPort(agentData.Path(), "agent"), {5, 50, 99, 103}},
    };
    for (const Target& t : targets) {
        ASSERT_NE(t.port, 0);
        LocalCentre caller(t.role);
        NETHOSTID peer;
        uint64_t conn = 0;
        ASSERT_EQ(caller.centre->Connect(t.address, t.port, &peer, &conn), 0u);
        std::vector<std::thread> threads;
        for (uint32_t module : t.modules) {
            // The module number is copied, since the loop variable changes while the thread runs.
            // The rest is captured by reference, which holds because every thread is joined before
            // the caller and its connection go. All threads share that connection: eight modules
            // with four calls each put 32 calls on the service.
            threads.emplace_back([&, module] {
                for (int i = 0; i < 4; ++i) {
                    char reply[256];
                    uint32_t replyBytes = sizeof reply;
                    RESULT64 r = caller.centre->SendSyncMsgTo(module, 0x7fff, conn, "{}", 2, reply, &replyBytes, 30);
                    // Just the failures that mean no answer came back count here. Any other result
                    // passes, a refusal of the unknown type included.
                    EXPECT_FALSE(IsKind(r, KIND_MC_TIMEOUT) || IsKind(r, KIND_MC_CONNECTION_LOST) ||
                                 IsKind(r, KIND_MC_NO_PEER))
                        << module << " " << std::hex << r;
                }
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_EQ(caller.centre->Disconnect(conn), 0u);
    }

    for (PeerProcess* p : {&service, &agent}) {
        p->Kill(SIGTERM);
        // The wait is longer than in the other tests, as all modules are taken down and the leak
        // check may run before the process ends.
        int status = p->Wait(60000);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_FALSE(service.WaitFor("hvk-service: stopped", 2000).empty());
    EXPECT_FALSE(agent.WaitFor("hvk-agent: stopped", 2000).empty());
    for (PeerProcess* p : {&service, &agent}) {
        // Both processes have ended, so their output is searched for a complaint about threads
        // left over; an exit status of 0 alone would not show it.
        for (const auto& line : p->Seen()) {
            EXPECT_EQ(line.find("still running at exit"), std::string::npos) << line;
        }
    }
}

// A data folder that someone else could change is refused before anything starts, with one
// line on standard error that names it.
TEST(Hosts, RefuseADataFolderOthersCouldChange)
{
    struct Case {
        const char* program;
        const char* refused;  // below the data root
        const char* why;
    };
    const Case cases[] = {
        {"hvk-service", "Orvane/HVK", "is writable by group or others (mode 0777)"},
        {"hvk-agent", "Orvane/HVK/Logs", "is a symbolic link"},
    };
    for (const Case& c : cases) {
        hvktest::TempFolder data("hvk-hosts-refused-");
        const std::string product = data.Path() + "/Orvane/HVK";
        // Starts from folders that would be accepted, so that the one change made next is the sole
        // reason for the refusal.
        ASSERT_TRUE(hvktest::MakePrivateFolders(product));
        if (std::string(c.refused) == "Orvane/HVK") {
            // Set with chmod because the mode given when a folder is created is cut down by the
            // umask.
            ASSERT_EQ(chmod(product.c_str(), 0777), 0);
        } else {
            // The link leads to a folder that is itself private, so it is the link that is refused
            // and not the permissions behind it.
            ASSERT_TRUE(hvktest::MakePrivateFolders(data.Path() + "/elsewhere"));
            ASSERT_EQ(symlink((data.Path() + "/elsewhere").c_str(), (product + "/Logs").c_str()), 0);
        }
        hvktest::ChildOptions options;
        // Output goes to files directly below the data root, outside the refused folder, so that
        // each stream can be compared as a whole afterwards.
        options.outputFile = data.Path() + "/out.txt";
        options.errorFile = data.Path() + "/err.txt";
        options.inputPipe = false;
        hvktest::ChildProcess host;
        ASSERT_TRUE(host.Start({ProgramPath(c.program)},
                               {{"HVK_COMMON_APPDATA", data.Path()},
                                {"HVK_MC_DATA_FOLDER", data.Path()},
                                {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                                {"HVK_MC_LISTEN_PORT", "0"}},
                               options));
        EXPECT_EQ(host.Wait(30000), 2) << c.program;
        // Equality, not a search, proves there is one line and nothing more. For the agent it ends
        // in "/Orvane/HVK/Logs is a symbolic link; not starting", so the message names the exact
        // folder below the root.
        EXPECT_EQ(hvktest::ReadTextFile(data.Path() + "/err.txt"),
                  std::string(c.program) + ": the data folder cannot be used: " + data.Path() + "/" + c.refused +
                      " " + c.why + "; not starting\n");
        EXPECT_EQ(hvktest::ReadTextFile(data.Path() + "/out.txt"), "") << "nothing else was started";
        struct stat st {};
        // A centre that listens writes one of these files, so the absence of both shows that the
        // refusal came before any port was opened.
        EXPECT_NE(stat((data.Path() + "/listen-server.txt").c_str(), &st), 0);
        EXPECT_NE(stat((data.Path() + "/listen-agent.txt").c_str(), &st), 0);
    }
}
