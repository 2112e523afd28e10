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
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

int main()
{
    hvkhost::BlockStopSignals();
    const std::string config = hvkos::ProgramFolder() + "/servercfg.txt";
    const int64_t port = hvkos::IniReadInt(config, u"net", u"PORT", 4700);
    if (port <= 0 || port > 65535) {
        hvkhost::HostLog("hvk-service", "servercfg.txt: [net] PORT " + std::to_string(port) + " is no port");
        return 2;
    }
    // The service is the server whatever the environment says; its port comes from the
    // service's own file unless the environment names another.
    setenv("HVK_MC_ROLE", "server", 1);
    setenv("HVK_MC_LISTEN_PORT", std::to_string(port).c_str(), 0);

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
    };
    return hvkhost::RunHost(options);
}
