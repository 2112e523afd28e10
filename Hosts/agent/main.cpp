// hvk-agent: the client agent of a managed computer. Reads "agentcfg.txt" beside the
// program ([net] "ClientPort", default 4698: where the centre listens for the server),
// starts the message centre as an agent and hosts the agent's modules.
//
// Several agents run side by side on one computer through the environment: each gets its
// own HVK_MC_LISTEN_ADDRESS (127.0.0.x; its connections to the server leave from there
// too) and its own HVK_COMMON_APPDATA (its host id, "ServerInfo.ini" and "LOCAL.DB").
// HVK_MC_LISTEN_PORT overrides the port (0: any free port, written to
// <data folder>/listen-agent.txt).
//
// The computer's name, workgroup, OS name, address and account file come from its own
// "netwire.ini" (HVK_NETWIRE_CONFIG, else in its data folder); the backup program
// stand-in's identity from "backup-program.ini" in the data folder (BackupStandIn.h).
// Its centre keeps the agent's key in its data folder; the key of the server it is bound to
// is pinned in "ServerPin.ini" beside "ServerInfo.ini" (AddComputer/client/ServerTrust.h).
// Tests shorten the agent's intervals with HVK_AGENT_CHECKIN_MS, HVK_AGENT_FILE_RETRY_MS,
// HVK_AGENT_BACKUP_TRIES, HVK_AGENT_BACKUP_PAUSE_MS and HVK_AGENT_RECONNECT_POLL_MS.
#include <cstdlib>
#include <cstring>
#include <string>

#include "BackupStandIn.h"
#include "HostRuntime.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--backup-program") == 0) {
        return hvkhost::RunBackupProgram();
    }
    hvkhost::BlockStopSignals();
    if (!hvkhost::PrepareCentreEnvironment("hvk-agent", "agentcfg.txt", u"ClientPort", 4698, "agent")) {
        return 2;
    }

    hvkhost::HostOptions options;
    options.programName = "hvk-agent";
    options.configFile = u"agentcfg.txt";
    using hvkhost::FactoryArg;
    using hvkhost::ModuleUse;
#define HVK_AGENT_HOSTS(module, factory, arg, use, id) {#module ".dll", factory, FactoryArg::arg, ModuleUse::use, id},
#define HVK_AGENT_BINDS(module)
    options.modules = {
#include "AgentModules.inc"
    };
#undef HVK_AGENT_HOSTS
#undef HVK_AGENT_BINDS
    // The stand-in backup program is a peer of its own ("ORVANE_HVK_PIPE_MSG", answering
    // module 6 type 21): a child process that connects to this agent's centre with this
    // agent's key, so the centre comes up first and names the folder of that key.
    const pid_t backupProgram = hvkhost::StartBackupProgram(hvkhost::AgentKeyFolder(options.configFile));
    const int code = hvkhost::RunHost(options);
    hvkhost::StopBackupProgram(backupProgram);
    return code;
}
