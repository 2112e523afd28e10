// hvk-service: the console service. Reads "servercfg.txt" beside the program ([net] "PORT",
// default 4700: where the centre listens; "ClientPort" is read by the host-management
// module itself), starts the message centre as the server and hosts the service modules.
//
// The centre's own keys ([msgcenter] in the same file, or HVK_MC_* in the environment)
// still apply; the environment wins, so a test can start a service on any address, port
// and data folder: HVK_MC_LISTEN_ADDRESS, HVK_MC_LISTEN_PORT (0: any free port, written to
// <data folder>/listen-server.txt), HVK_MC_DATA_FOLDER, HVK_COMMON_APPDATA.
#include <cstdlib>
#include <string>

#include "HostRuntime.h"

int main()
{
    hvkhost::BlockStopSignals();
    // The service is the server whatever the environment says; its port comes from the
    // service's own file unless the environment names another.
    if (!hvkhost::PrepareCentreEnvironment("hvk-service", "servercfg.txt", u"PORT", 4700, "server")) {
        return 2;
    }

    hvkhost::HostOptions options;
    options.programName = "hvk-service";
    options.configFile = u"servercfg.txt";
    using hvkhost::FactoryArg;
    using hvkhost::ModuleUse;
    options.modules = {
        // The database first, so that it lives until every module that writes to it is gone.
        {"HVKDB.dll", "GetImp", FactoryArg::None, ModuleUse::Database, 0},
        {"HVKLogSvr.dll", "GetImp", FactoryArg::MsgCenter, ModuleUse::LogHandler, 100},
        {"NodeMgr.dll", "GetServerMgrImp", FactoryArg::MsgCenter, ModuleUse::Handler, 5},
        {"NodeMgr.dll", "GetDeployImp", FactoryArg::None, ModuleUse::Handler, 10},
        {"DeployMgr.dll", "GetSetupServerImp", FactoryArg::MsgCenter, ModuleUse::Handler, 102},
        {"HVKTaskSvr.dll", "GetImp", FactoryArg::MsgCenter, ModuleUse::TaskHandler, 99},
        {"HVKNetToken.dll", "GetImp", FactoryArg::MsgCenter, ModuleUse::Handler, 50},
        {"RemoteDiskMgr.dll", "GetRemoteDiskRelayImp", FactoryArg::MsgCenter, ModuleUse::Handler, 103},
        {"DiskIO.dll", "GetRemoteFIOSvrImp", FactoryArg::MsgCenter, ModuleUse::Handler, 104},
    };
    return hvkhost::RunHost(options);
}
