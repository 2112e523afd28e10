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
#define HVK_SERVICE_HOSTS(module, factory, arg, use, id) {#module ".dll", factory, FactoryArg::arg, ModuleUse::use, id},
    options.modules = {
#include "ServiceModules.inc"
    };
#undef HVK_SERVICE_HOSTS
    return hvkhost::RunHost(options);
}
