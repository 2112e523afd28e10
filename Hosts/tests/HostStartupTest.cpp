// A host that is still starting: a peer that reaches it as early as it can (connecting again
// and again while the host comes up) and calls one of its modules gets that module's answer,
// never the centre's "no handler" refusal of a module that is not registered yet. That is
// the service adding a freshly started agent (the join, module 5 type 7, from a "{server}"
// peer on an add's connection) and a console calling the service's last module.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <string>

#include "McTestSupport.h"

using namespace hvkmc_test;
using hvkmc::CenterRole;

namespace {

struct EarlyCase {
    const char* program;
    const char* running;          // its log line once it is up
    CenterRole callerRole;
    bool forAdd;                  // the service's way of reaching a new agent
    const char16_t* address;
    const char* addressText;
    uint16_t port;
    uint32_t module;
    uint32_t type;
    const char* modules[3];       // the module files the case needs
};

// Connects as soon as the host listens; false when the host never took the connection.
bool ConnectEarly(hvkmc::MsgCenter& caller, const EarlyCase& c, PeerProcess& host, uint64_t& conn)
{
    // Only a guard against a host that never comes up: the loop normally ends within the
    // host's start-up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        NETHOSTID peer{};
        const RESULT64 r = c.forAdd ? caller.ConnectForAdd(c.address, c.port, &peer, &conn)
                                    : caller.Connect(c.address, c.port, &peer, &conn);
        if (r == 0) {
            return true;
        }
        if (waitpid(host.Pid(), nullptr, WNOHANG) != 0) {
            return false;
        }
    }
    return false;
}

}  // namespace

TEST(HostStartup, APeerThatCallsWhileTheHostStartsGetsTheModulesAnswer)
{
    const EarlyCase cases[] = {
        {"hvk-agent", "hvk-agent: running", CenterRole::Server, true, u"127.0.33.1", "127.0.33.1", 55301, 5, 7,
         {"DeskDB.so", "NodeMgr.so", nullptr}},
        {"hvk-service", "hvk-service: running", CenterRole::Console, false, u"127.0.33.2", "127.0.33.2", 55302, 104,
         0x7fff, {"HVKDB.so", "NodeMgr.so", "DiskIO.so"}},
    };
    // Without the hold the refusal came on every start; a few rounds make a pass mean
    // something on a machine where the start-up window is narrower.
    const int kRounds = 4;
    for (const EarlyCase& c : cases) {
        for (const char* module : c.modules) {
            struct stat st {};
            if (module) {
                ASSERT_EQ(stat(ProgramPath(module).c_str(), &st), 0) << module << " is not built";
            }
        }
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.program) + " round " + std::to_string(round));
            TempFolder data;
            LocalCentre caller(c.callerRole, false, "127.0.33.10", std::string(),
                               [](hvkmc::CenterSettings& s) { s.sourceAddress = "127.0.33.10"; });
            ASSERT_EQ(caller.init, 0u);
            PeerProcess host(c.program, {},
                             {{"HVK_MC_LISTEN_ADDRESS", c.addressText},
                              {"HVK_MC_LISTEN_PORT", std::to_string(c.port)},
                              {"HVK_MC_DATA_FOLDER", data.Path()},
                              {"HVK_COMMON_APPDATA", data.Path()}});
            uint64_t conn = 0;
            ASSERT_TRUE(ConnectEarly(*caller.centre, c, host, conn));
            char reply[512];
            uint32_t replyBytes = sizeof reply;
            const RESULT64 early =
                caller.centre->SendSyncMsgTo(c.module, c.type, conn, "{}", 2, reply, &replyBytes, 30);
            EXPECT_FALSE(IsKind(early, KIND_MC_NO_HANDLER)) << std::hex << early;

            // The same call once the host is up: the early one was answered as it would be.
            ASSERT_FALSE(host.WaitFor(c.running, 60000).empty());
            replyBytes = sizeof reply;
            const RESULT64 later =
                caller.centre->SendSyncMsgTo(c.module, c.type, conn, "{}", 2, reply, &replyBytes, 30);
            EXPECT_FALSE(IsKind(later, KIND_MC_NO_HANDLER)) << std::hex << later;
            EXPECT_EQ(early & KIND_MASK, later & KIND_MASK) << std::hex << early << " " << later;

            // Stopped this early, the agent's backup program stand-in may not have linked
            // yet: it still ends on the agent's SIGTERM.
            caller.centre->Disconnect(conn);
            host.Kill(SIGTERM);
            const int status = host.Wait(60000);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // It has ended: all it printed is in its output already.
            EXPECT_EQ(host.WaitFor("hvk-agent: the backup program stand-in did not stop", 0), "");
        }
    }
}
